#include "services/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "services/rom_search.h"

namespace brimtock {

namespace {

// 60 frames per second; a driver more than this far behind its deadline re-bases
// on the clock instead of racing through the frames it missed.
constexpr auto kFramePeriod = std::chrono::nanoseconds(16'666'667);
constexpr auto kMaxLag = 4 * kFramePeriod;

constexpr const char* kRomMessage = "Place ROMs in the same directory as the executable";

// After each rendered frame: wait for the next frame's deadline.
void PaceFrame(Session& s) {
  if (s.FullSpeed) return;
  const Host::Clock::time_point now = s.host.Now();
  Host::Clock::time_point due = s.NextFrameDue + kFramePeriod;
  if (s.NextFrameDue == Host::Clock::time_point{} || due + kMaxLag < now) due = now + kFramePeriod;
  s.NextFrameDue = due;
  s.host.WaitUntil(due);
}

// After a frame that ran no instruction through the pump (a step back in time, a
// traced or debugged frame): paced, the wait for the next frame handles the window's
// events; unpaced, nothing else would, and a key released while such frames run would
// never be seen.
void PaceOrPump(Session& s) {
  if (s.FullSpeed) {
    s.host.PumpEvents();
  } else {
    PaceFrame(s);
  }
}

void ShowScreen(Session& s) {
  s.host.RefreshScreen(s.m.Screen);
  s.m.Screen.Taken();
}

// An erase that no frame followed (a Reset with no game, or one that a pending stop
// ended at once) still reaches the screen.
void ShowErasure(Session& s) {
  if (s.m.Screen.erased) ShowScreen(s);
}

// A stop request is seen only at a frame boundary: with one pending, no frame begins.
bool BeginFrame(const Machine& m, LoopRecord& loop) {
  if (!FrameMayBegin(m)) return false;
  loop.InFrame = true;
  loop.Owed = loop.Budget;
  return true;
}

void WaitWhilePaused(Session& s);

// At the boundary of the innermost loop: a stop request ends the loop; a pause holds
// the frame back, unless a frame advance lets one through.
bool BeginFrameUnlessPaused(Session& s) {
  if (s.m.StopRequested) {
    s.Loops.pop_back();
    if (s.Hooks.loopEnded) s.Hooks.loopEnded(s);
    return false;
  }
  if (s.Paused) {
    if (s.FramesToAdvance == 0) {
      WaitWhilePaused(s);
      return false;
    }
    --s.FramesToAdvance;
  }
  return BeginFrame(s.m, s.Loops.back());
}

// Nothing of the innermost loop's frame has run yet (or no loop runs): the machine
// stands at a frame boundary.
bool AtBoundary(const Session& s) {
  if (s.Loops.empty()) return true;
  const LoopRecord& loop = s.Loops.back();
  return !loop.InFrame || loop.Owed == loop.Budget;
}

// While paused no frame begins; the host handles events as it waits a frame's time.
void WaitWhilePaused(Session& s) {
  s.NextFrameDue = {};
  s.host.WaitUntil(s.host.Now() + kFramePeriod);
}

void RunDeferred(Session& s) {
  while (!s.Deferred.empty()) {
    std::vector<std::function<void(Session&)>> work;
    work.swap(s.Deferred);
    for (auto& w : work) w(s);
  }
}

// Finishes the frame of the innermost loop, or ends the loop at a frame boundary
// when a stop was requested. Returns early, mid-frame, when a command handled in
// the event pump pushed a new loop: that one is the innermost now.
void StepInnermost(Session& s) {
  Machine& m = s.m;
  const std::size_t depth = s.Loops.size();
  if (!s.Loops.back().InFrame) {
    if (!BeginFrameUnlessPaused(s)) return;
  }
  if (s.Loops[depth - 1].Owed == s.Loops[depth - 1].Budget) {
    if (s.Hooks.before) {
      s.Hooks.before(s);
      // It may have pushed a loop, or paused before this frame.
      if (s.Loops.size() != depth || !s.Loops[depth - 1].InFrame) return;
    }
    if (s.Hooks.substituteFrame && s.Hooks.substituteFrame(s)) {
      ShowScreen(s);
      ++s.FramesRun;
      // The frame it stood in for is over: the next begins as after any frame, and a
      // stop request ends the loop at this boundary.
      s.Loops[depth - 1].InFrame = false;
      if (!s.Paused) BeginFrame(m, s.Loops[depth - 1]);
      PaceOrPump(s);
      return;
    }
  }
  // The pump may push onto Loops, so the record is found again by index each time.
  // Owed counts down before each pump, so a command in the pump sees how far the frame
  // has come.
  const int32_t perPump = std::max<int32_t>(1, s.host.InstructionsPerPump());
  while (s.Loops[depth - 1].Owed > 0) {
    if (perPump > 1) {
      const int32_t batch = std::min(perPump, s.Loops[depth - 1].Owed);
      RunInstructions(m, batch);
      s.Loops[depth - 1].Owed -= batch;
      s.host.PumpEvents();
    } else {
      const Board board = m.CurrentBoard;
      const auto pump = [&] {
        --s.Loops[depth - 1].Owed;
        s.host.PumpEvents();
        return s.Loops.size() != depth || m.CurrentBoard != board;
      };
      RunInstructions(m, s.Loops[depth - 1].Owed, pump);
    }
    if (s.Loops.size() != depth) return;
  }
  FinishFrame(m);
  ShowScreen(s);
  ++s.FramesRun;
  if (s.Hooks.after) s.Hooks.after(s);
  RunDeferred(s);
  // The next frame begins at once, as it does unpaced, and the wait for its moment is
  // part of it: a command or Escape the window handles while waiting falls inside a
  // frame, which then runs to its end like any other.
  s.Loops[depth - 1].InFrame = false;
  if (!s.Paused) BeginFrame(m, s.Loops[depth - 1]);
  PaceFrame(s);
}

// Runs the innermost loop until no loop is left.
void DriveLoops(Session& s) {
  struct DrivingScope {
    Session& s;
    explicit DrivingScope(Session& session) : s(session) { s.Driving = true; }
    // Also when the program ends from inside a loop: no loop survives it.
    ~DrivingScope() {
      s.Driving = false;
      s.Loops.clear();
      s.Paused = false;
      s.FramesToAdvance = 0;
      s.Deferred.clear();
    }
  } scope(s);
  while (!s.Loops.empty()) StepInnermost(s);
  ShowErasure(s);
}

// A line on standard error for each file that loaded at the wrong size.
void WarnOfSizes(const RomSet& roms) {
  for (const RomWarning& warning : roms.warnings) {
    std::fprintf(stderr, "%s\n", RomWarningText(warning).c_str());
  }
  std::fflush(stderr);
}

std::string ExitAddressText(int32_t pc) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(static_cast<uint32_t>(pc)));
  return std::string("Exit Address=$") + digits;
}

}  // namespace

