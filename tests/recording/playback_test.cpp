// Recorded runs of the demo games played back: every frame as it was, the recorded
// seeds and save file in force, a recording cut short played as far as it was saved,
// and a recording refused when the ROM images differ.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "recording_fixture.h"
#include "services/frame.h"
#include "services/recording.h"
#include "temp_dir.h"

#ifndef BRIMTOCK_DEMO_DIR
#error "BRIMTOCK_DEMO_DIR names the folder of the built demo ROM sets"
#endif

namespace brimtock {
namespace {

using testing::CaptureSink;

using Bytes = std::vector<uint8_t>;

MemoryRomSource DemoRoms(const BoardDescription& board) {
  MemoryRomSource roms;
  for (const RomImage& image : board.roms) {
    std::ifstream in(std::filesystem::path(BRIMTOCK_DEMO_DIR) / image.name, std::ios::binary);
    roms.Add(image.name,
             Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  return roms;
}

// A frame as a digest of what it shows and everything the processor keeps.
uint64_t Digest(const Machine& m) {
  uint64_t h = 0xCBF29CE484222325ull;
  const auto mix = [&h](const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  };
  mix(m.Screen.pixels.data(), m.Screen.pixels.size());
  mix(m.Memory.data(), m.Memory.size());
  const uint8_t regs[] = {
      m.A, m.X, m.Y, m.SP, m.P, static_cast<uint8_t>(m.PC), static_cast<uint8_t>(m.PC >> 8)};
  mix(regs, sizeof regs);
  return h;
}

struct BoardCase {
  const char* name;
  Board game;
  const BoardDescription& description;
  Control start, fire;
};

const BoardCase kBoards[] = {
    {"Dravella", Board::Dravella, kDravella, Control::One, Control::Ctrl},
    {"Quenmoor", Board::Quenmoor, kQuenmoor, Control::Down, Control::Up},
};

RecordedEvent Set(uint32_t frame, Control c, bool down) {
  return {.frame = frame, .kind = RecordedEvent::Control, .control = c, .down = down};
}

// A game started from the title, moved both ways, fired (press and release in one
// frame), reset with a new seed, started again and fired, then Escape.
std::vector<RecordedEvent> Script(const BoardCase& b) {
  return {
      Set(30, b.start, true),
      Set(32, b.start, false),
      Set(60, Control::Left, true),
      Set(100, Control::Left, false),
      Set(110, b.fire, true),
      Set(110, b.fire, false),
      Set(130, Control::Right, true),
      Set(170, Control::Right, false),
      {.frame = 200, .kind = RecordedEvent::Reset, .seed = 0xABCDEF0123456789},
      Set(240, b.start, true),
      Set(241, b.start, false),
      Set(260, b.fire, true),
      Set(262, b.fire, false),
      {.frame = 300, .kind = RecordedEvent::Escape},
  };
}

// The save file's last two bytes are the high score the demos show.
const Bytes kSave = [] {
  Bytes save(49, 0);
  save[47] = 0x12;
  save[48] = 0x34;
  return save;
}();

struct RecordedRun {
  Bytes file;
  std::vector<uint64_t> frames;  // digest of each frame as it ran
};

// Records a run the way the window does: the board started and the run begun, each
// boundary's control changes, Reset and Escape applied and written in order, then
// the frame; it ends at the Escape or after maxFrames frames, finished or not.
RecordedRun RecordRun(const BoardCase& b, const std::vector<RecordedEvent>& script,
                      uint32_t maxFrames = 100000, bool finish = true) {
  auto m = std::make_unique<Machine>();
  MemoryRomSource roms = DemoRoms(b.description);
  MemoryRomSource saves;
  saves.Add(kSaveFile.name, kSave);
  const uint64_t seed = 0x5EED;
  // The board start's own seed is overwritten by the run's before any byte is drawn.
  StartBoard(*m, b.game, LoadGame(b.game, roms), 0xB0A4D);
  BeginRun(*m, saves, seed);

  RecordedRun run;
  CaptureSink sink;
  RecordingWriter w(sink);
  w.Begin({b.description.board, m->RomCrc, seed, kSave});
  std::size_t next = 0;
  uint32_t frame = 0;
  for (;; ++frame) {
    for (; next < script.size() && script[next].frame == frame; ++next) {
      const RecordedEvent& e = script[next];
      switch (e.kind) {
        case RecordedEvent::Control:
          SetControl(*m, e.control, e.down);
          w.Control(frame, e.control, e.down);
          break;
        case RecordedEvent::Reset:
          BeginRun(*m, saves, e.seed);
          w.Reset(frame, e.seed);
          break;
        case RecordedEvent::Escape:
          RequestStop(*m);
          w.Escape(frame);
          break;
      }
    }
    if (frame == maxFrames || !RunFrame(*m)) break;
    run.frames.push_back(Digest(*m));
    m->Screen.Taken();
    w.EndFrame(frame);
  }
  if (finish) w.Finish(frame);
  EXPECT_TRUE(w.ok()) << w.Error();
  run.file = sink.file;
  return run;
}

Recording Read(const Bytes& file) {
  auto result = ReadRecording(file);
  if (auto* problem = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << *problem;
    return {};
  }
  return std::get<Recording>(std::move(result));
}

// The digest of each frame of a playback; frames must come in order from 0.
std::vector<uint64_t> Play(const BoardCase& b, const Recording& r, std::string* problem = nullptr) {
  auto m = std::make_unique<Machine>();
  MemoryRomSource roms = DemoRoms(b.description);
  std::vector<uint64_t> frames;
  const std::string result =
      PlayBack(*m, r, roms, [&frames](const Machine& played, uint32_t frame) {
        EXPECT_EQ(frame, frames.size());
        frames.push_back(Digest(played));
      });
  if (problem) *problem = result;
  EXPECT_TRUE(problem || result.empty()) << result;
  return frames;
}

// The first frame at which two runs differ, or -1.
int FirstDifference(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return at.first == a.end() && at.second == b.end() ? -1 : static_cast<int>(at.first - a.begin());
}

TEST(RecordingPlayback, ReplaysEveryFrameOfTheRecordedRun) {
  for (const BoardCase& b : kBoards) {
    SCOPED_TRACE(b.name);
    const std::vector<RecordedEvent> script = Script(b);
    const RecordedRun run = RecordRun(b, script);
    ASSERT_EQ(run.frames.size(), 300u);
    const Recording r = Read(run.file);
    EXPECT_FALSE(r.cutShort);
    EXPECT_EQ(r.frames, 300u);
    EXPECT_EQ(r.events.All(), script);
    EXPECT_EQ(r.header.saveFile, kSave);

    EXPECT_EQ(FirstDifference(Play(b, r), run.frames), -1);

    // The controls did change the run: without them it parts from the recorded one at
    // the frame after the first press.
    Recording still = r;
    still.events = {};
    for (const RecordedEvent& e : r.events) {
      if (e.kind != RecordedEvent::Control) still.events.push_back(e);
    }
    EXPECT_EQ(FirstDifference(Play(b, still), run.frames), 30);
  }
}

// The demo Dravella draws a random byte for its stars and enemies: a playback follows
// the recorded run only with its seeds, the start's and the Reset's, and loads the
// recorded save file, not one on the disk.
TEST(RecordingPlayback, TheRecordedSeedsAndSaveFileDecideTheRun) {
  const BoardCase& b = kBoards[0];
  const RecordedRun run = RecordRun(b, Script(b));
  const Recording r = Read(run.file);

  Recording otherStart = r;
  otherStart.header.seed ^= 1;
  const int parted = FirstDifference(Play(b, otherStart), run.frames);
  EXPECT_GE(parted, 0);
  EXPECT_LT(parted, 200);

  Recording otherReset = r;
  otherReset.events = {};
  for (RecordedEvent e : r.events) {
    if (e.kind == RecordedEvent::Reset) e.seed ^= 1;
    otherReset.events.push_back(e);
  }
  EXPECT_GE(FirstDifference(Play(b, otherReset), run.frames), 200);

  Recording noSave = r;
  noSave.header.saveFile.clear();
  EXPECT_EQ(FirstDifference(Play(b, noSave), run.frames), 0);
}

// A writer that died after 150 frames saved two whole blocks: the playback gives
// exactly their 120 frames, as they ran, and stops.
TEST(RecordingPlayback, ARecordingCutShortPlaysTheFramesItSaved) {
  for (const BoardCase& b : kBoards) {
    SCOPED_TRACE(b.name);
    const RecordedRun run = RecordRun(b, Script(b), 150, /*finish=*/false);
    const Recording r = Read(run.file);
    EXPECT_TRUE(r.cutShort);
    EXPECT_EQ(r.frames, 120u);
    const std::vector<uint64_t> played = Play(b, r);
    EXPECT_EQ(played, std::vector<uint64_t>(run.frames.begin(), run.frames.begin() + 120));
  }
}

TEST(RecordingPlayback, RefusesOtherRomImagesNamingEach) {
  const BoardCase& b = kBoards[0];
  const Recording r = Read(RecordRun(b, Script(b), 10).file);
  const uint32_t recorded309 = r.header.romCrc[4];
  const uint32_t recorded212 = r.header.romCrc[1];
  const auto hex = [](uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return std::string(text);
  };
  const uint32_t filled = testing::Crc32(Bytes(2048, 0xFF));

  struct Case {
    const char* name;
    std::function<void(MemoryRomSource&)> change;
    std::vector<std::string> named;   // parts of the message
    std::vector<std::string> absent;  // names the message must not hold
  };
  const Case kCases[] = {
      {"one program image",
       [](MemoryRomSource& roms) { roms.Add("136001.309", Bytes(2048, 0xFF)); },
       {"other ROM images", "\"136001.309\": recorded with CRC " + hex(recorded309) +
                                ", this one has CRC " + hex(filled)},
       {"136001.307", "136001.212"}},
      {"two images",
       [](MemoryRomSource& roms) {
         roms.Add("136001.212", Bytes(2048, 0xFF));
         roms.Add("136001.309", Bytes(2048, 0xFF));
       },
       {"\"136001.212\": recorded with CRC " + hex(recorded212),
        "\"136001.309\": recorded with CRC "},
       {"136001.211", "136001.310"}},
      {"an image missing",
       [](MemoryRomSource& roms) {
         roms = MemoryRomSource("the test folder"), roms.Add("136001.211", {1});
       },
       {"Place ROMs", "\"136001.212\" was not found in the test folder."},
       {}},
  };
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    MemoryRomSource roms = DemoRoms(b.description);
    tc.change(roms);
    auto m = std::make_unique<Machine>();
    int framesRun = 0;
    const std::string problem =
        PlayBack(*m, r, roms, [&](const Machine&, uint32_t) { ++framesRun; });
    EXPECT_EQ(framesRun, 0);
    EXPECT_EQ(m->EmuRunning, 0);
    for (const std::string& part : tc.named)
      EXPECT_NE(problem.find(part), std::string::npos) << problem;
    for (const std::string& name : tc.absent)
      EXPECT_EQ(problem.find(name), std::string::npos) << problem;
  }

  // A recording of the other board, checked against this one's start.
  auto m = std::make_unique<Machine>();
  MemoryRomSource quenmoor = DemoRoms(kQuenmoor);
  StartBoard(*m, Board::Quenmoor, LoadGame(Board::Quenmoor, quenmoor), 0);
  EXPECT_EQ(CheckRoms(r, *m), "it was recorded on Dravella, but Quenmoor was started");
  MemoryRomSource dravella = DemoRoms(kDravella);
  StartBoard(*m, Board::Dravella, LoadGame(Board::Dravella, dravella), 0);
  EXPECT_EQ(CheckRoms(r, *m), "");
}

}  // namespace
}  // namespace brimtock
