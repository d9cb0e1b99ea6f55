// Recording and playing back the window's run loop: controls and a Reset made between
// two instructions are applied, and written, at the next frame boundary, and the
// playback runs exactly the recorded frames, then pauses.

#include "shell/tape.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "machine.h"
#include "scripted_host.h"
#include "shell/recording.h"
#include "shell/session.h"

namespace brimtock {
namespace {

using testing::ScriptedHost;

class BytesSink : public RecordingSink {
 public:
  explicit BytesSink(std::vector<uint8_t>& out) : out_(out) {}
  std::string Write(std::span<const uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return {};
  }

 private:
  std::vector<uint8_t>& out_;
};

// A frame's picture and memory, in one number.
uint32_t Digest(const Machine& m) {
  uLong crc = crc32(0L, m.Screen.pixels.data(), static_cast<uInt>(m.Screen.pixels.size()));
  return static_cast<uint32_t>(crc32(crc, m.Memory.data(), static_cast<uInt>(m.Memory.size())));
}

// The window's wiring of a tape into the run loop, with each frame's digest kept.
struct TapedRun {
  Machine m;
  ScriptedHost host{m};
  Tape tape{host.session};
  std::vector<uint32_t> frames;

  TapedRun() {
    host.executableDirectory = BRIMTOCK_DEMO_DIR;
    SetFullSpeed(host.session, true);
    FrameHooks& hooks = host.session.Hooks;
    hooks.before = [this](Session&) { tape.BeforeFrame(); };
    hooks.after = [this](Session& s) {
      tape.AfterFrame();
      frames.push_back(Digest(s.m));
    };
    hooks.loopEnded = [this](Session&) { tape.LoopEnded(); };
  }
};

TEST(Tape, APlaybackRunsTheRecordedFramesThenPauses) {
  for (const Game game : {Game::Dravella, Game::Quenmoor}) {
    SCOPED_TRACE(game == Game::Dravella ? "dravella" : "quenmoor");
    const int64_t frame = DescriptionOf(game).instructionsPerFrame;
    std::vector<uint8_t> file;
    TapedRun recorded;
    // Mid-frame, as the window's event pump sees them.
    recorded.host.AtPump(20 * frame + 7,
                         [&](Session&) { recorded.tape.SetControl(Control::One, true); });
    recorded.host.AtPump(22 * frame + 300,
                         [&](Session&) { recorded.tape.SetControl(Control::One, false); });
    recorded.host.AtPump(40 * frame + 11,
                         [&](Session&) { recorded.tape.SetControl(Control::Right, true); });
    recorded.host.AtPump(90 * frame + 5, [&](Session&) { recorded.tape.Reset(); });
    recorded.host.AtPump(100 * frame + 3,
                         [&](Session&) { recorded.tape.SetControl(Control::Right, false); });
    recorded.host.AtPump(150 * frame + 9, testing::EscapeNow);
    recorded.tape.Record(game, std::make_unique<BytesSink>(file), 1234);
    EXPECT_FALSE(recorded.tape.Recording());  // Escape ended it with the game

    auto read = ReadRecording(file);
    ASSERT_TRUE(std::holds_alternative<Recording>(read)) << std::get<std::string>(read);
    const Recording& r = std::get<Recording>(read);
    EXPECT_FALSE(r.cutShort);
    EXPECT_EQ(r.header.seed, 1234u);
    EXPECT_EQ(r.frames, recorded.frames.size());
    // Each event at the boundary after the frame it arrived in; the Reset with a seed.
    std::vector<std::pair<uint32_t, RecordedEvent::Kind>> events;
    for (const RecordedEvent& e : r.events) events.emplace_back(e.frame, e.kind);
    EXPECT_EQ(events, (std::vector<std::pair<uint32_t, RecordedEvent::Kind>>{
                          {21, RecordedEvent::Control},
                          {23, RecordedEvent::Control},
                          {41, RecordedEvent::Control},
                          {91, RecordedEvent::Reset},
                          {101, RecordedEvent::Control},
                          // The loop the Reset left behind finishes its begun frame.
                          {152, RecordedEvent::Escape},
                      }));

    TapedRun played;
    // Unpaced, the first wait is the pause at the end of the recording.
    bool pausedAtEnd = false;
    std::vector<uint32_t> atPause;
    played.host.AtWait(1, [&](Session& s) {
      pausedAtEnd = s.Paused;
      atPause = played.frames;
      testing::EscapeNow(s);
    });
    EXPECT_EQ(played.tape.Play(r), "");
    EXPECT_TRUE(pausedAtEnd);
    ASSERT_EQ(atPause.size(), recorded.frames.size());
    for (std::size_t i = 0; i < atPause.size(); ++i) {
      ASSERT_EQ(atPause[i], recorded.frames[i]) << "frame " << i;
    }
  }
}

TEST(Tape, APlaybackOfOtherRomImagesIsRefusedAndRunsNothing) {
  std::vector<uint8_t> file;
  TapedRun recorded;
  recorded.host.AtPump(5 * 1024, testing::EscapeNow);
  recorded.tape.Record(Game::Dravella, std::make_unique<BytesSink>(file), 1);
  auto read = ReadRecording(file);
  ASSERT_TRUE(std::holds_alternative<Recording>(read));
  Recording r = std::get<Recording>(read);
  r.header.romCrc[2] ^= 1;
  TapedRun played;
  EXPECT_NE(played.tape.Play(r), "");
  EXPECT_TRUE(played.frames.empty());
  EXPECT_EQ(played.m.CurrentBoard, Board::None);
}

}  // namespace
}  // namespace brimtock