// The message keeps its first line as players know it. Then a sentence for each file
// that could not be loaded, in the board's order, saying where it was found when it
// was. A file found nowhere names the place when there was one, and says which ways
// of keeping the files were tried there; after several places, a list of them follows,
// in the order searched, with what stood in the way in any of them.
std::string RomMessage(const RomSet& roms) {
  if (roms.ok()) return {};
  const std::vector<RomPlace>& places = roms.searched.places;
  const std::string& archive = roms.searched.archive;
  std::string notFound = "was not found.";
  if (places.size() == 1) {
    notFound = "was not found in " + places[0].where +
               (archive.empty() ? "." : ", neither loose nor in " + archive + ".");
  }
  std::string text = std::string(kRomMessage) + "\n";
  for (const RomProblem& p : roms.problems) {
    text += "\n\"" + p.name + "\" ";
    switch (p.status) {
      case RomFileRead::Status::Missing: text += notFound; break;
      case RomFileRead::Status::Empty:
        text += "was found in " + p.place + ", but it is empty.";
        break;
      case RomFileRead::Status::Unreadable:
      case RomFileRead::Status::NotAFile:
      case RomFileRead::Status::TooBig:
      case RomFileRead::Status::Ok:
        text += "was found in " + p.place + ", but " + p.reason + ".";
        break;
    }
  }
  if (places.size() == 1) {
    if (!places[0].note.empty()) text += "\n\nIn " + places[0].where + ", " + places[0].note + ".";
  } else if (places.size() > 1) {
    text += "\n\nSearched";
    if (!archive.empty()) text += ", for the files loose and in " + archive;
    text += ", in this order:";
    for (const RomPlace& place : places) {
      text += "\n" + place.where;
      if (!place.note.empty()) text += " (" + place.note + ")";
    }
  }
  return text;
}

