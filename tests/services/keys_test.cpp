// Keys as the running game sees them: taps, held keys and releases.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "boards/bus.h"
#include "boards/controls.h"
#include "rig.h"

namespace brimtock {
namespace {

using testing::Action;
using testing::Press;
using testing::Release;
using testing::Rig;
using testing::StartDravellaNow;
using testing::Tap;

// Plays key events into a Dravella game at chosen pump counts and compares what the joystick port
// reads at other counts. Each case gets its own Rig, so no held key carries over. The whole script
// is laid down before StartGame, which returns once Escape has ended the game.
struct KeyCase {
  const char* what;
  std::vector<std::pair<int64_t, Action>> events;  // at pump counts; Dravella frames are 1024 pumps
  std::vector<std::pair<int64_t, uint8_t>> reads;  // the joystick port 0x0C03 read at pump counts
};

// A pressed key reads as a clear bit: Left clears 0x40, and Right clears 0x80 besides, giving
// 0x3F.
constexpr uint8_t kNone = 0xFF, kLeft = 0xBF, kLeftAndRight = 0x3F;

// Reads sit on both sides of a frame's end: a release at 3100 falls in pumps 3073 to 4096, so 4096
// still reads Left and 4097 does not.
const KeyCase kKeyCases[] = {
    {"a tap is seen for the rest of its frame only",
     {{100, Tap(Control::Left)}},
     {{101, kLeft}, {1024, kLeft}, {1025, kNone}}},
    {"a held key reads pressed in every frame until the end of the frame it is released in",
     {{100, Press(Control::Left)}, {3100, Release(Control::Left)}},
     {{1025, kLeft}, {3000, kLeft}, {3101, kLeft}, {4096, kLeft}, {4097, kNone}}},
    {"releasing one key leaves another held",
     {{100, Press(Control::Left)}, {200, Press(Control::Right)}, {300, Release(Control::Right)}},
     {{301, kLeftAndRight}, {1025, kLeft}}},
    {"a board start releases every key",
     {{100, Press(Control::Left)}, {200, StartDravellaNow}},
     {{201, kNone}, {1300, kNone}}},
    {"a key pressed again after a board start counts again",
     {{100, Press(Control::Left)}, {200, StartDravellaNow}, {300, Press(Control::Left)}},
     {{301, kLeft}, {1300, kLeft}}},
};

TEST(Keys, LatchesFollowTapsAndHeldKeys) {
  for (const KeyCase& tc : kKeyCases) {
    SCOPED_TRACE(tc.what);
    Rig rig;
    int64_t last = 0;
    for (const auto& [pump, action] : tc.events) rig.host.AtPump(pump, action);
    std::vector<std::pair<int64_t, uint8_t>> seen;
    for (const auto& read : tc.reads) {
      const int64_t pump = read.first;
      // The count is captured by value because the action runs after this loop is over. Results
      // arrive in pump order, so a case must list its reads in ascending order.
      rig.host.AtPump(pump, [&seen, pump](Session& s) {
        seen.push_back({pump, ReadByte(s.m, 0x0C03)});
      });
      last = std::max(last, pump);
    }
    // Escape waits for the latest read; one that never ran would leave seen short and fail the
    // comparison.
    rig.host.AtPump(last, testing::EscapeNow);
    StartGame(rig.s, Board::Dravella);
    EXPECT_EQ(seen, tc.reads);
  }
}

}  // namespace
}  // namespace brimtock
