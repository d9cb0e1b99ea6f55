// Recording and playing back the window's run loop: controls and a Reset made between
// two instructions are applied, and written, at the next frame boundary, and the
// playback runs exactly the recorded frames, then pauses.

#include "services/tape.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "machine.h"
#include "recording_fixture.h"
#include "scripted_host.h"
#include "services/recording.h"
#include "services/session.h"
#include "temp_dir.h"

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

// Everything a frame boundary leaves that the next frames depend on or show.
struct Boundary {
  uint32_t picture = 0, memory = 0, frameBuffer = 0;
  std::vector<int64_t> processor;  // registers, counters, the generator, the latches

  explicit Boundary(const Machine& m)
      : picture(crc32(0L, m.Screen.pixels.data(), static_cast<uInt>(m.Screen.pixels.size()))),
        memory(crc32(0L, m.Memory.data(), static_cast<uInt>(m.Memory.size()))),
        frameBuffer(
            crc32(0L, m.FrameBuffer.cells.data(), static_cast<uInt>(m.FrameBuffer.cells.size()))),
        processor{m.A,
                  m.X,
                  m.Y,
                  m.SP,
                  m.P,
                  m.PC,
                  m.CycleCount,
                  m.InstrCount,
                  m.DrawPlane,
                  static_cast<int64_t>(m.Rng.State()),
                  m.KeysHeld,
                  m.KeyCtrl + 2 * m.KeyLeft + 4 * m.KeyUp + 8 * m.KeyRight + 16 * m.KeyDown +
                      32 * m.Key1 + 64 * m.Key3} {}
};

// The window's wiring of a tape into the run loop, with the digest of each frame the
// tape was at work in kept, and the machine where a recording ended.
struct TapedRun {
  Machine m;
  ScriptedHost host{m};
  Tape tape{host.session};
  std::vector<uint32_t> frames;
  std::optional<Boundary> recordingEnd;

  TapedRun() {
    host.executableDirectory = BRIMTOCK_DEMO_DIR;
    SetFullSpeed(host.session, true);
    FrameHooks& hooks = host.session.Hooks;
    hooks.before = [this](Session&) { tape.BeforeFrame(); };
    hooks.after = [this](Session& s) {
      if (tape.AfterFrame()) frames.push_back(Digest(s.m));
    };
    hooks.loopEnded = [this](Session& s) {
      const bool recording = tape.Recording();
      tape.LoopEnded();
      if (recording && !tape.Recording()) recordingEnd.emplace(s.m);
    };
  }
};

Recording Read(const std::vector<uint8_t>& file) {
  auto read = ReadRecording(file);
  if (auto* why = std::get_if<std::string>(&read)) ADD_FAILURE() << *why;
  return std::holds_alternative<Recording>(read) ? std::get<Recording>(read) : Recording{};
}

TEST(Tape, APlaybackRunsTheRecordedFramesThenPauses) {
  for (const Board game : {Board::Dravella, Board::Quenmoor}) {
    SCOPED_TRACE(game == Board::Dravella ? "dravella" : "quenmoor");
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
    EXPECT_EQ(played.tape.Play(r, "run.brimrec"), "");
    EXPECT_TRUE(pausedAtEnd);
    ASSERT_EQ(atPause.size(), recorded.frames.size());
    for (std::size_t i = 0; i < atPause.size(); ++i) {
      ASSERT_EQ(atPause[i], recorded.frames[i]) << "frame " << i;
    }
  }
}

