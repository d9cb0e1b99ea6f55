// The recording file: the writer's bytes, the reader's verdict on every damaged form,
// what a crash leaves, and a writer whose writes fail.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "recording_fixture.h"
#include "services/native_file_system.h"
#include "services/recording.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::BlockBytes;
using testing::CaptureSink;
using testing::HeaderBytes;
using testing::PutLe;

using Bytes = std::vector<uint8_t>;

constexpr std::array<uint32_t, 6> kCrc = {0x11111111, 0x22222222, 0x33333333,
                                          0x44444444, 0x55555555, 0xDEADBEEF};
constexpr uint64_t kSeed = 0x1122334455667788;
constexpr uint64_t kResetSeed = 0x0102030405060708;
const Bytes kSave = {7, 8, 9};

const RecordingHeader kHeader{Board::Dravella, kCrc, kSeed, kSave};

// The reference run: 130 frames; Left pressed and let go before frame 5, a Reset before
// frame 15, Ctrl down before 63 and up before 120, Escape where the run ends.
const std::vector<RecordedEvent> kEvents = {
    {.frame = 5, .kind = RecordedEvent::Control, .control = Control::Left, .down = true},
    {.frame = 5, .kind = RecordedEvent::Control, .control = Control::Left, .down = false},
    {.frame = 15, .kind = RecordedEvent::Reset, .seed = kResetSeed},
    {.frame = 63, .kind = RecordedEvent::Control, .control = Control::Ctrl, .down = true},
    {.frame = 120, .kind = RecordedEvent::Control, .control = Control::Ctrl, .down = false},
    {.frame = 130, .kind = RecordedEvent::Escape},
};
constexpr uint32_t kFrames = 130;

// Records kEvents the way a frontend does: each boundary's events, then the frame.
// Stops after `frames` frames without finishing when finish is false.
void Record(RecordingWriter& w, uint32_t frames = kFrames, bool finish = true) {
  w.Begin(kHeader);
  std::size_t next = 0;
  for (uint32_t frame = 0;; ++frame) {
    for (; next < kEvents.size() && kEvents[next].frame == frame; ++next) {
      const RecordedEvent& e = kEvents[next];
      switch (e.kind) {
        case RecordedEvent::Control: w.Control(frame, e.control, e.down); break;
        case RecordedEvent::Reset: w.Reset(frame, e.seed); break;
        case RecordedEvent::Escape: w.Escape(frame); break;
      }
    }
    if (frame == frames) break;
    w.EndFrame(frame);
  }
  if (finish) w.Finish(frames);
}

// The same file by hand.
Bytes Seed(uint64_t seed) {
  Bytes out;
  PutLe(out, seed, 8);
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const Bytes kPayload1 = Cat({{5, 0x11, 0, 0x01, 10, 0x20}, Seed(kResetSeed)});
const Bytes kPayload2 = {3, 0x10};
const Bytes kPayloadEnd = {0, 0x00, 10, 0x30};
Bytes Header() { return HeaderBytes(1, kCrc, kSeed, kSave); }
Bytes Block1() { return BlockBytes('F', 0, 60, kPayload1); }
Bytes Block2(const Bytes& payload = kPayload2) { return BlockBytes('F', 60, 120, payload); }
Bytes End(const Bytes& payload = kPayloadEnd) { return BlockBytes('E', 120, 130, payload); }
Bytes Reference() { return Cat({Header(), Block1(), Block2(), End()}); }

Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}
Bytes Flip(Bytes b, std::size_t at) {
  b[at] ^= 0x40;
  return b;
}

const Recording* Accepted(const std::variant<Recording, std::string>& result) {
  return std::get_if<Recording>(&result);
}

TEST(RecordingFile, WriterLaysOutTheDocumentedBytesAndTheReaderGivesTheRunBack) {
  CaptureSink sink;
  RecordingWriter w(sink);
  Record(w);
  ASSERT_TRUE(w.ok()) << w.Error();
  EXPECT_EQ(sink.file, Reference());

  const auto result = ReadRecording(sink.file);
  const Recording* r = Accepted(result);
  ASSERT_NE(r, nullptr) << std::get<std::string>(result);
  EXPECT_EQ(r->header, kHeader);
  EXPECT_EQ(r->events.All(), kEvents);
  EXPECT_EQ(r->frames, kFrames);
  EXPECT_FALSE(r->cutShort);
}