// The host's clock is the real one under the window, a test host's virtual one, so a
// scripted run draws the same random bytes every time.
uint64_t StartSeed(Session& s) {
  if (s.FixedSeed) return *s.FixedSeed;
  return static_cast<uint64_t>(s.host.Now().time_since_epoch().count());
}

void RunGame(Session& s, std::optional<uint64_t> seed) {
  s.Paused = false;
  s.FramesToAdvance = 0;
  RomSearch search(s.files, RomFolders(s), BoardOf(s.m.CurrentBoard));
  RomSource& saves = s.Saves ? *s.Saves : search;
  s.FramesRun = 0;
  if (!BeginRun(s.m, saves, seed ? *seed : StartSeed(s))) {
    if (!s.Driving) ShowErasure(s);
    return;
  }
  s.Loops.push_back(LoopRecord{FrameBudget(s.m), 0, false});
  if (!s.Driving) DriveLoops(s);
}

FoundSet FindSet(Session& s, Board game) {
  RomSearch search(s.files, RomFolders(s), &DescriptionOf(game));
  FoundSet found{LoadGame(game, search), {}};
  found.files = search.FilesRead();
  return found;
}

void StartGame(Session& s, Board game, std::optional<uint64_t> seed) {
  const FoundSet set = FindSet(s, game);
  if (!set.roms.ok()) {
    WarnOfSizes(set.roms);
    s.m.EmuRunning = 0;
    s.host.ShowMessage(RomMessage(set.roms), kMessageBoxTitle, MessageIcon::None);
    s.host.EndProgram();
    std::abort();  // a host whose EndProgram returned: the game must not start
  }
  StartGameOn(s, game, set, seed);
}

void StartGameOn(Session& s, Board game, const FoundSet& set, std::optional<uint64_t> seed) {
  WarnOfSizes(set.roms);
  StartBoard(s.m, game, set.roms, seed ? *seed : StartSeed(s));
  s.SetFiles = set.files;
  if (s.Hooks.started) s.Hooks.started(s);
  RunGame(s, seed);
}

void ResetGame(Session& s) { RunGame(s); }

void StopGame(Session& s) {
  s.m.EmuRunning = 0;
  s.Paused = false;
  s.host.ShowMessage(ExitAddressText(s.m.PC), kMessageBoxTitle, MessageIcon::None);
}

void ViewCharacterSet(Session& s) {
  s.m.EmuRunning = 0;
  s.Paused = false;
  ShowCharset(s.m);
  ShowScreen(s);
}

void ExitProgram(Session& s) {
  s.host.EndProgram();
  std::abort();  // a host whose EndProgram returned: the program must still end here
}

bool AtFrameBoundary(const Session& s) { return AtBoundary(s); }

void PresentScreen(Session& s) { ShowScreen(s); }

void WhenAtFrameBoundary(Session& s, std::function<void(Session&)> work) {
  if (AtBoundary(s)) {
    work(s);
  } else {
    s.Deferred.push_back(std::move(work));
  }
}

void SetPaused(Session& s, bool on) {
  s.Paused = on && !s.Loops.empty();
  s.FramesToAdvance = 0;
  s.NextFrameDue = {};
  // A frame that has begun but run nothing is held back at once.
  if (s.Paused) {
    LoopRecord& loop = s.Loops.back();
    if (loop.InFrame && loop.Owed == loop.Budget) loop.InFrame = false;
  }
}

void AdvanceFrame(Session& s) {
  if (s.Paused) ++s.FramesToAdvance;
}

void SetFullSpeed(Session& s, bool on) {
  s.FullSpeed = on;
  s.NextFrameDue = {};  // paced frames start counting again from the next one
}

}  // namespace brimtock
