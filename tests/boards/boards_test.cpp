// The two board starts and the input ports as a game program reads them.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boards/board.h"
#include "boards/bus.h"
#include "boards/controls.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "boards/roms.h"
#include "boards/run.h"
#include "cpu/cpu.h"
#include "video/video.h"

namespace brimtock {
namespace {

constexpr uint64_t kSeed = 5;

// File k of a set holds bytes 16 k + i: every cell tells which file filled it.
std::vector<uint8_t> Marked(std::size_t size, int k) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(16 * k + i);
  return bytes;
}

// The board's files, each of its expected size, marked by its place in the list.
std::vector<std::vector<uint8_t>> MarkedFiles(const BoardDescription& board) {
  std::vector<std::vector<uint8_t>> files;
  for (int k = 0; k < static_cast<int>(board.roms.size()); ++k) {
    files.push_back(Marked(static_cast<std::size_t>(board.roms[k].size), k));
  }
  return files;
}

// The files as the board's loaded set.
RomSet Loaded(const BoardDescription& board, const std::vector<std::vector<uint8_t>>& files) {
  MemoryRomSource source;
  for (std::size_t k = 0; k < files.size(); ++k) source.Add(board.roms[k].name, files[k]);
  RomSet set = LoadRomSet(board, source);
  EXPECT_TRUE(set.ok());
  return set;
}

// Puts a little-endian word where the board's image `k` lands at `address`.
void PutWord(std::vector<std::vector<uint8_t>>& files, const BoardDescription& board, int k,
             int32_t address, uint16_t word) {
  const auto at = static_cast<std::size_t>(address - board.roms[k].offset);
  files[k][at] = static_cast<uint8_t>(word);
  files[k][at + 1] = static_cast<uint8_t>(word >> 8);
}

void PresetEverything(Machine& m) {
  m.SetCurrentGame("someboard");
  m.Memory.fill(0x55);
  m.GfxRom.fill(0x55);
  m.CharPixels.fill(9);
  m.FrameBuffer.cells.fill(3);
  m.StopRequested = 1;
  for (const ControlLatch& l : kControlLatches) SetControl(m, l.control, true);
  m.Screen.pixels.fill(1);
  m.Screen.Taken();
  m.WholeFrameDue = false;
  m.Rng.Reseed(kSeed + 1);
}

void ExpectNoKeyDown(const Machine& m) {
  for (uint8_t latch : {m.KeyCtrl, m.KeyLeft, m.KeyUp, m.KeyRight, m.KeyDown, m.Key1, m.Key3}) {
    EXPECT_EQ(latch, 0);
  }
  EXPECT_EQ(m.KeysHeld, 0);
}

// The screen is black and erased, and the next frame is due whole.
void ExpectErasedScreen(const Machine& m) {
  EXPECT_TRUE(m.Screen.erased);
  EXPECT_TRUE(m.WholeFrameDue);
  for (uint8_t pixel : m.Screen.pixels) ASSERT_EQ(pixel, 0);
}

// The generator starts over from the seed the board start was given.
void ExpectSeeded(Machine& m, uint64_t seed) {
  Random fresh;
  fresh.Reseed(seed);
  EXPECT_EQ(m.Rng.Next(), fresh.Next());
}

int MarkedPixels(const Picture& picture) {
  int n = 0;
  for (const Picture::Span& s : picture.changed) n += s.Empty() ? 0 : s.right - s.left + 1;
  return n;
}

// A board start over a machine full of another run's leftovers, from a marked set whose
// last program image holds the reset vector.
struct StartCase {
  const char* name;
  const BoardDescription* board;
  void (*start)(Machine&, const RomSet&, uint64_t);
  std::size_t firstGfxLength;  // bytes of the first graphics file
  uint8_t drawPlaneBefore, drawPlaneAfter;
  bool clearsGfx;     // graphics cells no file loads read 0, else keep what was there
  bool clearsPlanes;  // both frame-buffer planes go black, else keep the frame before
  const char* game;
  Board current;
  int16_t addrMask, playfield, objPicture, objX, objY;
  int32_t programFirst, programEnd, imageSize;
  int32_t vectorAt;
  uint16_t vector;
  std::vector<std::pair<int32_t, uint8_t>> fixed;  // the cells the start stores
};

// clang-format off
const StartCase kStarts[] = {
    {"Dravella", &kDravella, StartDravella, 2048, 0, 1, true, false, "dravella", Board::Dravella, 0x3FFF, 0x0400, 0x07C0, 0x07D0, 0x07E0, 0x2000, 0x4000, 2048, 0x3FFC, 0x2134, {{0x0C00, 0x60}, {0x38A8, 0xEA}, {0x38A9, 0xEA}, {0x38AE, 0xEA}, {0x38AF, 0xEA}}},
    {"Dravella, one graphics byte", &kDravella, StartDravella, 1, 1, 1, true, false, "dravella", Board::Dravella, 0x3FFF, 0x0400, 0x07C0, 0x07D0, 0x07E0, 0x2000, 0x4000, 2048, 0x3FFC, 0x2134, {{0x0C00, 0x60}, {0x38A8, 0xEA}, {0x38A9, 0xEA}, {0x38AE, 0xEA}, {0x38AF, 0xEA}}},
    {"Quenmoor, plane 0 before", &kQuenmoor, StartQuenmoor, 1, 0, 0, false, true, "quenmoor", Board::Quenmoor, 0x7FFF, 0x1000, 0x13C0, 0x13D0, 0x13E0, 0x4000, 0x8000, 4096, 0x7FFC, 0x4321, {{0x0408, 4}, {0x0808, 4}}},
    {"Quenmoor, plane 1 before", &kQuenmoor, StartQuenmoor, 1, 1, 1, false, true, "quenmoor", Board::Quenmoor, 0x7FFF, 0x1000, 0x13C0, 0x13D0, 0x13E0, 0x4000, 0x8000, 4096, 0x7FFC, 0x4321, {{0x0408, 4}, {0x0808, 4}}},
    {"Quenmoor, whole graphics", &kQuenmoor, StartQuenmoor, 2048, 0, 0, false, true, "quenmoor", Board::Quenmoor, 0x7FFF, 0x1000, 0x13C0, 0x13D0, 0x13E0, 0x4000, 0x8000, 4096, 0x7FFC, 0x4321, {{0x0408, 4}, {0x0808, 4}}},
};
// clang-format on

TEST(BoardStart, LoadsTheBoardPatchesItAndResetsTheProcessor) {
  for (const StartCase& c : kStarts) {
    SCOPED_TRACE(c.name);
    auto files = MarkedFiles(*c.board);
    files[0].resize(c.firstGfxLength);
    PutWord(files, *c.board, 5, c.vectorAt, c.vector);
    auto m = std::make_unique<Machine>();
    PresetEverything(*m);
    m->DrawPlane = c.drawPlaneBefore;
    c.start(*m, Loaded(*c.board, files), kSeed);

    EXPECT_EQ(m->CurrentGame, c.game);
    EXPECT_EQ(m->CurrentBoard, c.current);
    EXPECT_EQ(m->AddrMask, c.addrMask);
    EXPECT_EQ(m->PlayfieldBase, c.playfield);
    EXPECT_EQ(m->ObjPictureBase, c.objPicture);
    EXPECT_EQ(m->ObjXBase, c.objX);
    EXPECT_EQ(m->ObjYBase, c.objY);
    EXPECT_EQ(m->DrawPlane, c.drawPlaneAfter);
    EXPECT_EQ(m->StopRequested, 0);
    ExpectNoKeyDown(*m);
    ExpectErasedScreen(*m);
    ExpectSeeded(*m, kSeed);
    for (uint8_t pixel : m->FrameBuffer.cells) ASSERT_EQ(pixel, c.clearsPlanes ? 0 : 3);

    for (int cell = 0; cell <= 0x10000; ++cell) {
      uint8_t expected = 0;
      if (cell >= c.programFirst && cell < c.programEnd) {
        const int32_t at = cell - c.programFirst;
        expected = files[2 + at / c.imageSize][at % c.imageSize];
      }
      for (auto [address, value] : c.fixed) {
        if (cell == address) expected = value;
      }
      ASSERT_EQ(m->Memory[cell], expected) << "cell " << std::hex << cell;
    }
    const uint8_t leftover = c.clearsGfx ? 0 : 0x55;
    for (int cell = 0; cell <= 0x1000; ++cell) {
      const int half = cell / 2048;
      const std::size_t at = static_cast<std::size_t>(cell % 2048);
      const bool loaded = half < 2 && at < files[half].size();
      ASSERT_EQ(m->GfxRom[cell], loaded ? files[half][at] : leftover)
          << "graphics cell " << std::hex << cell;
    }
    if (c.firstGfxLength == 2048) {
      // Character 0, column 0 comes from plane bytes 0x00 and 0x10: value 2 in row 4 only.
      for (int g = 0; g < 8; ++g) EXPECT_EQ(m->CharPixels[8 * g], g == 4 ? 2 : 0) << g;
    }
    EXPECT_EQ(m->PC, c.vector);
    EXPECT_EQ(m->SP, 0xFF);
  }
}

// The erased screen takes the whole first frame, drawn into plane one; after it the
// planes agree, and a frame that changes nothing marks nothing.
TEST(StartDravella, TheFirstFrameGoesToTheScreenWhole) {
  std::vector<std::vector<uint8_t>> files;
  for (const RomImage& rom : kDravella.roms) {
    files.emplace_back(static_cast<std::size_t>(rom.size), 0xFF);  // every character solid 3
  }
  Machine m;
  m.FrameBuffer.cells.fill(0);
  StartDravella(m, Loaded(kDravella, files), kSeed);
  for (int j = 0; j < 16; ++j) m.Memory[kDravella.objYBase + j] = 0xFF;
  RenderFrame(m);
  EXPECT_EQ(m.DrawPlane, 0);
  EXPECT_EQ(MarkedPixels(m.Screen), 257 * 257);
  EXPECT_EQ(m.Screen(239, 255), 3);
  EXPECT_EQ(m.Screen(240, 255), 0);
  EXPECT_EQ(m.FrameBuffer(1, 239, 255), 3);
  EXPECT_EQ(m.FrameBuffer(0, 239, 255), 3);
  m.Screen.Taken();
  RenderFrame(m);
  EXPECT_EQ(MarkedPixels(m.Screen), 0);
}

// ---------------------------------------------------------------- ports

struct PortCase {
  const char* what;
  const BoardDescription* board;
  std::vector<Control> controls;  // held down
  int32_t address;
  uint8_t expected;
};

// clang-format off
const PortCase kPortCases[] = {
    {"no control: buttons read high", &kDravella, {}, 0x0C01, 0xFF},
    {"no control: joystick reads high", &kDravella, {}, 0x0C03, 0xFF},
    {"3, 1 and Ctrl", &kDravella, {Control::Three, Control::One, Control::Ctrl}, 0x0C01, 0xBA},
    {"all four directions", &kDravella, {Control::Up, Control::Down, Control::Left, Control::Right}, 0x0C03, 0x0F},
    {"left alone", &kDravella, {Control::Left}, 0x0C03, 0xBF},
    {"no control: joystick reads 0", &kQuenmoor, {}, 0x2010, 0x00},
    {"up alone", &kQuenmoor, {Control::Up}, 0x2010, 0x08},
    {"up and right at the second address", &kQuenmoor, {Control::Up, Control::Right}, 0x2011, 0x09},
    {"all four directions", &kQuenmoor, {Control::Up, Control::Down, Control::Left, Control::Right}, 0x2010, 0x0F},
    {"buttons are not wired", &kQuenmoor, {Control::One, Control::Three, Control::Ctrl}, 0x2010, 0x00},
};
// clang-format on

TEST(InputPorts, ControlsReachThePortsTheGameReads) {
  for (const PortCase& tc : kPortCases) {
    SCOPED_TRACE(tc.what);
    Machine m;
    m.SetCurrentGame(tc.board->name);
    m.AddrMask = tc.board->addrMask;
    for (Control c : tc.controls) SetControl(m, c, true);
    EXPECT_EQ(ReadByte(m, tc.address), tc.expected);
  }
}

}  // namespace
}  // namespace brimtock