// Header 48 bytes with no save file; 21 bytes for each second with nothing in it.
TEST(RecordingFile, FramesWithoutEventsCostOnlyTheBlocks) {
  CaptureSink sink;
  RecordingWriter w(sink);
  w.Begin({Board::Quenmoor, kCrc, 1, {}});
  for (uint32_t frame = 0; frame < 600; ++frame) w.EndFrame(frame);
  w.Control(600, Control::Up, true);
  ASSERT_TRUE(w.Finish(600)) << w.Error();
  EXPECT_EQ(sink.file.size(), 48u + 10 * 21 + (21 + 2));
  const auto result = ReadRecording(sink.file);
  const Recording* r = Accepted(result);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->frames, 600u);
  ASSERT_EQ(r->events.size(), 1u);
  EXPECT_EQ(r->events.begin()->frame, 600u);
}

// A recording read to be played holds its events in no more memory than its file takes:
// about two bytes an event, as the file holds them, however densely or sparsely they
// come (a step from one event to the next can be longer than the file's, which counts
// from its block's start, but each block in between costs the file 21 bytes).
TEST(RecordingFile, ReadEventsTakeNoMoreMemoryThanTheFile) {
  struct Case {
    const char* what;
    uint32_t frames;
    uint32_t every;  // frames from one frame with events to the next
    int perFrame;    // events at each of them
    bool resets;     // Resets with their seeds instead of control changes
  };
  const Case cases[] = {
      {"forty changes of a control in every frame", 6000, 1, 40, false},
      {"one change every ten blocks", 600000, 599, 1, false},
      {"Resets in every frame", 6000, 1, 10, true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    CaptureSink sink;
    RecordingWriter w(sink);
    w.Begin(kHeader);
    std::vector<RecordedEvent> written;
    for (uint32_t frame = 0; frame < tc.frames; ++frame) {
      for (int i = 0; frame % tc.every == 0 && i < tc.perFrame; ++i) {
        if (tc.resets) {
          const uint64_t seed = kSeed + i;
          w.Reset(frame, seed);
          written.push_back({.frame = frame, .kind = RecordedEvent::Reset, .seed = seed});
        } else {
          w.Control(frame, Control::Left, i % 2 == 0);
          written.push_back({.frame = frame, .control = Control::Left, .down = i % 2 == 0});
        }
      }
      w.EndFrame(frame);
    }
    ASSERT_TRUE(w.Finish(tc.frames)) << w.Error();
    const auto result = ReadRecording(sink.file);
    const Recording* r = Accepted(result);
    ASSERT_NE(r, nullptr) << std::get<std::string>(result);
    EXPECT_EQ(r->events.size(), written.size());
    EXPECT_LE(r->events.Bytes(), sink.file.size());
    EXPECT_EQ(r->events.All(), written);
  }
}

// Each piece is one call to the sink, which a file sink flushes and syncs: the header,
// then a block per 60 frames, then the end block.
TEST(RecordingFile, WriterHandsOverABlockEverySixtyFrames) {
  CaptureSink sink;
  RecordingWriter w(sink);
  Record(w, kFrames, /*finish=*/false);
  ASSERT_EQ(sink.pieces.size(), 3u);
  EXPECT_EQ(sink.pieces[1], Block1());
  EXPECT_EQ(sink.pieces[2], Block2());
  w.Finish(kFrames);
  ASSERT_EQ(sink.pieces.size(), 4u);
  EXPECT_EQ(sink.pieces[3], End());
}

struct ReadCase {
  const char* name;
  Bytes file;
  const char* refusal;  // part of the reason; nullptr when the file is played
  uint32_t frames = 0;  // when played: its frames and events, always cut short here
  std::size_t events = 0;
};

TEST(RecordingFile, ReaderRefusesDamageAndPlaysTheWholeBlocksBeforeATear) {
  const std::size_t header = Header().size();
  const std::size_t toBlock2 = header + Block1().size();
  const std::size_t toEnd = toBlock2 + Block2().size();
  const char* kCutHeader = "ends inside its header";
  const char* kNotOurs = "not a Brimtock recording";
  const ReadCase kCases[] = {
      {"empty file", {}, kCutHeader},
      {"cut in the magic", Cut(Reference(), 4), kCutHeader},
      {"cut before the version", Cut(Reference(), 8), kCutHeader},
      {"cut before the board", Cut(Reference(), 10), kCutHeader},
      {"cut before the save length", Cut(Reference(), 11), kCutHeader},
      {"cut in the ROM CRCs", Cut(Reference(), 20), kCutHeader},
      {"cut before the seed", Cut(Reference(), 36), kCutHeader},
      {"cut in the save file", Cut(Reference(), 45), kCutHeader},
      {"cut in the header's CRC", Cut(Reference(), header - 1), kCutHeader},
      {"wrong magic", Flip(Reference(), 3), kNotOurs},
      {"other file, shorter than the magic", {'B', 'R', 'X'}, kNotOurs},
      {"newer version", HeaderBytes(1, kCrc, kSeed, kSave, 2), "format version 2,"},
      {"version 0", HeaderBytes(1, kCrc, kSeed, kSave, 0), "format version 0,"},
      {"board 0", HeaderBytes(0, kCrc, kSeed, kSave), "unknown board (number 0)"},
      {"board 3", HeaderBytes(3, kCrc, kSeed, kSave), "unknown board (number 3)"},
      {"save file too long", HeaderBytes(1, kCrc, kSeed, Bytes(50, 1)), "save file of 50 bytes"},
      {"header byte changed", Flip(Reference(), 40), "header is damaged (its checksum"},
      {"header CRC changed", Flip(Reference(), header - 2), "header is damaged (its checksum"},
      {"block payload changed", Flip(Reference(), toBlock2 + 17),
       "block 2 (from frame 60) does not match its checksum"},
      {"block CRC changed", Flip(Reference(), toEnd - 1),
       "block 2 (from frame 60) does not match its checksum"},
      {"block length changed", Flip(Reference(), toBlock2 + 9),
       "block 2 (from frame 60) has a header whose checksum"},
      {"block header CRC changed", Flip(Reference(), toBlock2 + 14),
       "block 2 (from frame 60) has a header whose checksum"},
      {"unknown block kind", Cat({Header(), Block1(), BlockBytes('X', 60, 120, kPayload2)}),
       "unknown kind (0x58)"},
      {"unknown block kind, torn", Cat({Header(), Block1(), {'X', 60}}), "unknown kind (0x58)"},
      {"unknown event kind", Cat({Header(), Block1(), Block2({3, 0x40}), End()}),
       "unknown event (code 0x40)"},
      {"Reset code with a control", Cat({Header(), Block1(), Block2({3, 0x21}), End()}),
       "unknown event (code 0x21)"},
      {"Escape code with a control", Cat({Header(), Block1(), Block2(), End({10, 0x33})}),
       "unknown event (code 0x33)"},
      {"control out of range", Cat({Header(), Block1(), Block2({3, 0x17}), End()}),
       "control 7 (there are 7"},
      {"block starts before the last ended",
       Cat({Header(), Block1(), BlockBytes('F', 50, 120, kPayload2), End()}),
       "block 2 (from frame 60) starts at frame 50"},
      {"block starts after the last ended",
       Cat({Header(), Block1(), BlockBytes('F', 70, 120, kPayload2), End()}), "starts at frame 70"},
      {"block ends before it starts", Cat({Header(), Block1(), BlockBytes('F', 60, 59, {})}),
       "ends at frame 59, before it starts"},
      {"first block not from frame 0", Cat({Header(), BlockBytes('F', 1, 60, {})}),
       "block 1 (from frame 0) starts at frame 1"},
      {"event past its block", Cat({Header(), Block1(), Block2({61, 0x10}), End()}),
       "event at frame 121 lies past the block's end at frame 120"},
      {"frame step past 32 bits",
       Cat({Header(), Block1(), Block2({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x10}), End()}),
       "lies past the block's end"},
      {"frame step of six bytes",
       Cat({Header(), Block1(), Block2({0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x10}), End()}),
       "longer than five bytes"},
      {"frame step without its event", Cat({Header(), Block1(), Block2({3}), End()}),
       "runs past the block's end"},
      {"Reset without its whole seed", Cat({Header(), Block1(), Block2({3, 0x20, 1, 2, 3}), End()}),
       "runs past the block's end"},
      {"Escape before the end block", Cat({Header(), Block1(), Block2({60, 0x30}), End()}),
       "Escape before the recording's end"},
      {"Escape before the last frame", Cat({Header(), Block1(), Block2(), End({0, 0x00, 5, 0x30})}),
       "Escape at frame 125, but the recording ends at frame 130"},
      {"event after the Escape",
       Cat({Header(), Block1(), Block2(), End({0, 0x00, 10, 0x30, 0, 0x01})}),
       "follows the Escape"},
      {"bytes after the end block", Cat({Reference(), {0}}), "bytes follow its end"},
      {"two end blocks", Cat({Reference(), BlockBytes('E', 130, 130, {})}), "bytes follow its end"},
      // What a writer that died leaves: the whole blocks play, cut short.
      {"header only", Header(), nullptr, 0, 0},
      {"no end block", Cut(Reference(), toEnd), nullptr, 120, 4},
      {"end block torn after its kind", Cut(Reference(), toEnd + 1), nullptr, 120, 4},
      {"end block torn in its header", Cut(Reference(), toEnd + 16), nullptr, 120, 4},
      {"end block torn after its header", Cut(Reference(), toEnd + 17), nullptr, 120, 4},
      {"end block torn in its CRC", Cut(Reference(), Reference().size() - 1), nullptr, 120, 4},
      {"block 2 torn in its payload", Cut(Reference(), toBlock2 + 18), nullptr, 60, 3},
  };
  for (const ReadCase& tc : kCases) {
    SCOPED_TRACE(tc.name);
    const auto result = ReadRecording(tc.file);
    if (tc.refusal) {
      ASSERT_TRUE(std::holds_alternative<std::string>(result));
      const std::string& why = std::get<std::string>(result);
      EXPECT_NE(why.find(tc.refusal), std::string::npos) << why;
      // The end of the sentence that names the file, said once.
      const std::string message = CannotPlay("run.brimrec", why);
      EXPECT_EQ(message.find("\"run.brimrec\" cannot be played: it"), 0u) << message;
      EXPECT_EQ(message.find(".."), std::string::npos) << message;
      EXPECT_EQ(message.find("recording"), message.rfind("recording")) << message;
      continue;
    }
    const Recording* r = Accepted(result);
    ASSERT_NE(r, nullptr) << std::get<std::string>(result);
    EXPECT_TRUE(r->cutShort);
    EXPECT_EQ(r->header, kHeader);
    EXPECT_EQ(r->frames, tc.frames);
    EXPECT_EQ(r->events.All(),
              std::vector<RecordedEvent>(kEvents.begin(), kEvents.begin() + tc.events));
  }
}

// The first failed write stops the writer: nothing more goes to the sink, and what
// went before reads as a recording cut short (or, with no header, as none).
TEST(RecordingFile, WriterStopsAtTheFirstFailedWrite) {
  struct Case {
    int failAt;           // piece that fails: 0 the header, 1 and 2 the blocks, 3 the end
    const char* refusal;  // the reader's verdict on what was kept, or
    uint32_t framesKept;  // the frames it plays
  };
  const Case kCases[] = {
      {0, "ends inside its header", 0},
      {1, nullptr, 0},
      {2, nullptr, 60},
      {3, nullptr, 120},
  };
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.failAt);
    CaptureSink sink(tc.failAt);
    RecordingWriter w(sink);
    Record(w);
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.Error(), "the disk is full");  // the sink's words, for the message to end with
    EXPECT_EQ(sink.writes, tc.failAt + 1);
    EXPECT_FALSE(w.Finish(kFrames));
    EXPECT_EQ(sink.writes, tc.failAt + 1);

    const auto result = ReadRecording(sink.file);
    if (tc.refusal) {
      ASSERT_TRUE(std::holds_alternative<std::string>(result));
      EXPECT_NE(std::get<std::string>(result).find(tc.refusal), std::string::npos);
      continue;
    }
    const Recording* r = Accepted(result);
    ASSERT_NE(r, nullptr) << std::get<std::string>(result);
    EXPECT_TRUE(r->cutShort);
    EXPECT_EQ(r->frames, tc.framesKept);
  }
}

