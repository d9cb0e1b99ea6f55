// Pause, frame advance and work done at a frame boundary, on the window's run loop.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "rig.h"
#include "services/session.h"

namespace brimtock {
namespace {

using testing::EscapeNow;
using testing::Rig;

constexpr int32_t kFrame = 1024;  // Dravella's instructions per frame

// Instructions run by the time of each wait, from the first to the last asked for.
std::vector<int32_t> InstructionsAtWaits(Rig& rig, int64_t first, int64_t last) {
  auto seen = std::make_shared<std::vector<int32_t>>();
  for (int64_t w = first; w <= last; ++w) {
    rig.host.AtWait(w, [seen](Session& s) { seen->push_back(s.m.InstrCount); });
  }
  rig.host.AtWait(last + 1, EscapeNow);
  StartGame(rig.s, Board::Dravella);
  return *seen;
}

TEST(Pause, MidFrameLetsTheFrameFinishThenHoldsTheGame) {
  Rig rig;
  rig.host.AtPump(100, [](Session& s) { SetPaused(s, true); });
  EXPECT_EQ(InstructionsAtWaits(rig, 1, 4), (std::vector<int32_t>{kFrame, kFrame, kFrame, kFrame}));
  EXPECT_EQ(rig.host.refreshes, 1);
  EXPECT_FALSE(rig.s.Paused);  // the game's end lifts it
}

TEST(Pause, AtABoundaryHoldsTheFrameThatHasNotRun) {
  Rig rig;
  rig.host.AtWait(2, [](Session& s) { SetPaused(s, true); });
  EXPECT_EQ(InstructionsAtWaits(rig, 3, 5),
            (std::vector<int32_t>{2 * kFrame, 2 * kFrame, 2 * kFrame}));
}

TEST(Pause, FrameAdvanceRunsExactlyOneFrameAndResumeGoesOn) {
  Rig rig;
  rig.host.AtWait(1, [](Session& s) { SetPaused(s, true); });
  rig.host.AtWait(3, AdvanceFrame);
  rig.host.AtWait(6, [](Session& s) {
    AdvanceFrame(s);
    AdvanceFrame(s);
  });
  rig.host.AtWait(9, [](Session& s) { SetPaused(s, false); });
  const std::vector<int32_t> seen = InstructionsAtWaits(rig, 2, 11);
  // Waits 2, 3: held at frame 1; 4 follows the advanced frame; 7 and 8 follow one
  // frame each; from 10 on the frames run again.
  EXPECT_EQ(seen,
            (std::vector<int32_t>{kFrame, kFrame, 2 * kFrame, 2 * kFrame, 2 * kFrame, 3 * kFrame,
                                  4 * kFrame, 4 * kFrame, 5 * kFrame, 6 * kFrame}));
}

TEST(Pause, EscapeWhilePausedEndsTheGameAsItWouldRunning) {
  Rig rig;
  rig.host.AtWait(1, [](Session& s) { SetPaused(s, true); });
  rig.host.AtWait(4, EscapeNow);
  StartGame(rig.s, Board::Dravella);
  EXPECT_EQ(rig.m.InstrCount, kFrame);
  EXPECT_TRUE(rig.s.Loops.empty());
  EXPECT_FALSE(rig.s.Paused);
}

TEST(Pause, WithNoGameNothingPauses) {
  Rig rig;
  SetPaused(rig.s, true);
  EXPECT_FALSE(rig.s.Paused);
}

TEST(FrameBoundary, WorkAskedMidFrameWaitsForTheFrameEndAndAtABoundaryRunsAtOnce) {
  Rig rig;
  std::vector<int32_t> ranAt;
  const auto work = [&](Session& s) {
    WhenAtFrameBoundary(s, [&](Session& inner) { ranAt.push_back(inner.m.InstrCount); });
  };
  rig.host.AtPump(100, work);  // mid-frame 1
  rig.host.AtWait(2, work);    // frame 3 has begun, nothing of it has run
  rig.host.AtWait(3, EscapeNow);
  StartGame(rig.s, Board::Dravella);
  EXPECT_EQ(ranAt, (std::vector<int32_t>{kFrame, 2 * kFrame}));
}

}  // namespace
}  // namespace brimtock
