#pragma once
// The Dravella board: a 16 KB address space that repeats through 64 KB on reads,
// 8 KB of program ROM at 0x2000..0x3FFF, two input ports composed from the key
// latches, and a write to 0x1800 that restarts the interrupt interval.

#include <cstdint>

#include "machine.h"

namespace brimtock {

namespace dravella {
inline constexpr int32_t kPortButtons = 0x0C01;   // Key1 bit 0, KeyCtrl bit 2, Key3 bit 6
inline constexpr int32_t kPortJoystick = 0x0C03;  // up 4, down 5, left 6, right 7
inline constexpr int32_t kInterruptAck = 0x1800;  // a write restarts the interrupt interval
inline constexpr int32_t kRomStart = 0x2000;      // writes from here on are dropped
inline constexpr int32_t kRandomByte = 0x100A;    // refreshed by the execution step
}  // namespace dravella

// Ports read low while their key is down; unused bits read high. Only the exact
// port addresses compose a port: a mirror returns what the last composition left.
inline uint8_t DravellaRead(Machine& m, int32_t address) {
  if (address == dravella::kPortButtons) {
    uint8_t v = m.Key3 ? 0xBF : 0xFF;
    if (m.Key1) v ^= 0x01;
    if (m.KeyCtrl) v ^= 0x04;
    m.Memory[dravella::kPortButtons] = v;
  } else if (address == dravella::kPortJoystick) {
    uint8_t v = m.KeyUp ? 0xEF : 0xFF;
    if (m.KeyDown) v ^= 0x20;
    if (m.KeyLeft) v ^= 0x40;
    if (m.KeyRight) v ^= 0x80;
    m.Memory[dravella::kPortJoystick] = v;
  }
  return m.Memory[static_cast<uint32_t>(address) & static_cast<uint16_t>(m.AddrMask)];
}

// Writes are not masked: only 0x0000..0x1FFF is writable.
inline void DravellaWrite(Machine& m, int32_t address, uint8_t value) {
  if (address == dravella::kInterruptAck) m.CycleCount = 0;
  if (address >= 0 && address < dravella::kRomStart) m.Memory[address] = value;
}

void StartDravella(Machine& m);

}  // namespace brimtock