// Calls that would make a file the reader refuses stop the writer instead; the file
// keeps what went before.
TEST(RecordingFile, WriterRefusesCallsOutOfOrder) {
  struct Case {
    const char* name;
    std::function<void(RecordingWriter&)> calls;
  };
  const Case kCases[] = {
      {"event before Begin", [](RecordingWriter& w) { w.Control(0, Control::Up, true); }},
      {"Begin twice", [](RecordingWriter& w) { w.Begin(kHeader), w.Begin(kHeader); }},
      {"no board",
       [](RecordingWriter& w) {
         w.Begin({Board::None, kCrc, 0, {}});
       }},
      {"save file too long",
       [](RecordingWriter& w) {
         w.Begin({Board::Dravella, kCrc, 0, Bytes(50)});
       }},
      {"event frame goes back",
       [](RecordingWriter& w) {
         w.Begin(kHeader), w.Reset(9, 1), w.Control(8, Control::Up, true);
       }},
      {"event for a boundary passed",
       [](RecordingWriter& w) { w.Begin(kHeader), w.EndFrame(0), w.EndFrame(1), w.Reset(1, 1); }},
      {"frame number goes back",
       [](RecordingWriter& w) { w.Begin(kHeader), w.EndFrame(5), w.EndFrame(4); }},
      {"frame after the Escape",
       [](RecordingWriter& w) { w.Begin(kHeader), w.Escape(0), w.EndFrame(0); }},
      {"fewer frames at the end than ran",
       [](RecordingWriter& w) { w.Begin(kHeader), w.EndFrame(9), w.Finish(9); }},
      {"end before the last event",
       [](RecordingWriter& w) { w.Begin(kHeader), w.Reset(5, 1), w.Finish(4); }},
      {"end after the Escape",
       [](RecordingWriter& w) { w.Begin(kHeader), w.Escape(3), w.Finish(4); }},
      {"event after Finish",
       [](RecordingWriter& w) { w.Begin(kHeader), w.Finish(0), w.Reset(0, 1); }},
  };
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    CaptureSink sink;
    RecordingWriter w(sink);
    tc.calls(w);
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(w.Error().empty());
    const int writes = sink.writes;
    w.Finish(100);
    EXPECT_EQ(sink.writes, writes) << "a stopped writer wrote on";
  }
}

