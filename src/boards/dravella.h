#pragma once
// The Dravella board: a 16 KB address space that repeats through 64 KB on reads,
// 8 KB of program ROM at 0x2000..0x3FFF, two input ports composed from the key
// latches, a write to 0x1800 that restarts the interrupt interval, and a random byte
// at 0x100A.

#include <array>
#include <cstdint>

#include "boards/board.h"
#include "boards/roms.h"
#include "machine.h"

namespace brimtock {

namespace dravella {
// Ports read low while their key is down; unused bits read high.
inline constexpr InputPort kButtons{
    {0x0C01, 0x0C01},
    0xFF,
    {{{&Machine::Key1, 0x01}, {&Machine::KeyCtrl, 0x04}, {&Machine::Key3, 0x40}}},
    3};
inline constexpr InputPort kJoystick{{0x0C03, 0x0C03},
                                     0xFF,
                                     {{{&Machine::KeyUp, 0x10},
                                       {&Machine::KeyDown, 0x20},
                                       {&Machine::KeyLeft, 0x40},
                                       {&Machine::KeyRight, 0x80}}},
                                     4};
inline constexpr std::array<InputPort, 2> kPorts = {kButtons, kJoystick};
inline constexpr int32_t kInterruptAck = 0x1800;  // a write restarts the interrupt interval
inline constexpr int32_t kRomStart = 0x2000;      // writes from here on are dropped

inline constexpr uint8_t kNop = 0xEA;
inline constexpr std::array<FixedByte, 7> kFixedBytes = {{
    {0x0C00, 0x60, FixedByte::Via::Memory},  // the status cell, until the game writes there
    {0x38A8, kNop, FixedByte::Via::Memory},  // four cells of the last program image
    {0x38A9, kNop, FixedByte::Via::Memory},
    {0x38AE, kNop, FixedByte::Via::Memory},
    {0x38AF, kNop, FixedByte::Via::Memory},
    {0x0800, 0x00, FixedByte::Via::Bus},
    {0x0801, 0x00, FixedByte::Via::Bus},
}};
// clang-format off
inline constexpr std::array<MemoryArea, 11> kAreas = {{
    {0x0C01, 0x0C01, "port"},
    {0x0C03, 0x0C03, "port"},
    {0x2000, 0x27FF, "ROM 136001.307"},
    {0x2800, 0x2FFF, "ROM 136001.308"},
    {0x3000, 0x37FF, "ROM 136001.309"},
    {0x3800, 0x3FFF, "ROM 136001.310"},
    {0x07C0, 0x07CF, "video: object pictures"},
    {0x07D0, 0x07DF, "video: object H"},
    {0x07E0, 0x07EF, "video: object V"},
    {0x0400, 0x07BF, "video: playfield"},
    {0x0000, 0x1FFF, "RAM"},
}};
// clang-format on
}  // namespace dravella

inline constexpr BoardDescription kDravella{
    .board = Board::Dravella,
    .name = kDravellaName,
    .displayName = "Dravella",
    .addrMask = 0x3FFF,
    .instructionsPerFrame = 1024,
    .roms = {{
        {"136001.211", RomTarget::Gfx, 0x0000, 2048},  // character bit plane 0
        {"136001.212", RomTarget::Gfx, 0x0800, 2048},  // character bit plane 1
        {"136001.307", RomTarget::Cpu, 0x2000, 2048},
        {"136001.308", RomTarget::Cpu, 0x2800, 2048},
        {"136001.309", RomTarget::Cpu, 0x3000, 2048},
        {"136001.310", RomTarget::Cpu, 0x3800, 2048},
    }},
    .playfieldBase = 0x0400,
    .objPictureBase = 0x07C0,
    .objXBase = 0x07D0,
    .objYBase = 0x07E0,
    .tileRule = TileRule::Offset64,
    .randomByte = 0x100A,
    .fixedBytes = dravella::kFixedBytes,
    .ports = dravella::kPorts,
    .areas = dravella::kAreas,
    .saveFile = &kSaveFile,
};

// Only the exact port addresses compose a port: a mirror returns what the last
// composition left.
inline uint8_t DravellaRead(Machine& m, int32_t address) {
  if (address == dravella::kButtons.addresses[0]) {
    m.Memory[address] = dravella::kButtons.Compose(m);
    m.MemoryWrites.Mark(static_cast<uint32_t>(address));
  } else if (address == dravella::kJoystick.addresses[0]) {
    m.Memory[address] = dravella::kJoystick.Compose(m);
    m.MemoryWrites.Mark(static_cast<uint32_t>(address));
  }
  return m.Memory[static_cast<uint32_t>(address) & static_cast<uint16_t>(m.AddrMask)];
}

// Writes are not masked: only 0x0000..0x1FFF is writable.
inline void DravellaWrite(Machine& m, int32_t address, uint8_t value) {
  if (address == dravella::kInterruptAck) m.CycleCount = 0;
  if (address >= 0 && address < dravella::kRomStart) {
    m.Memory[address] = value;
    m.MemoryWrites.Mark(static_cast<uint32_t>(address));
  }
}

struct DravellaBus {
  static uint8_t Read(Machine& m, int32_t address) { return DravellaRead(m, address); }
  static void Write(Machine& m, int32_t address, uint8_t value) {
    DravellaWrite(m, address, value);
  }
  // The write that restarts the interrupt interval sets the processor's CycleCount.
  static bool WriteSeesProcessor(int32_t address) { return address == dravella::kInterruptAck; }
  // A fresh random byte, never 0, every 8th instruction, in place before the fetch.
  static void BeforeInstruction(Machine& m, int32_t instrCount) {
    static_assert(kDravella.randomByte >= 0 && kDravella.randomByte < 0x10000);
    if ((instrCount & 7) == 1) {
      m.Memory[kDravella.randomByte] = static_cast<uint8_t>(m.Rng.Below(255) + 1);
      m.MemoryWrites.Mark(kDravella.randomByte);
    }
  }
};

// The board start: settings, the images from roms (as LoadRomSet returned them), the
// fixed bytes, the characters, the opcode table with the random generator from seed,
// and the processor's reset.
void StartDravella(Machine& m, const RomSet& roms, uint64_t seed);

}  // namespace brimtock
