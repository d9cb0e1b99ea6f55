#pragma once
// The window's run loop and the commands behind its menus, over the frame-level core
// (services/frame.h), a Host and a FileSystem. Nested starts become loop records, never
// deeper calls: a game started while another runs is pushed as the innermost loop and
// the command returns; the loop driver, on the stack once, always runs the innermost loop.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"
#include "services/file_system.h"
#include "services/frame.h"
#include "services/host.h"

namespace brimtock {

// The title of the boxes the game shows (the missing-files box and the Stop box).
inline constexpr const char* kMessageBoxTitle = "Dravella";

// One suspended or running game loop: its budget of instructions per frame and
// what it still owes of the frame it is in.
struct LoopRecord {
  int32_t Budget = 0;
  int32_t Owed = 0;      // instructions still to run in the current frame
  bool InFrame = false;  // a frame has begun and has not been rendered yet
};

struct Session;

// What a frontend adds around each frame of the innermost loop (input recording,
// playback, rewind). Empty by default; the loop then runs exactly as without them.
struct FrameHooks {
  // Before the first instruction of a frame; may push a loop (a Reset), which then
  // runs first.
  std::function<void(Session&)> before;
  // After a frame has been shown.
  std::function<void(Session&)> after;
  // Before a frame, after `before`: returns true when it ran a frame of its own in place
  // of the plain one (one step back in time, the frame run with a trace or through the
  // debugger); the picture in Screen is shown and the next frame begins. Such a frame
  // pumps no events of its own: the wait for the next frame handles them, or, unpaced,
  // one PumpEvents after it.
  std::function<bool(Session&)> substituteFrame;
  // After a loop has ended at a frame boundary (Loops is one shorter).
  std::function<void(Session&)> loopEnded;
  // After a board has started from a ROM set (not at a Reset), before its run begins;
  // Session::SetFiles names the set's files.
  std::function<void(Session&)> started;
};

struct Session {
  Session(Machine& machine, Host& frontend, FileSystem& fileSystem)
      : m(machine), host(frontend), files(fileSystem) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Machine& m;
  Host& host;
  FileSystem& files;              // ROM places, the save file
  std::vector<LoopRecord> Loops;  // innermost last
  bool Driving = false;           // the loop driver is on the call stack
  bool FullSpeed = false;         // unpaced frames
  Host::Clock::time_point NextFrameDue{};
  std::optional<uint64_t> FixedSeed;  // the seed of every start (--seed); else the clock
  bool Paused = false;                // no frame begins; the game goes on when unpaused
  int32_t FramesToAdvance = 0;        // frames let through while paused
  FrameHooks Hooks;
  int64_t FramesRun = 0;       // frames of the current run shown, from its start or Reset
  RomSource* Saves = nullptr;  // the save file from here, not from the ROM folders
  // Folders searched for ROM sets and the save file after the executable's, in order
  // (the command line's, then the window's ROM folder).
  std::vector<std::filesystem::path> RomPaths;
  // When set, the only folder searched (the installed demo sets): no other set stands in.
  std::filesystem::path OnlyFolder;
  std::vector<std::function<void(Session&)>> Deferred;  // work for the next frame boundary
  // The files the started game's images came from (loose files, or the archive that
  // held them), once each.
  std::vector<std::filesystem::path> SetFiles;
};

// A game's ROM set as found in the session's ROM places now, and the files it came from.
struct FoundSet {
  RomSet roms;
  std::vector<std::filesystem::path> files;
};
FoundSet FindSet(Session& s, Board game);

// Start game: loads the game's ROM set from the executable's directory, then the
// RomPaths (each loose, then in the board's zip archive), and starts the board and a
// run of it. Each file that loaded at the wrong size gets a line on standard error. A
// file that cannot be loaded shows the ROM message and ends the program. While a loop
// runs, the new loop is pushed as the innermost one and this returns at once;
// otherwise it drives the loops and returns when the last has ended. The board's random
// generator is seeded from seed, or from StartSeed when none is given.
void StartGame(Session& s, Board game, std::optional<uint64_t> seed = std::nullopt);
// StartGame on a set already found (FindSet's, every file loaded): the lines for files
// of the wrong size, then the board's start and a run of it, as there.
void StartGameOn(Session& s, Board game, const FoundSet& set,
                 std::optional<uint64_t> seed = std::nullopt);
void ResetGame(Session& s);         // warm restart of the current game
void StopGame(Session& s);          // freezes the processor and shows its PC
void ViewCharacterSet(Session& s);  // freezes the processor and shows the characters
[[noreturn]] void ExitProgram(Session& s);
void SetFullSpeed(Session& s, bool on);  // frames unpaced when on

// Pause: no frame begins until it is lifted; a frame that has begun but run nothing is
// held back at once, one that is running finishes first. Starting a game, Reset, Stop,
// View Character Set and the end of the last loop lift it.
void SetPaused(Session& s, bool on);
// While paused: lets exactly one frame run.
void AdvanceFrame(Session& s);
// Hands the host what changed in Screen (after a load or a step back, say).
void PresentScreen(Session& s);
// Whether the machine stands at a frame boundary: no instruction of the innermost
// loop's current frame has run.
bool AtFrameBoundary(const Session& s);
// Runs work now when at a frame boundary, else right after the current frame.
void WhenAtFrameBoundary(Session& s, std::function<void(Session&)> work);
// A run of the started board from its reset (ResetGame is one), its random generator
// seeded from seed, or from StartSeed when none is given.
void RunGame(Session& s, std::optional<uint64_t> seed = std::nullopt);
// The seed of a start or Reset that is handed none: FixedSeed, else the host's clock.
uint64_t StartSeed(Session& s);

// The message for a ROM set that did not load, in the words players know: the line
// they know it by, a sentence for every file that could not be loaded, and the places
// searched.
std::string RomMessage(const RomSet& roms);

}  // namespace brimtock
