#include "shell/commands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "boards/roms.h"
#include "cpu/cpu.h"
#include "shell/keys.h"
#include "video/video.h"

namespace brimtock {

namespace {

constexpr const char* kAppTitle = "Dravella";

// 60 frames per second; a driver more than this far behind its deadline re-bases
// on the clock instead of racing through the frames it missed.
constexpr auto kFramePeriod = std::chrono::nanoseconds(16'666'667);
constexpr auto kMaxLag = 4 * kFramePeriod;

// Instructions per frame of each board; 0 where no game is current.
int32_t FrameBudget(Board board) {
  switch (board) {
    case Board::Dravella: return 1024;
    case Board::Quenmoor: return 5000;
    case Board::None: return 0;
  }
  return 0;
}

// After each rendered frame: wait for the next frame's deadline.
void PaceFrame(Machine& m) {
  if (m.FullSpeed) return;
  const Host::Clock::time_point now = m.host->Now();
  Host::Clock::time_point due = m.NextFrameDue + kFramePeriod;
  if (m.NextFrameDue == Host::Clock::time_point{} || due + kMaxLag < now) due = now + kFramePeriod;
  m.NextFrameDue = due;
  m.host->WaitUntil(due);
}

// Finishes the frame of the innermost loop, or ends the loop at a frame boundary
// when a stop was requested. Returns early, mid-frame, when a command handled in
// the event pump pushed a new loop: that one is the innermost now.
// A stop request is seen only at a frame boundary: with one pending, no frame begins.
bool BeginFrame(const Machine& m, LoopRecord& loop) {
  if (m.StopRequested) return false;
  loop.InFrame = true;
  loop.Owed = loop.Budget;
  return true;
}

void StepInnermost(Machine& m) {
  const std::size_t depth = m.Loops.size();
  if (!m.Loops.back().InFrame && !BeginFrame(m, m.Loops.back())) {
    m.Loops.pop_back();
    return;
  }
  // The pump may push onto Loops, so the record is found again by index each time.
  while (m.Loops[depth - 1].Owed > 0) {
    --m.Loops[depth - 1].Owed;
    ExecuteOne(m);
    m.host->PumpEvents();
    if (m.Loops.size() != depth) return;
  }
  RenderFrame(m);
  ClearKeyLatches(m);
  // The next frame begins at once, as it does unpaced, and the wait for its moment is
  // part of it: a command or Escape the window handles while waiting falls inside a
  // frame, which then runs to its end like any other.
  m.Loops[depth - 1].InFrame = false;
  BeginFrame(m, m.Loops[depth - 1]);
  PaceFrame(m);
}

// Runs the innermost loop until no loop is left. Nested starts become records in
// Loops, never deeper calls, so nesting costs no stack.
void DriveLoops(Machine& m) {
  struct DrivingScope {
    Machine& m;
    explicit DrivingScope(Machine& machine) : m(machine) { m.Driving = true; }
    // Also when the program ends from inside a loop: no loop survives it.
    ~DrivingScope() {
      m.Driving = false;
      m.Loops.clear();
    }
  } scope(m);
  while (!m.Loops.empty()) StepInnermost(m);
}

std::string ExitAddressText(int32_t pc) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(static_cast<uint32_t>(pc)));
  return std::string("Exit Address=$") + digits;
}

}  // namespace

void RunGame(Machine& m) {
  m.host->ClearScreen();
  BuildOpcodeTable(m);
  ResetCpu(m);
  LoadSaveFile(m);
  const int32_t budget = FrameBudget(m.CurrentBoard);
  if (budget == 0) return;
  m.EmuRunning = 1;
  m.Loops.push_back(LoopRecord{budget, 0, false});
  if (!m.Driving) DriveLoops(m);
}

void StartGame(Machine& m, Game game) {
  m.Memory.fill(0);
  m.EmuRunning = 0;
  if (game == Game::Dravella) {
    StartDravella(m);
  } else {
    StartQuenmoor(m);
  }
  RunGame(m);
}

void ResetGame(Machine& m) { RunGame(m); }

void StopGame(Machine& m) {
  m.EmuRunning = 0;
  m.host->ShowMessage(ExitAddressText(m.PC), kAppTitle, MessageIcon::None);
}

void ViewCharacterSet(Machine& m) {
  m.EmuRunning = 0;
  ShowCharset(m);
}

void ExitProgram(Machine& m) {
  m.host->EndProgram();
  std::abort();  // a host whose EndProgram returned: the program must still end here
}

void SetFullSpeed(Machine& m, bool on) {
  m.FullSpeed = on;
  m.NextFrameDue = {};  // paced frames start counting again from the next one
}

// A latch whose key is still down stays set: a held control reads pressed in
// every frame, not only in those where the platform repeats the key.
void ClearKeyLatches(Machine& m) {
  for (const KeyBinding& key : kKeyMap) {
    if ((m.KeysHeld & key.heldBit) == 0) m.*key.latch = 0;
  }
}

void KeyDown(Machine& m, int keyCode) {
  if (keyCode == vk::kEscape) {
    m.StopRequested = 1;
    return;
  }
  for (const KeyBinding& key : kKeyMap) {
    if (key.code == keyCode) {
      m.*key.latch = 1;
      m.KeysHeld |= key.heldBit;
    }
  }
}

// The latch stays set until the end of the frame, so a tap shorter than a frame
// is still seen by the game.
void KeyUp(Machine& m, int keyCode) {
  for (const KeyBinding& key : kKeyMap) {
    if (key.code == keyCode) m.KeysHeld &= static_cast<uint8_t>(~key.heldBit);
  }
}

}  // namespace brimtock
