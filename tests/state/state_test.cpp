// Save states of the demo games: the file's layout, a load that puts everything back,
// the same frames from the same controls and from a state, and every file the loader
// refuses, with the machine left as it was.

#include "services/state.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "demo_play.h"
#include "services/crc32.h"
#include "services/frame.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::ExpectSameMachine;
using testing::Play;
using testing::StartDemo;

// Every played demo starts from this one seed, so two runs can be compared byte for byte. Tests
// that must prove a load replaces the seed start their second machine from another.
constexpr uint64_t kSeed = 0x5EED;
constexpr std::size_t kPayload = 40;  // offsets below as docs/state-format.md gives them
// The payload's 202300 bytes follow the 40 of the header, so the checksum starts at 40 + 202300 =
// 202340, and its four bytes end the file at 202344.
constexpr std::size_t kChecksum = 202340;

// Reads four bytes, lowest first. The top byte is widened to unsigned before its shift, as a byte
// of 0x80 or more moved up by 24 would not fit a signed int. There is no bounds check, so the
// caller makes sure of the size first.
uint32_t Little32(const std::vector<uint8_t>& f, std::size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

// Writes the low `bytes` bytes of v, lowest first, over what is there; the vector does not grow.
// 202299 (0x3163B) in four bytes becomes 3B 16 03 00. A negative field is given as its bit
// pattern, such as 0xFFFF for -1 in two bytes.
void PutLittle(std::vector<uint8_t>& f, std::size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<uint8_t>(v >> 8 * i);
}

// The file's checksum made right again after a change, as a file written by hand would be.
void Reseal(std::vector<uint8_t>& f) {
  // The sum covers header and payload but not itself. The file must still have its full length
  // here, since both the read and the write go by the fixed offset.
  PutLittle(f, kChecksum, ::crc32(0, f.data(), kChecksum), 4);
}

// A demo game played into its title and first moves.
std::unique_ptr<Machine> PlayedDemo(Board game, int frames) {
  auto m = StartDemo(game, kSeed);
  Play(*m, game, 0, frames);
  return m;
}

// Sets fields to telling values, saves, and reads the bytes back at fixed positions rather than
// through the loader. A layout changed in both the writer and the loader would pass every round
// trip and fail here.
TEST(StateFile, FieldsLieAtTheDocumentedOffsets) {
  auto m = PlayedDemo(Board::Dravella, 60);
  m->A = 0xA1;
  m->X = 0xB2;
  m->DrawPlane = 1;
  m->PC = 0x00012345;
  m->CycleCount = 8999;
  // Eight different bytes, so the order shows: the low half 0x05060708 must come first, at payload
  // offset 28, and the high half at 32.
  m->Rng.Reseed(0x0102030405060708);
  m->KeysHeld = 0x41;
  m->OpcodeCycles[0xEA] = 7;
  const std::vector<uint8_t> f = SaveState(*m);
  // This one must stop the test, because the lines below index the vector without checking.
  ASSERT_EQ(f.size(), 202344u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "BRIMSTAT");
  EXPECT_EQ(f[8] | f[9] << 8, 1);  // format
  EXPECT_EQ(f[10], 1);             // Dravella
  EXPECT_EQ(f[11], 0);
  const std::array<uint32_t, 6> digests = RomDigests(testing::DemoRoms(Board::Dravella));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(Little32(f, 12 + 4 * i), digests[i]) << i;
  // The length field counts the payload alone, without the 40 header bytes or the checksum.
  EXPECT_EQ(Little32(f, 36), 202300u);
  EXPECT_EQ(f[kPayload + 0], 0xA1);
  EXPECT_EQ(f[kPayload + 1], 0xB2);
  EXPECT_EQ(f[kPayload + 7], 1);
  EXPECT_EQ(Little32(f, kPayload + 8), 0x00012345u);
  EXPECT_EQ(Little32(f, kPayload + 20), 8999u);
  EXPECT_EQ(Little32(f, kPayload + 28), 0x05060708u);
  EXPECT_EQ(Little32(f, kPayload + 32), 0x01020304u);
  EXPECT_EQ(f[kPayload + 47], 0x41);
  // Cycle counts take two bytes for each opcode from payload offset 56, so 0xEA lies at 56 + 468 =
  // 524. The 256 entries end at 568, where the memory begins.
  EXPECT_EQ(f[kPayload + 56 + 2 * 0xEA], 7);
  EXPECT_EQ(std::memcmp(&f[kPayload + 568], m->Memory.data(), m->Memory.size()), 0);
  EXPECT_EQ(std::memcmp(&f[kPayload + 66105], m->GfxRom.data(), m->GfxRom.size()), 0);
  // Two layers of 257 by 257 cells make 132098 bytes, and 70202 + 132098 = 202300: the cells are
  // the last part of the payload and end right at the checksum.
  EXPECT_EQ(std::memcmp(&f[kPayload + 70202], m->FrameBuffer.cells.data(), 2 * 257 * 257), 0);
  EXPECT_EQ(Little32(f, kChecksum), ::crc32(0, f.data(), kChecksum));
}

TEST(StateFile, NoGameGivesNoState) {
  auto m = std::make_unique<Machine>();
  EXPECT_TRUE(SaveState(*m).empty());
}

TEST(StateLoad, PutsBackEveryFieldAndShowsTheLastFrame) {
  for (const Board game : {Board::Dravella, Board::Quenmoor}) {
    SCOPED_TRACE(DescriptionOf(game).name);
    auto saved = PlayedDemo(game, 150);
    SetControl(*saved, Control::Left, true);  // a latch and a held control in the state
    saved->Screen.Taken();
    const std::vector<uint8_t> file = SaveState(*saved);

    // Started from another seed and played on without controls, with its characters gone.
    auto m = StartDemo(game, kSeed + 1);
    Play(*m, game, 0, 200, false);
    m->CharPixels.fill(0);
    ASSERT_EQ(LoadState(*m, file), "");
    ExpectSameMachine(*m, *saved);
    // Saving again must give the very bytes that were loaded, which also catches a field that the
    // loader reads but puts somewhere else.
    EXPECT_EQ(SaveState(*m), file);
    // A load replaces the whole picture, so each row has to be marked as changed from its first to
    // its last column. Both ends are inclusive. Rows left unmarked could go on showing the picture
    // from before the load.
    for (int y = 0; y < Picture::kSize; ++y) {
      EXPECT_EQ(m->Screen.changed[y].left, 0) << y;
      EXPECT_EQ(m->Screen.changed[y].right, Picture::kSize - 1) << y;
    }
  }
}

// The same controls from the same start give the same frames; a state taken at frame 300
// and loaded into a fresh machine (another seed) gives frames 300..599 again.
TEST(StateLoad, SixHundredFramesRepeatAndGoOnFromAState) {
  for (const Board game : {Board::Dravella, Board::Quenmoor}) {
    SCOPED_TRACE(DescriptionOf(game).name);
    auto first = StartDemo(game, kSeed);
    std::vector<uint64_t> frames = Play(*first, game, 0, 300);
    // The save is taken in the middle of the run that goes on below. Since the second run has no
    // save in it and must give equal frames, this also proves that saving does not disturb the
    // machine.
    const std::vector<uint8_t> at300 = SaveState(*first);
    const std::vector<uint64_t> after = Play(*first, game, 300, 600);
    frames.insert(frames.end(), after.begin(), after.end());
    // Play gives one value for each frame, so 300 from each part make 600.
    ASSERT_EQ(frames.size(), 600u);

    auto second = StartDemo(game, kSeed);
    EXPECT_EQ(Play(*second, game, 0, 600), frames);

    // The game moves, and the controls steer it: the comparisons above are not of a still
    // picture.
    EXPECT_GT(std::set<uint64_t>(frames.begin(), frames.end()).size(), 300u);
    // Only the last frame is compared: without controls the game must have ended up somewhere else
    // by then.
    auto idle = StartDemo(game, kSeed);
    EXPECT_NE(Play(*idle, game, 0, 600, false).back(), frames.back());

    auto fresh = std::make_unique<Machine>();
    // The different seed matters: if the load left the random generator as it was, the frames from
    // 300 on could differ from the first run's.
    StartBoard(*fresh, game, testing::DemoRoms(game), kSeed + 99);
    ASSERT_EQ(LoadState(*fresh, at300), "");
    // Play is given the frame numbers, not just a count, so that the controls go on from frame 300
    // as they did in the first run.
    EXPECT_EQ(Play(*fresh, game, 300, 600), after);
    ExpectSameMachine(*fresh, *first);
  }
}

// The counterpart of the refusals below: the largest values still allowed, each set alone in a
// good file. CycleCount 8999 loads while 9000 is refused, and a two-byte field may reach 32767 but
// not go negative.
TEST(StateLoad, ValuesAtTheEdgesOfTheirRangesLoad) {
  auto m = PlayedDemo(Board::Quenmoor, 30);
  const std::vector<uint8_t> file = SaveState(*m);
  const std::function<void(std::vector<uint8_t>&)> kEdges[] = {
      [](auto& f) { PutLittle(f, kPayload + 20, 8999, 4); },              // CycleCount
      [](auto& f) { PutLittle(f, kPayload + 48, 32767, 2); },             // PlayfieldBase
      [](auto& f) { PutLittle(f, kPayload + 54, 32767, 2); },             // ObjYBase
      [](auto& f) { PutLittle(f, kPayload + 56 + 2 * 0xEA, 32767, 2); },  // a cycle count
      [](auto& f) { f[kPayload + 47] = 0x7F; },                           // every control held
      [](auto& f) { f[kPayload + 70202 + 2 * 257 * 257 - 1] = 3; },       // a pixel
  };
  for (std::size_t i = 0; i < std::size(kEdges); ++i) {
    // Each edge starts from the unchanged file, so the edits do not add up. The machine is reused,
    // as a load overwrites what the previous round left in it.
    std::vector<uint8_t> f = file;
    kEdges[i](f);
    Reseal(f);
    EXPECT_EQ(LoadState(*m, f), "") << i;
    // Equal bytes show that the value was taken as it is, not clamped. This comes before the frame
    // is run, which changes the machine.
    EXPECT_EQ(SaveState(*m), f) << i;
    // Loading is not enough: the machine must also be able to run a frame from such values.
    EXPECT_TRUE(RunFrame(*m)) << i;
  }
}

// One way to spoil a good file, with the exact words the loader must answer.
struct Refusal {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
  std::string reason;
};

const std::string kCutShort = "it is cut short";
const std::string kDamaged = "it is damaged";
const std::string kNotAState = "it is not a Brimtock save state";

// Keeps the first n bytes. n has to be below the present size, or the file would grow with zeros
// instead.
void CutAt(std::vector<uint8_t>& f, std::size_t n) { f.resize(n); }

// Cases left unsealed either expect the checksum to fail or test something reported ahead of it.
// Format 2 is named as newer though its checksum no longer fits, and even when only 12 bytes
// remain, so the version is judged before length and checksum. A short file counts as cut short
// only if what it has agrees with the magic.
TEST(StateLoad, RefusesBadFilesAndLeavesTheMachineAsItWas) {
  const std::vector<uint8_t> good = SaveState(*PlayedDemo(Board::Dravella, 90));
  // Sealed: the checksum made right after the change.
  auto sealed = [](std::function<void(std::vector<uint8_t>&)> change) {
    // The change is captured by value because the returned function is called long after this one
    // has ended.
    return [change](std::vector<uint8_t>& f) {
      change(f);
      Reseal(f);
    };
  };
  // clang-format off
  const Refusal kCases[] = {
      {"empty", [](auto& f) { f.clear(); }, "it is empty"},
      {"other magic", [](auto& f) { f[7] = 'X'; }, kNotAState},
      {"text", [](auto& f) { f.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, kNotAState},
      {"short text", [](auto& f) { f.assign({'B', 'x'}); }, kNotAState},
      {"in the magic", [](auto& f) { CutAt(f, 5); }, kCutShort},
      {"after the magic", [](auto& f) { CutAt(f, 8); }, kCutShort},
      {"in the version", [](auto& f) { CutAt(f, 9); }, kCutShort},
      {"before the board", [](auto& f) { CutAt(f, 10); }, kCutShort},
      {"before the reserved byte", [](auto& f) { CutAt(f, 11); }, kCutShort},
      {"in the digests", [](auto& f) { CutAt(f, 25); }, kCutShort},
      {"in the payload length", [](auto& f) { CutAt(f, 38); }, kCutShort},
      {"before the payload", [](auto& f) { CutAt(f, 40); }, kCutShort},
      {"in the payload", [](auto& f) { CutAt(f, 40 + 568 + 1000); }, kCutShort},
      {"before the checksum", [](auto& f) { CutAt(f, kChecksum); }, kCutShort},
      {"in the checksum", [](auto& f) { CutAt(f, kChecksum + 3); }, kCutShort},
      {"format 2", [](auto& f) { f[8] = 2; }, "it was saved by a newer version of Brimtock (format 2)"},
      {"format 256", [](auto& f) { f[8] = 0, f[9] = 1; }, "it was saved by a newer version of Brimtock (format 256)"},
      {"format 2, cut short", [](auto& f) { f[8] = 2, CutAt(f, 12); }, "it was saved by a newer version of Brimtock (format 2)"},
      {"format 0", [](auto& f) { f[8] = 0; }, kDamaged},
      {"board 0", sealed([](auto& f) { f[10] = 0; }), kDamaged},
      {"board 3", sealed([](auto& f) { f[10] = 3; }), kDamaged},
      {"reserved byte set", sealed([](auto& f) { f[11] = 1; }), kDamaged},
      {"payload a byte short", sealed([](auto& f) { PutLittle(f, 36, 202299, 4); }), kDamaged},
      {"payload a byte long", sealed([](auto& f) { PutLittle(f, 36, 202301, 4); }), kDamaged},
      {"payload of 4 GB", [](auto& f) { PutLittle(f, 36, 0xFFFFFFFF, 4); }, kDamaged},
      {"a byte after the checksum", [](auto& f) { f.push_back(0); }, kDamaged},
      {"a memory cell changed", [](auto& f) { f[40 + 568 + 0x2000] ^= 0x10; }, kDamaged},
      {"a digest changed", [](auto& f) { f[12] ^= 1; }, kDamaged},
      {"the checksum changed", [](auto& f) { f[kChecksum] ^= 0x80; }, kDamaged},
      {"DrawPlane 2", sealed([](auto& f) { f[40 + 7] = 2; }), kDamaged},
      {"CycleCount at the interval", sealed([](auto& f) { PutLittle(f, 40 + 20, 9000, 4); }), kDamaged},
      {"CycleCount below 0", sealed([](auto& f) { PutLittle(f, 40 + 20, 0xFFFFFFFF, 4); }), kDamaged},
      {"EmuRunning 2", sealed([](auto& f) { f[40 + 36] = 2; }), kDamaged},
      {"StopRequested 2", sealed([](auto& f) { f[40 + 38] = 2; }), kDamaged},
      {"WholeFrameDue 2", sealed([](auto& f) { f[40 + 39] = 2; }), kDamaged},
      {"a latch 2", sealed([](auto& f) { f[40 + 44] = 2; }), kDamaged},
      {"a held bit of no control", sealed([](auto& f) { f[40 + 47] = 0x80; }), kDamaged},
      {"PlayfieldBase -1", sealed([](auto& f) { PutLittle(f, 40 + 48, 0xFFFF, 2); }), kDamaged},
      {"ObjPictureBase -32768", sealed([](auto& f) { PutLittle(f, 40 + 50, 0x8000, 2); }), kDamaged},
      {"ObjXBase -1", sealed([](auto& f) { PutLittle(f, 40 + 52, 0xFFFF, 2); }), kDamaged},
      {"ObjYBase -2", sealed([](auto& f) { PutLittle(f, 40 + 54, 0xFFFE, 2); }), kDamaged},
      {"a negative cycle count", sealed([](auto& f) { PutLittle(f, 40 + 56 + 2 * 0xEA, 0xFFFF, 2); }), kDamaged},
      {"a pixel of value 4", sealed([](auto& f) { f[40 + 70202 + 1234] = 4; }), kDamaged},
      {"the last pixel 0x80", sealed([](auto& f) { f[kChecksum - 1] = 0x80; }), kDamaged},
  };
  // clang-format on

  auto m = PlayedDemo(Board::Dravella, 40);
  // The machine stands at frame 40 and the good file at frame 90, so a load that had begun to
  // write before refusing would leave a difference to be seen.
  const std::vector<uint8_t> before = SaveState(*m);
  // The picture and the character pixels are compared directly below, besides the comparison of
  // saved bytes.
  const Picture screen = m->Screen;
  const auto characters = m->CharPixels;
  for (const Refusal& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = good;
    c.damage(f);
    // The check alone and the full load must give the same words, and the comparisons after them
    // cover both calls. One machine serves all cases, so each refusal has to leave it fit for the
    // next.
    EXPECT_EQ(CheckState(*m, f), c.reason);
    EXPECT_EQ(LoadState(*m, f), c.reason);
    EXPECT_TRUE(SaveState(*m) == before);
    EXPECT_TRUE(m->Screen.pixels == screen.pixels);
    // Row 100 stands for the change marks, which a load that goes through sets on every row.
    EXPECT_EQ(m->Screen.changed[100].left, screen.changed[100].left);
    EXPECT_EQ(m->Screen.erased, screen.erased);
    EXPECT_TRUE(m->CharPixels == characters);
  }
}

TEST(StateLoad, RefusesAnotherBoardOrOtherRomImages) {
  const std::vector<uint8_t> dravella = SaveState(*PlayedDemo(Board::Dravella, 30));
  const std::vector<uint8_t> quenmoor = SaveState(*PlayedDemo(Board::Quenmoor, 30));
  // The demo set with one byte of the last program image changed.
  RomSet changed = testing::DemoRoms(Board::Dravella);
  // Flips a single bit in the last of the six images, so the other five digests still match and
  // only the sixth can give the difference away.
  changed.images[5][100] ^= 1;
  MemoryRomSource blank = testing::BlankRoms(kDravella);

  // `start` is run twice for each case and has to give the same machine both times, hence the
  // fixed seed in each. `file` is a reference, so the two saved states must outlive the table.
  struct Case {
    const char* what;
    std::function<void(Machine&)> start;
    const std::vector<uint8_t>& file;
    std::string reason;
  };
  // clang-format off
  const Case kCases[] = {
      {"Quenmoor state, Dravella running", [](Machine& m) { StartBoard(m, Board::Dravella, testing::DemoRoms(Board::Dravella), 1); }, quenmoor, "it is a Quenmoor state and Dravella is running"},
      {"Dravella state, Quenmoor running", [](Machine& m) { StartBoard(m, Board::Quenmoor, testing::DemoRoms(Board::Quenmoor), 1); }, dravella, "it is a Dravella state and Quenmoor is running"},
      {"Dravella state, no game", [](Machine&) {}, dravella, "it is a Dravella state and no game is running"},
      {"one ROM byte changed", [&](Machine& m) { StartBoard(m, Board::Dravella, changed, 1); }, dravella, "it was saved with other ROM images"},
      {"blank ROM images", [&](Machine& m) { StartBoard(m, Board::Dravella, LoadGame(Board::Dravella, blank), 1); }, dravella, "it was saved with other ROM images"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto m = std::make_unique<Machine>();
    c.start(*m);
    // A twin started the same way shows what the machine should still look like. In the case
    // without a game it is simply a new Machine, which SaveState could not compare, as it gives no
    // bytes for one.
    auto untouched = std::make_unique<Machine>();
    c.start(*untouched);
    EXPECT_EQ(LoadState(*m, c.file), c.reason);
    ExpectSameMachine(*m, *untouched);
  }
}

// The state's checksum is zlib's CRC-32, at short lengths and alignments as well as over a
// whole file, and carried on from a value as zlib's is.
TEST(StateChecksum, AgreesWithZlib) {
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(kChecksum + 64);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  const std::span<const uint8_t> all(bytes);
  const uint32_t whole = ::crc32(0, bytes.data(), static_cast<uInt>(bytes.size()));
  for (std::size_t offset = 0; offset < 16; ++offset) {
    // Steps of 7 share no factor with 16, so the 43 lengths from 0 to 294 leave every remainder a
    // block of 8 or 16 bytes can have, and each is tried at 16 starting offsets. The empty length
    // is among them.
    for (std::size_t n = 0; n <= 300; n += 7) {
      const uint8_t* p = bytes.data() + offset;
      ASSERT_EQ(Crc32(0, std::span(p, n)), ::crc32(0, p, static_cast<uInt>(n)))
          << "offset " << offset << ", length " << n;
    }
  }
  EXPECT_EQ(Crc32(0, all), whole);
  // The sum of the first 77 bytes is handed in as the start value for the rest, and must give the
  // sum of the whole.
  EXPECT_EQ(Crc32(Crc32(0, all.first(77)), all.subspan(77)), whole);
}

}  // namespace
}  // namespace brimtock
