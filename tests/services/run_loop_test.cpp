// The commands and the run loop: frames, budgets, nesting and its unwinding,
// Stop, Reset, the viewer and frame pacing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "boards/controls.h"
#include "rig.h"
#include "services/session.h"
#include "video/video.h"

namespace brimtock {
namespace {

using testing::Action;
using testing::EscapeNow;
using testing::ProgramEnded;
using testing::Rig;
using testing::StartDravellaNow;
using testing::StartQuenmoorNow;

constexpr int32_t kDravellaFrame = 1024;  // instructions per frame

struct Step {
  int64_t pump;
  Action action;
};

void Script(Rig& rig, const std::vector<Step>& steps) {
  for (const Step& step : steps) rig.host.AtPump(step.pump, step.action);
}

// ---------------------------------------------------------------- lifecycle

struct LifecycleCase {
  const char* what;
  std::vector<Step> script;           // fired while Dravella, started first, runs
  std::vector<int64_t> refreshPumps;  // pump count at each frame's render
  int16_t emuRunning;                 // after the last loop has returned
  int32_t pcFrom, pcTo;               // PC afterwards lies in [pcFrom, pcTo)
};

const LifecycleCase kLifecycleCases[] = {
    {"Escape during the first frame still finishes it",
     {{10, EscapeNow}},
     {1024},
     1,
     0x2001,
     0x2007},
    {"Quenmoor in a Dravella frame: its loop ends, then Dravella's frame finishes on its code",
     {{100, StartQuenmoorNow}, {10150, EscapeNow}},
     {5100, 10100, 15100, 16024},
     1,
     0x4001,
     0x4007},
    {"Reset nested twice deep takes the current board's budget",
     {{100, StartQuenmoorNow}, {200, ResetGame}, {300, EscapeNow}},
     {5200, 10100, 11024},
     1,
     0x4001,
     0x4007},
    {"a game started during the unwinding runs until the next Escape",
     {{100, StartQuenmoorNow}, {200, EscapeNow}, {5200, StartDravellaNow}, {7000, EscapeNow}},
     {5100, 6224, 7248, 8072},
     1,
     0x2001,
     0x2007},
    {"Stop freezes the processor but the frames go on",
     {{10, StopGame}, {2000, EscapeNow}},
     {1024, 2048},
     0,
     0x2004,
     0x2005},
    {"Reset after Escape in the same frame runs no frame of its own",
     {{10, EscapeNow}, {20, ResetGame}},
     {1024},
     1,
     0x2001,
     0x2007},
};

TEST(RunLoop, LoopsNestAndUnwindInnermostFirst) {
  for (const LifecycleCase& tc : kLifecycleCases) {
    SCOPED_TRACE(tc.what);
    Rig rig;
    Script(rig, tc.script);
    StartGame(rig.s, Board::Dravella);
    EXPECT_TRUE(rig.host.ScriptDone());
    EXPECT_EQ(rig.host.refreshPumps, tc.refreshPumps);
    EXPECT_EQ(rig.m.EmuRunning, tc.emuRunning);
    EXPECT_EQ(rig.m.StopRequested, 1);  // no frame end clears it
    EXPECT_GE(rig.m.PC, tc.pcFrom);
    EXPECT_LT(rig.m.PC, tc.pcTo);
    EXPECT_TRUE(rig.s.Loops.empty());
    EXPECT_FALSE(rig.s.Driving);
  }
}

// The window handles events while it waits for a frame's moment. That wait belongs
// to the frame it precedes, which has begun: a command handled there falls inside it,
// as it falls between two instructions when frames run unpaced.
TEST(RunLoop, EventsWhileWaitingForAFrameFallInsideIt) {
  struct Case {
    const char* what;
    Action duringFirstWait;
    std::vector<Step> script;
    std::vector<int64_t> refreshPumps;
  } cases[] = {
      {"Escape: the frame it falls in still runs and renders", EscapeNow, {}, {1024, 2048}},
      {"Quenmoor started: after Escape, Dravella's begun frame runs on Quenmoor's code",
       StartQuenmoorNow,
       {{6100, EscapeNow}},
       {1024, 6024, 11024, 12048}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    Rig rig;
    rig.host.AtWait(1, tc.duringFirstWait);
    Script(rig, tc.script);
    StartGame(rig.s, Board::Dravella);
    EXPECT_TRUE(rig.host.ScriptDone());
    EXPECT_EQ(rig.host.refreshPumps, tc.refreshPumps);
    EXPECT_TRUE(rig.s.Loops.empty());
  }
}

TEST(RunLoop, StopShowsWhereTheProcessorStopped) {
  Rig rig;
  Script(rig, {{10, StopGame}, {20, EscapeNow}});
  StartGame(rig.s, Board::Dravella);
  ASSERT_EQ(rig.host.messages.size(), 1u);
  EXPECT_EQ(rig.host.messages[0].text, "Exit Address=$2004");  // after 10 instructions
  EXPECT_EQ(rig.host.messages[0].title, "Dravella");
  EXPECT_EQ(rig.host.messages[0].icon, MessageIcon::None);
  EXPECT_EQ(rig.m.InstrCount, 10);
}

TEST(StopGame, ShowsPcInUpperCaseHexWithoutLeadingZeros) {
  struct Case {
    int32_t pc;
    const char* text;
  };
  const Case cases[] = {
      {0, "Exit Address=$0"},         {0xABC, "Exit Address=$ABC"},
      {0x3FFF, "Exit Address=$3FFF"}, {0x10000, "Exit Address=$10000"},
      {-1, "Exit Address=$FFFFFFFF"}, {-0x10, "Exit Address=$FFFFFFF0"},
  };
  for (const Case& tc : cases) {
    Machine m;
    testing::ScriptedHost host(m);
    m.PC = tc.pc;
    m.EmuRunning = 1;
    StopGame(host.session);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, tc.text);
    EXPECT_EQ(m.EmuRunning, 0);
  }
}

TEST(RunLoop, EscapeWithNoLoopMakesResetRunNothingUntilAGameStarts) {
  Rig rig;
  RequestStop(rig.m);
  ResetGame(rig.s);  // before any game: no loop at all
  EXPECT_EQ(rig.m.PC, 0);
  EXPECT_EQ(rig.m.EmuRunning, 0);
  EXPECT_EQ(rig.host.pumps, 0);

  rig.host.AtPump(5, EscapeNow);
  StartGame(rig.s, Board::Dravella);
  // The erased screen of the first Reset, then the game's one frame.
  EXPECT_EQ(rig.host.refreshPumps, (std::vector<int64_t>{0, 1024}));

  // Escape has ended the game: Reset restarts the processor but runs no frame. The
  // erased screen reaches the host all the same.
  Picture cyan;
  cyan.pixels.fill(3);
  cyan.MarkAll();
  rig.host.RefreshScreen(cyan);
  const int64_t pumpsBefore = rig.host.pumps;
  ResetGame(rig.s);
  EXPECT_EQ(rig.host.pumps, pumpsBefore);
  EXPECT_EQ(rig.host.refreshes, 4);  // and the cyan frame, and the erased screen
  EXPECT_TRUE(rig.host.ScreenAll(Rgb{}));
  EXPECT_EQ(rig.m.PC, 0x2000);
  EXPECT_EQ(rig.m.EmuRunning, 1);
}

TEST(RunLoop, ResetBeforeAnyGameReadsTheSaveFileAndRunsNoFrame) {
  Rig rig;
  rig.dir.Write("dravella.sav", std::vector<uint8_t>(49, 0x5A));
  ResetGame(rig.s);
  EXPECT_EQ(rig.m.PC, 0);
  EXPECT_EQ(rig.m.Memory[0x3A69], 0x5A);
  EXPECT_EQ(rig.m.Memory[0x0801], 0x5A);
  EXPECT_EQ(rig.host.clears, 1);  // the erased screen is shown, and no frame runs
  EXPECT_EQ(rig.host.refreshes, 1);
  EXPECT_EQ(rig.host.pumps, 0);
}

TEST(RunLoop, ResetAfterStopResumesFromTheResetVectorKeepingMemory) {
  Rig rig;
  std::vector<uint8_t> save(49, 0);
  save[47] = 0x99;
  rig.dir.Write("dravella.sav", save);
  uint8_t counterAfterReset = 0, saveCellAfterReset = 0;
  Script(rig, {
                  {10, StopGame},
                  {1100, [](Session& s) { s.m.Memory[0x0200] = 0x77, s.m.Memory[0x0800] = 0x00; }},
                  {1110, ResetGame},
                  {1120,
                   [&](Session& s) {
                     counterAfterReset = s.m.Memory[0x0200];
                     saveCellAfterReset = s.m.Memory[0x0800];
                   }},
                  {1130, EscapeNow},
              });
  StartGame(rig.s, Board::Dravella);
  EXPECT_EQ(counterAfterReset, 0x77 + 5);  // SEI, then five INCs in ten instructions
  EXPECT_EQ(saveCellAfterReset, 0x99);     // the save file was read again
  EXPECT_EQ(rig.m.EmuRunning, 1);
  // The board start and the first loop erase before the first frame; Reset, after it,
  // erases again before the first frame of its own loop.
  EXPECT_EQ(rig.host.clears, 2);
}

TEST(RunLoop, ViewCharacterSetStaysOnScreenWhileTheProcessorIsFrozen) {
  Rig rig;
  std::vector<uint8_t> plane0(2048, 0);
  plane0[8 * 33] = 0xFF;  // character 33: its left column at value 1
  rig.dir.Write("136001.211", plane0);
  // Viewed during the second frame: the first frame after the run's start goes to the
  // screen whole and has been shown by then.
  Script(rig, {{1100, ViewCharacterSet}, {3000, EscapeNow}});
  StartGame(rig.s, Board::Dravella);
  for (int y = 8; y < 16; ++y) EXPECT_EQ(rig.host.Pixel(8, y), ScreenPalette[1]) << y;
  EXPECT_EQ(rig.host.Pixel(9, 8), Rgb{});
  EXPECT_EQ(rig.m.EmuRunning, 0);
  EXPECT_EQ(rig.m.InstrCount, 1100);
  EXPECT_EQ(rig.host.refreshes, 4);  // the first frame, the view, then two frames
}

TEST(RunLoop, ExitWhileLoopsAreNestedEndsAtOnce) {
  Rig rig;
  Script(rig, {{100, StartQuenmoorNow}, {200, ExitProgram}, {300, EscapeNow}});
  EXPECT_THROW(StartGame(rig.s, Board::Dravella), ProgramEnded);
  EXPECT_EQ(rig.host.pumps, 200);
  EXPECT_EQ(rig.host.refreshes, 0);
}

TEST(RunLoop, AMissingRomEndsTheProgramBeforeAnyLoop) {
  Rig rig;
  std::filesystem::remove(rig.dir.path() / "136013.102");
  EXPECT_THROW(StartGame(rig.s, Board::Quenmoor), ProgramEnded);
  ASSERT_EQ(rig.host.messages.size(), 1u);
  EXPECT_NE(rig.host.messages[0].text.find("\"136013.102\" was not found"), std::string::npos);
  EXPECT_EQ(rig.host.pumps, 0);
}

TEST(RunLoop, TenThousandNestedStartsCostNoStack) {
  Rig rig;
  constexpr int kNested = 10000;
  int nested = 0;
  const char* firstFrame = nullptr;
  std::ptrdiff_t spread = 0;
  // Each nested loop starts the next one from its first instruction.
  std::function<void(Session&)> nest = [&](Session& s) {
    const char here = 0;
    if (firstFrame == nullptr) firstFrame = &here;
    spread = std::max(spread, std::abs(&here - firstFrame));
    if (++nested <= kNested) {
      ResetGame(s);
      rig.host.AtPump(rig.host.pumps + 1, nest);
    } else {
      RequestStop(s.m);
    }
  };
  rig.host.AtPump(1, nest);
  SetFullSpeed(rig.s, true);
  StartGame(rig.s, Board::Dravella);
  EXPECT_EQ(nested, kNested + 1);
  EXPECT_EQ(rig.host.refreshes, kNested + 1);  // every loop finished its frame
  EXPECT_LT(spread, 4096);                     // the same depth of stack for every start
  EXPECT_TRUE(rig.s.Loops.empty());
}

// ---------------------------------------------------------------- batches between pumps

// A host whose pump looks at its events only every so many instructions.
class BatchedHost : public testing::ScriptedHost {
 public:
  BatchedHost(Machine& m, int32_t perPump) : ScriptedHost(m), perPump_(perPump) {}
  int32_t InstructionsPerPump() const override { return perPump_; }

