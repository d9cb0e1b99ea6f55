#pragma once
// The Quenmoor board: a flat 64 KB address space with 16 KB of program ROM at
// 0x4000..0x7FFF (writable like any cell), a joystick port at 0x2010/0x2011 and a
// few cells that always read 0.

#include <array>
#include <cstdint>

#include "boards/board.h"
#include "boards/roms.h"
#include "machine.h"

namespace brimtock {

namespace quenmoor {
inline constexpr int32_t kDeadCell = 0x2000;   // reads 0, writes dropped
inline constexpr int32_t kZeroCell = 0x2001;   // reads 0, writes stored
inline constexpr int32_t kZeroCellA = 0x040A;  // reads 0, writes stored
inline constexpr int32_t kZeroCellB = 0x080A;  // reads 0, writes stored
// One joystick port at two addresses; bits read high while their key is down.
inline constexpr InputPort kJoystick{{0x2010, 0x2011},
                                     0x00,
                                     {{{&Machine::KeyUp, 0x08},
                                       {&Machine::KeyDown, 0x04},
                                       {&Machine::KeyLeft, 0x02},
                                       {&Machine::KeyRight, 0x01}}},
                                     4};
inline constexpr std::array<InputPort, 1> kPorts = {kJoystick};
// Every cell above has only these bits set: an address with any other bit set (nearly
// every read: the playfield, the program, the stack) is plain memory.
inline constexpr int32_t kSpecialBits = kDeadCell | kZeroCell | kZeroCellA | kZeroCellB |
                                        kJoystick.addresses[0] | kJoystick.addresses[1];
inline constexpr std::array<FixedByte, 2> kFixedBytes = {{
    {0x0408, 4, FixedByte::Via::Bus},
    {0x0808, 4, FixedByte::Via::Bus},
}};
// clang-format off
inline constexpr std::array<MemoryArea, 10> kAreas = {{
    {0x2010, 0x2011, "port"},
    {0x4000, 0x4FFF, "ROM 136013.104"},
    {0x5000, 0x5FFF, "ROM 136013.103"},
    {0x6000, 0x6FFF, "ROM 136013.102"},
    {0x7000, 0x7FFF, "ROM 136013.101"},
    {0x13C0, 0x13CF, "video: object pictures"},
    {0x13D0, 0x13DF, "video: object H"},
    {0x13E0, 0x13EF, "video: object V"},
    {0x1000, 0x13BF, "video: playfield"},
    {0x0000, 0x3FFF, "RAM"},
}};
// clang-format on
}  // namespace quenmoor

inline constexpr BoardDescription kQuenmoor{
    .board = Board::Quenmoor,
    .name = kQuenmoorName,
    .displayName = "Quenmoor",
    .addrMask = 0x7FFF,
    .instructionsPerFrame = 5000,
    .roms = {{
        {"136013.106", RomTarget::Gfx, 0x0000, 2048},  // character bit plane 0
        {"136013.107", RomTarget::Gfx, 0x0800, 2048},  // character bit plane 1
        {"136013.104", RomTarget::Cpu, 0x4000, 4096},
        {"136013.103", RomTarget::Cpu, 0x5000, 4096},
        {"136013.102", RomTarget::Cpu, 0x6000, 4096},
        {"136013.101", RomTarget::Cpu, 0x7000, 4096},
    }},
    .playfieldBase = 0x1000,
    .objPictureBase = 0x13C0,
    .objXBase = 0x13D0,
    .objYBase = 0x13E0,
    .tileRule = TileRule::TwoBanks,
    .randomByte = -1,
    .fixedBytes = quenmoor::kFixedBytes,
    .ports = quenmoor::kPorts,
    .areas = quenmoor::kAreas,
    .saveFile = &kSaveFile,
};

// Addresses beyond the last cell (indexed modes reach 0x100FE) wrap to 16 bits.
inline uint8_t QuenmoorRead(Machine& m, int32_t address) {
  using namespace quenmoor;
  if ((address & ~kSpecialBits) != 0) [[likely]]
    return m.Memory[Cell(address)];
  switch (address) {
    case kDeadCell:
    case kZeroCellB:
    case kZeroCellA:
    case kZeroCell: return 0;
    case kJoystick.addresses[0]:
    case kJoystick.addresses[1]: {
      const uint8_t v = kJoystick.Compose(m);
      m.Memory[address] = v;
      m.MemoryWrites.Mark(static_cast<uint32_t>(address));
      return v;
    }
    default: return m.Memory[Cell(address)];
  }
}

namespace quenmoor {
inline void StoreCell(Machine& m, uint32_t cell, uint8_t value) {
  m.Memory[cell] = value;
  m.MemoryWrites.Mark(cell);
}
}  // namespace quenmoor

// Nearly every store lands below 0x10000, where the address is its cell: testing for that
// first spares the wrap and the care for cell 65536 there.
inline void QuenmoorWrite(Machine& m, int32_t address, uint8_t value) {
  if (address == quenmoor::kDeadCell) return;
  if (const auto cell = static_cast<uint32_t>(address); cell <= 0xFFFFu) [[likely]] {
    quenmoor::StoreCell(m, cell, value);
    return;
  }
  quenmoor::StoreCell(m, Cell(address), value);
}

struct QuenmoorBus {
  static uint8_t Read(Machine& m, int32_t address) { return QuenmoorRead(m, address); }
  static void Write(Machine& m, int32_t address, uint8_t value) {
    QuenmoorWrite(m, address, value);
  }
  static void BeforeInstruction(Machine&, int32_t) {}
};

// The board start, as StartDravella.
void StartQuenmoor(Machine& m, const RomSet& roms, uint64_t seed);

}  // namespace brimtock
