#pragma once
// The tests' programs (asm/*.s) on the Quenmoor board: the board started on the
// program's image, its graphics ROMs blank, and the run begun.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "boards/board.h"
#include "boards/quenmoor.h"
#include "boards/roms.h"
#include "machine.h"
#include "services/frame.h"

namespace brimtock::testing {

inline constexpr uint64_t kProgramSeed = 7;

// The image is 16 KB from 0x4000, the first program ROM's address.
inline std::unique_ptr<Machine> StartProgram(const char* image) {
  std::ifstream file(image, std::ios::binary);
  const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(rom.size(), 0x4000u) << image;
  MemoryRomSource source;
  for (const RomImage& part : kQuenmoor.roms) {
    std::vector<uint8_t> bytes(part.size);
    if (part.target == RomTarget::Cpu) {
      for (int32_t i = 0; i < part.size; ++i) {
        const std::size_t at = part.offset - 0x4000 + i;
        if (at < rom.size()) bytes[i] = rom[at];
      }
    }
    source.Add(part.name, bytes);
  }
  const RomSet roms = LoadGame(Board::Quenmoor, source);
  EXPECT_TRUE(roms.ok());
  auto m = std::make_unique<Machine>();
  StartBoard(*m, Board::Quenmoor, roms, kProgramSeed);
  MemoryRomSource noSaves;
  EXPECT_TRUE(BeginRun(*m, noSaves, kProgramSeed));
  return m;
}

}  // namespace brimtock::testing
