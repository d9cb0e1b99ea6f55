#pragma once
// The demo games as the state tests play them: their ROM sets from the build's demo
// folder, a scripted player, a digest of each frame, and a comparison of two machines
// field by field.

#include <cstdint>
#include <memory>
#include <vector>

#include "boards/roms.h"
#include "machine.h"
#include "services/frame.h"

namespace brimtock::testing {

// The game's demo ROM set as the build wrote it; the test fails when a file is missing.
RomSet DemoRoms(Board game);

// A machine on the demo set with the run begun (no save file), the generator from seed.
std::unique_ptr<Machine> StartDemo(Board game, uint64_t seed);

// What the player does at the start of frame `frame` (counted from 0): starts the game
// from the title, then sweeps the ship from side to side, firing every 15 frames.
void ScriptedControls(Machine& m, Board game, int frame);

// The screen's pixels and the memory after a frame, in one number.
uint64_t FrameDigest(const Machine& m);

// Plays frames from..to - 1 with the script (none when `controls` is false) and returns
// each frame's digest. The test fails if a frame does not run.
std::vector<uint64_t> Play(Machine& m, Board game, int from, int to, bool controls = true);

// Every field of the two machines that a state holds, or that a load rebuilds (the board,
// RomCrc, CharPixels, the screen's pixels), compared with an expectation each.
void ExpectSameMachine(const Machine& a, const Machine& b);

}  // namespace brimtock::testing
