#pragma once
// The core, one frame at a time: what every frontend drives (the window's run loop,
// tests, benchmarks, and frontends that own their loop). Start a board from a ROM
// source, begin a run, set the controls, run frames, and take each finished picture
// from Machine::Screen. Nothing here waits, pumps events or shows anything.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "boards/board.h"
#include "boards/bus.h"
#include "boards/controls.h"
#include "boards/roms.h"
#include "boards/run.h"
#include "machine.h"
#include "video/video.h"

namespace brimtock {

// The description of a started board (not Board::None).
const BoardDescription& DescriptionOf(Board game);

// The game's ROM images from source; RomSet::problems names each file that failed.
inline RomSet LoadGame(Board game, RomSource& source) {
  return LoadRomSet(DescriptionOf(game), source);
}

// The set in a player's content, where load(game) gives a game's set: the named game's,
// or else the complete one, or else the one with the fewest files wrong (the one the
// player most likely meant).
template <typename LoadSet>
std::pair<Board, RomSet> FindSet(const LoadSet& load, std::optional<Board> named) {
  if (named) return {*named, load(*named)};
  RomSet dravella = load(Board::Dravella);
  if (dravella.ok()) return {Board::Dravella, std::move(dravella)};
  RomSet quenmoor = load(Board::Quenmoor);
  if (quenmoor.ok() || quenmoor.problems.size() < dravella.problems.size()) {
    return {Board::Quenmoor, std::move(quenmoor)};
  }
  return {Board::Dravella, std::move(dravella)};
}

// CRC-32 of each image as loaded, in the order of the board's description.
std::array<uint32_t, 6> RomDigests(const RomSet& roms);

// Every part of the machine as the program starts it, the state of a fresh Machine: no
// game, zero memory, registers and counters, both frame-buffer planes blank. A board
// start keeps what it does not set itself (the cycle and instruction counts, the
// registers, a plane it does not draw), so a run that must be repeatable from its
// start alone, as a recorded one, begins from here.
void PowerOn(Machine& m);

// Records the images' digests in RomCrc, clears Memory, stops the processor and starts the board on
// the loaded images, with the random generator seeded from seed. The run begins with BeginRun.
void StartBoard(Machine& m, Board game, const RomSet& roms, uint64_t seed);

// A run of the current game from its reset: the screen erased, the cycle table rebuilt
// and the generator reseeded, the processor reset, the save file from saves (when it
// is there) in its cells, and the processor running. With no game started all but the
// last is done, and it returns false.
bool BeginRun(Machine& m, RomSource& saves, uint64_t seed);

// Runs up to count instructions on the current board's bus, calling pump() after each;
// stops early after the instruction whose pump returned true. Returns how many ran.
// The board is chosen once per call: a pump that changes the board must return true.
template <typename Pump>
int32_t RunInstructions(Machine& m, int32_t count, Pump&& pump) {
  return WithBus(m, [&]<typename B>(B) {
    for (int32_t ran = 1; ran <= count; ++ran) {
      Processor<B>::ExecuteOne(m);
      if (pump()) return ran;
    }
    return count;
  });
}

// Runs count instructions with nothing between them.
void RunInstructions(Machine& m, int32_t count);

// One whole frame with no pump: the board's instructions per frame, then FinishFrame.
// Returns false, running nothing, when a stop has been requested (RequestStop) or no
// game has been started.
bool RunFrame(Machine& m);

}  // namespace brimtock