// A key let go in the frame of the Escape is applied after it but changes no frame:
// the file still ends with the Escape, and the frame the Escape ends may close.
TEST(RecordingFile, EventsAfterTheEscapeAreLeftOut) {
  CaptureSink sink;
  RecordingWriter w(sink);
  w.Begin(kHeader);
  w.Control(0, Control::Left, true);
  w.Escape(1);
  w.Control(1, Control::Left, false);
  w.EndFrame(0);
  ASSERT_TRUE(w.Finish(1)) << w.Error();
  const auto result = ReadRecording(sink.file);
  const Recording* r = Accepted(result);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->events.size(), 2u);
  EXPECT_EQ(r->events.All()[1].kind, RecordedEvent::Escape);
  EXPECT_EQ(r->frames, 1u);
}

TEST(RecordingFile, FileSinkWritesWhatTheWriterHandsOver) {
  const testing::TempDir dir;
  const auto path = dir.path() / "run.rec";
  NativeFileSystem files;
  {
    FileRecordingSink file(files, path);
    ASSERT_TRUE(file.IsOpen()) << file.OpenError();
    RecordingWriter w(file);
    Record(w);
    ASSERT_TRUE(w.ok()) << w.Error();
  }
  std::ifstream in(path, std::ios::binary);
  const Bytes onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk, Reference());

  FileRecordingSink nowhere(files, dir.path() / "no such folder" / "run.rec");
  EXPECT_FALSE(nowhere.IsOpen());
  RecordingWriter w(nowhere);
  EXPECT_FALSE(w.Begin(kHeader));
  EXPECT_NE(w.Error().find("could not be created (No such file or directory)"), std::string::npos)
      << w.Error();
}

