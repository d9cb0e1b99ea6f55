#pragma once
// A benchmark's program as the build assembled it from this folder (one binary per
// board: the board's whole program area, vectors included), read at start-up and run
// the way a frontend runs a game: a ROM set in memory, the board start and a run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "boards/roms.h"
#include "machine.h"
#include "services/frame.h"

namespace brimtock::bench {

// Every run starts from the same random bytes.
inline constexpr uint64_t kSeed = 1;

// Starts game on the program in the binary at path, with gfx (zeros past its end) in
// the character images, and begins a run. Returns what went wrong, or an empty text
// when the run has begun.
inline std::string StartProgram(Machine& m, Board game, const char* path,
                                std::span<const uint8_t> gfx = {}) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string("cannot open ") + path;
  const std::vector<uint8_t> program{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
  if (file.bad()) return std::string("cannot read ") + path;

  // The binary starts at the first program image and ends with the last.
  const BoardDescription& board = DescriptionOf(game);
  int32_t start = INT32_MAX, end = 0;
  for (const RomImage& image : board.roms) {
    if (image.target != RomTarget::Cpu) continue;
    start = std::min(start, image.offset);
    end = std::max(end, image.offset + image.size);
  }
  if (program.size() != static_cast<std::size_t>(end - start)) {
    return std::string(path) + ": " + std::to_string(program.size()) +
           " bytes where the program area takes " + std::to_string(end - start);
  }

  MemoryRomSource source;
  for (const RomImage& image : board.roms) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(image.size));
    if (image.target == RomTarget::Cpu) {
      std::copy_n(program.begin() + (image.offset - start), bytes.size(), bytes.begin());
    } else if (static_cast<std::size_t>(image.offset) < gfx.size()) {
      const auto from = gfx.subspan(static_cast<std::size_t>(image.offset));
      std::copy_n(from.begin(), std::min(from.size(), bytes.size()), bytes.begin());
    }
    source.Add(image.name, std::move(bytes));
  }
  const RomSet roms = LoadGame(game, source);
  if (!roms.ok()) return "the ROM set lacks " + roms.problems.front().name;

  StartBoard(m, game, roms, kSeed);
  MemoryRomSource noSaves;
  if (!BeginRun(m, noSaves, kSeed)) return "the run did not begin";
  return {};
}

}  // namespace brimtock::bench
