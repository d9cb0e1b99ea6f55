#pragma once
// The Quenmoor board: a flat 64 KB address space with 16 KB of program ROM at
// 0x4000..0x7FFF (writable like any cell), a joystick port at 0x2010/0x2011 and a
// few cells that always read 0.

#include <cstdint>

#include "machine.h"

namespace brimtock {

namespace quenmoor {
inline constexpr int32_t kDeadCell = 0x2000;   // reads 0, writes dropped
inline constexpr int32_t kZeroCell = 0x2001;   // reads 0, writes stored
inline constexpr int32_t kZeroCellA = 0x040A;  // reads 0, writes stored
inline constexpr int32_t kZeroCellB = 0x080A;  // reads 0, writes stored
inline constexpr int32_t kJoystickA = 0x2010;  // up 3, down 2, left 1, right 0
inline constexpr int32_t kJoystickB = 0x2011;  // the same port
}  // namespace quenmoor

// Addresses beyond the last cell (indexed modes reach 0x100FE) wrap to 16 bits.
inline uint8_t QuenmoorRead(Machine& m, int32_t address) {
  using namespace quenmoor;
  switch (address) {
    case kDeadCell:
    case kZeroCellB:
    case kZeroCellA:
    case kZeroCell: return 0;
    case kJoystickA:
    case kJoystickB: {
      uint8_t v = m.KeyUp ? 0x08 : 0x00;
      if (m.KeyDown) v ^= 0x04;
      if (m.KeyLeft) v ^= 0x02;
      if (m.KeyRight) v ^= 0x01;
      m.Memory[address] = v;
      return v;
    }
    default: return m.Memory[Cell(address)];
  }
}

inline void QuenmoorWrite(Machine& m, int32_t address, uint8_t value) {
  if (address != quenmoor::kDeadCell) m.Memory[Cell(address)] = value;
}

void StartQuenmoor(Machine& m);

}  // namespace brimtock