// The window passes a press on from the key handler and from the pads' merge, and again
// with each repeat of the key; a release may come for a control not held. The file
// holds each change of a control once, at the boundary after the frame it came in.
TEST(Tape, ARecordingHoldsEachChangeOfAControlOnce) {
  constexpr int64_t kFrame = 1024;  // Dravella's instructions per frame
  struct Change {
    int64_t at;  // instructions from the start
    Control control;
    bool down;
    bool written;  // at the boundary after its frame
  };
  const Change changes[] = {
      {5 * kFrame + 7, Control::Left, true, true},
      {5 * kFrame + 7, Control::Left, true, false},  // the same press again
      {8 * kFrame + 1, Control::Left, true, false},  // a repeat while held
      {10 * kFrame + 3, Control::Left, false, true},
      {10 * kFrame + 4, Control::Left, false, false},  // the same release again
      {12 * kFrame + 2, Control::Ctrl, true, true},    // a tap within one frame
      {12 * kFrame + 2, Control::Ctrl, true, false},
      {12 * kFrame + 5, Control::Ctrl, false, true},
      {14 * kFrame + 9, Control::Up, false, false},  // never pressed
  };
  std::vector<uint8_t> file;
  TapedRun recorded;
  for (const Change& c : changes) {
    recorded.host.AtPump(c.at,
                         [&recorded, c](Session&) { recorded.tape.SetControl(c.control, c.down); });
  }
  recorded.host.AtPump(20 * kFrame, testing::EscapeNow);
  recorded.tape.Record(Board::Dravella, std::make_unique<BytesSink>(file), 7);

  auto read = ReadRecording(file);
  ASSERT_TRUE(std::holds_alternative<Recording>(read)) << std::get<std::string>(read);
  std::vector<RecordedEvent> controls;
  for (const RecordedEvent& e : std::get<Recording>(read).events) {
    if (e.kind == RecordedEvent::Control) controls.push_back(e);
  }
  std::vector<RecordedEvent> expected;
  for (const Change& c : changes) {
    if (!c.written) continue;
    RecordedEvent e;
    e.frame = static_cast<uint32_t>(c.at / kFrame + 1);
    e.control = c.control;
    e.down = c.down;
    expected.push_back(e);
  }
  EXPECT_EQ(controls, expected);
}

// A playback refused says so once, naming the recording's file and what stands in the
// way; nothing runs.
TEST(Tape, APlaybackThatCannotStartIsRefusedNamingTheFileAndRunsNothing) {
  std::vector<uint8_t> file;
  TapedRun recorded;
  recorded.host.AtPump(5 * 1024, testing::EscapeNow);
  recorded.tape.Record(Board::Dravella, std::make_unique<BytesSink>(file), 1);
  const Recording r = Read(file);
  char crc[2][9];
  std::snprintf(crc[0], sizeof crc[0], "%08X", static_cast<unsigned>(r.header.romCrc[2] ^ 1));
  std::snprintf(crc[1], sizeof crc[1], "%08X", static_cast<unsigned>(r.header.romCrc[2]));
  const testing::TempDir empty;
  struct Case {
    const char* what;
    bool otherImages;  // else no ROM files at all
    std::string message;
  } cases[] = {
      {"other ROM images", true,
       std::string("\"run.brimrec\" cannot be played: it was made with other ROM images than "
                   "these:\n\"136001.307\": recorded with CRC ") +
           crc[0] + ", this one has CRC " + crc[1] + "."},
      {"no ROM files", false,
       "\"run.brimrec\" cannot be played: the ROM files of Dravella it was recorded on could "
       "not all be loaded.\n\n\"136001.211\" was not found in "},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    Recording played = r;
    TapedRun run;
    if (tc.otherImages) {
      played.header.romCrc[2] ^= 1;
    } else {
      run.host.executableDirectory = empty.path();
    }
    const std::string message = run.tape.Play(played, "run.brimrec");
    EXPECT_EQ(message.substr(0, tc.message.size()), tc.message);
    EXPECT_EQ(message.find(".."), std::string::npos) << message;
    EXPECT_EQ(message.find("Place ROMs"), std::string::npos) << message;
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ(run.m.CurrentBoard, Board::None);
  }
}

// A write that fails stops the recording with one message: the file, how far it came,
// the system's reason, and what is kept.
TEST(Tape, ARecordingThatCannotBeWrittenSaysWhichFileAndWhy) {
  class FullDisk : public testing::CaptureSink {
   public:
    using CaptureSink::CaptureSink;
    std::string Name() const override { return "run.brimrec"; }
  };
  const struct {
    int failAt;  // the piece that fails: the header, then a block a second, then the end
    const char* message;
  } cases[] = {
      {0, "Nothing could be recorded into \"run.brimrec\": the disk is full."},
      {2,
       "The recording into \"run.brimrec\" stopped after 1 second: the disk is full. What was "
       "recorded until then can be played."},
      {3,
       "The recording into \"run.brimrec\" stopped after 2 seconds: the disk is full. What was "
       "recorded until then can be played."},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.failAt);
    TapedRun recorded;
    recorded.host.AtPump(150 * 1024 + 3, testing::EscapeNow);
    recorded.tape.Record(Board::Dravella, std::make_unique<FullDisk>(tc.failAt), 1);
    EXPECT_FALSE(recorded.tape.Recording());
    EXPECT_EQ(recorded.tape.TakeError(), tc.message);
    EXPECT_EQ(recorded.tape.TakeError(), "");  // once
  }
}