 private:
  int32_t perPump_;
};

// The instructions between two pumps run as one batch: with every command coming at a
// batch's end, the run is the one a pump after each instruction gives, frame for frame,
// and a nested loop or a stop still comes between the same two instructions.
TEST(RunLoop, InstructionsBetweenPumpsRunAsBatchesWithTheSameResult) {
  constexpr int32_t kBatch = 32;
  struct Case {
    const char* what;
    std::vector<Step> script;  // in batches; a pump after each instruction sees kBatch times more
    int64_t firstRefreshPump;  // of the batched run
  };
  const Case cases[] = {
      {"Escape during the first frame", {{10, EscapeNow}}, kDravellaFrame / kBatch},
      {"Quenmoor started in a Dravella frame, then Escape in its second frame",
       {{4, StartQuenmoorNow}, {4 + 5000 / kBatch + 20, EscapeNow}},
       // Quenmoor's frame ends on a short batch: 156 whole ones and 8 instructions.
       4 + 5000 / kBatch + 1},
      {"Stop, then Escape two frames on",
       {{3, StopGame}, {70, EscapeNow}},
       kDravellaFrame / kBatch},
      {"Reset within Quenmoor's loop",
       {{2, StartQuenmoorNow}, {9, ResetGame}, {12, EscapeNow}},
       9 + 5000 / kBatch + 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    Rig one;  // a pump after each instruction
    for (const Step& step : tc.script) one.host.AtPump(step.pump * kBatch, step.action);
    StartGame(one.s, Board::Dravella);

    Rig rig;  // its ROM files
    Machine m;
    BatchedHost batched(m, kBatch);
    batched.executableDirectory = rig.dir.path();
    for (const Step& step : tc.script) batched.AtPump(step.pump, step.action);
    StartGame(batched.session, Board::Dravella);

    EXPECT_TRUE(one.host.ScriptDone());
    EXPECT_TRUE(batched.ScriptDone());
    ASSERT_FALSE(batched.refreshPumps.empty());
    EXPECT_EQ(batched.refreshPumps.front(), tc.firstRefreshPump);
    EXPECT_EQ(batched.refreshInstructions, one.host.refreshInstructions);
    EXPECT_EQ(m.InstrCount, one.m.InstrCount);
    EXPECT_EQ(m.PC, one.m.PC);
    EXPECT_EQ(m.EmuRunning, one.m.EmuRunning);
    EXPECT_EQ(m.Memory[0x0200], one.m.Memory[0x0200]);  // Dravella's loop count
    EXPECT_EQ(m.Memory[0x0300], one.m.Memory[0x0300]);  // Quenmoor's
    EXPECT_TRUE(batched.session.Loops.empty());
  }
}

// ---------------------------------------------------------------- unpaced frames

// While Backspace is held, the window's hook stands in for each frame with a step back
// in time: no instruction runs, so no instruction pumps events. Unpaced, no wait does
// either; the loop must still let the host handle its events after each such frame, or
// Backspace's release, P and Escape are never seen and the window hangs. While paused,
// the host handles them as it waits.
TEST(RunLoop, UnpacedFramesAHookStandsInForStillHandleEvents) {
  enum class Do { Release, Escape, Pause, Resume };
  struct Case {
    const char* what;
    std::vector<Do> pumps;  // at each pump from the first frame stood in for, one each
    std::vector<Do> waits;  // at each wait, the first on
    int stoodIn;            // frames the hook stood in for
    int32_t instructions;   // run by the end
  };
  const Case cases[] = {
      {"Backspace released, then Escape", {Do::Release, Do::Escape}, {}, 1, 2 * kDravellaFrame},
      {"Escape while rewinding ends the loop after its begun frame",
       {Do::Escape},
       {},
       2,
       kDravellaFrame},
      {"P while rewinding pauses; P and the release while paused",
       {Do::Pause, Do::Escape},
       {Do::Resume},
       1,
       2 * kDravellaFrame},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    Rig rig;
    SetFullSpeed(rig.s, true);
    bool held = false;
    int stoodIn = 0;
    const auto act = [&held](Do what) {
      return [&held, what](Session& s) {
        switch (what) {
          case Do::Release: held = false; break;
          case Do::Escape: EscapeNow(s); break;
          case Do::Pause: SetPaused(s, true); break;
          case Do::Resume:
            SetPaused(s, false);
            held = false;
            break;
        }
      };
    };
    rig.host.AtPump(100, [&held](Session&) { held = true; });
    for (std::size_t i = 0; i < tc.waits.size(); ++i) rig.host.AtWait(1 + i, act(tc.waits[i]));
    rig.s.Hooks.substituteFrame = [&](Session&) {
      if (!held) return false;
      if (stoodIn++ == 0) {
        for (std::size_t i = 0; i < tc.pumps.size(); ++i) {
          rig.host.AtPump(rig.host.pumps + 1 + static_cast<int64_t>(i), act(tc.pumps[i]));
        }
      }
      if (stoodIn == 1000) held = false;  // the release was never seen: let the test end
      return true;
    };
    StartGame(rig.s, Board::Dravella);
    EXPECT_TRUE(rig.host.ScriptDone());
    EXPECT_EQ(stoodIn, tc.stoodIn);
    EXPECT_EQ(rig.m.InstrCount, tc.instructions);
    EXPECT_TRUE(rig.s.Loops.empty());
  }
}

// ---------------------------------------------------------------- pacing

using std::chrono::nanoseconds;
using std::chrono::seconds;
constexpr nanoseconds kFrame{16'666'667};

Action Stall(Host::Clock::duration d) {
  return [d](Session& s) { static_cast<testing::ScriptedHost&>(s.host).clock += d; };
}
Action FullSpeed(bool on) {
  return [on](Session& s) { SetFullSpeed(s, on); };
}

struct PacingCase {
  const char* what;
  std::vector<Step> script;                      // four frames; Escape comes in the fourth
  std::vector<Host::Clock::duration> deadlines;  // after the first frame's render
};

const PacingCase kPacingCases[] = {
    {"one frame every 1/60 s", {}, {kFrame, 2 * kFrame, 3 * kFrame, 4 * kFrame}},
    {"a short stall is caught up on the same deadlines",
     {{1500, Stall(2 * kFrame)}},
     {kFrame, 2 * kFrame, 3 * kFrame, 4 * kFrame}},
    {"a long stall re-bases the deadlines instead of racing",
     {{1500, Stall(seconds(1))}},
     {kFrame, seconds(1) + 2 * kFrame, seconds(1) + 3 * kFrame, seconds(1) + 4 * kFrame}},
    {"full speed waits for nothing", {{1, FullSpeed(true)}}, {}},
    {"full speed on, then off again",
     {{1500, FullSpeed(true)}, {2500, FullSpeed(false)}},
     {kFrame, 2 * kFrame, 3 * kFrame}},
};

TEST(RunLoop, FramesArePacedAtSixtyPerSecond) {
  for (const PacingCase& tc : kPacingCases) {
    SCOPED_TRACE(tc.what);
    Rig rig;
    Script(rig, tc.script);
    rig.host.AtPump(3500, EscapeNow);
    StartGame(rig.s, Board::Dravella);
    ASSERT_EQ(rig.host.refreshes, 4);
    std::vector<Host::Clock::duration> deadlines;
    for (auto due : rig.host.waits) deadlines.push_back(due - rig.host.refreshTimes[0]);
    EXPECT_EQ(deadlines, tc.deadlines);
  }
}

}  // namespace
}  // namespace brimtock