TEST(RecordingPlayer, HandsOutEachEventOnceAtItsBoundary) {
  Recording r;
  r.events = RecordedEvents(kEvents);
  r.frames = kFrames;
  RecordingPlayer player(r);
  EXPECT_TRUE(player.Due(4).empty());
  const auto at5 = player.Due(5);
  EXPECT_EQ(std::vector<RecordedEvent>(at5.begin(), at5.end()),
            std::vector<RecordedEvent>(kEvents.begin(), kEvents.begin() + 2));
  EXPECT_TRUE(player.Due(5).empty());
  // Frames skipped: everything up to the frame asked for, in order.
  const auto upTo100 = player.Due(100);
  EXPECT_EQ(std::vector<RecordedEvent>(upTo100.begin(), upTo100.end()),
            std::vector<RecordedEvent>(kEvents.begin() + 2, kEvents.begin() + 4));
  EXPECT_FALSE(player.Ended(kFrames - 1));
  EXPECT_TRUE(player.Ended(kFrames));
  const auto atEnd = player.Due(kFrames);
  EXPECT_EQ(std::vector<RecordedEvent>(atEnd.begin(), atEnd.end()),
            std::vector<RecordedEvent>(kEvents.begin() + 4, kEvents.end()));
}

}  // namespace
}  // namespace brimtock