// Record Input... chosen while a game runs starts the recorded run in the middle of a
// frame of a machine that has run for a while (and, from the other board, on another
// board's leftovers). Played back as --playback plays it, on a machine fresh from the
// program's start, or from the menu while a game runs, every frame and the machine at
// the end are those of the recorded run.
TEST(Tape, ARecordingStartedWhileAGameRunsPlaysBackExactly) {
  struct Case {
    const char* what;
    Board running, recorded;
    std::optional<Board> playedWhile;  // else played as the program's first game
  } cases[] = {
      {"Dravella from Dravella", Board::Dravella, Board::Dravella, {}},
      {"Quenmoor from Quenmoor", Board::Quenmoor, Board::Quenmoor, {}},
      {"Quenmoor from Dravella", Board::Dravella, Board::Quenmoor, {}},
      {"Dravella from Quenmoor", Board::Quenmoor, Board::Dravella, {}},
      {"played while Dravella runs", Board::Quenmoor, Board::Quenmoor, Board::Dravella},
      {"played while Quenmoor runs", Board::Dravella, Board::Dravella, Board::Quenmoor},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    const int64_t frame = DescriptionOf(tc.running).instructionsPerFrame;
    const int64_t start = 123 * frame + 77;  // two seconds in, mid-frame
    const int64_t next = DescriptionOf(tc.recorded).instructionsPerFrame;
    std::vector<uint8_t> file;
    TapedRun recorded;
    recorded.host.AtPump(start, [&](Session&) {
      // As the menu does: the seed from the clock.
      recorded.tape.Record(tc.recorded, std::make_unique<BytesSink>(file), std::nullopt);
    });
    recorded.host.AtPump(start + 40 * next + 9,
                         [&](Session&) { recorded.tape.SetControl(Control::One, true); });
    recorded.host.AtPump(start + 43 * next + 1,
                         [&](Session&) { recorded.tape.SetControl(Control::One, false); });
    recorded.host.AtPump(start + 240 * next + 500, testing::EscapeNow);
    StartGame(recorded.host.session, tc.running);
    ASSERT_TRUE(recorded.recordingEnd.has_value());
    const Recording r = Read(file);
    ASSERT_EQ(r.frames, recorded.frames.size());
    ASSERT_GT(r.frames, 200u);

    TapedRun played;
    std::optional<Boundary> atPause;
    std::vector<uint32_t> framesAtPause;
    played.host.AtWait(1, [&](Session& s) {
      atPause.emplace(s.m);
      framesAtPause = played.frames;
      testing::EscapeNow(s);
    });
    if (tc.playedWhile) {
      std::string refused = "not played";
      played.host.AtPump(77 * frame + 5,
                         [&](Session&) { refused = played.tape.Play(r, "run.brimrec"); });
      StartGame(played.host.session, *tc.playedWhile);
      EXPECT_EQ(refused, "");
    } else {
      EXPECT_EQ(played.tape.Play(r, "run.brimrec"), "");
    }
    ASSERT_TRUE(atPause.has_value());
    EXPECT_EQ(atPause->picture, recorded.recordingEnd->picture);
    EXPECT_EQ(atPause->memory, recorded.recordingEnd->memory);
    EXPECT_EQ(atPause->frameBuffer, recorded.recordingEnd->frameBuffer);
    EXPECT_EQ(atPause->processor, recorded.recordingEnd->processor);
    ASSERT_EQ(framesAtPause.size(), recorded.frames.size());
    for (std::size_t i = 0; i < framesAtPause.size(); ++i) {
      ASSERT_EQ(framesAtPause[i], recorded.frames[i]) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace brimtock
