// The two board starts and the input ports as a game program reads them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "cpu/cpu.h"
#include "scripted_host.h"
#include "shell/commands.h"
#include "temp_dir.h"
#include "video/video.h"

namespace brimtock {
namespace {

using testing::ScriptedHost;
using testing::TempDir;

// File k of a set holds bytes 16 k + i: every cell tells which file filled it.
std::vector<uint8_t> Marked(std::size_t size, int k) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(16 * k + i);
  return bytes;
}

void PresetEverything(Machine& m, ScriptedHost& host) {
  m.SetCurrentGame("someboard");
  m.Memory.fill(0x55);
  m.GfxRom.fill(0x55);
  m.CharPixels.fill(9);
  m.FrameBuffer.cells.fill(3);
  m.StopRequested = 1;
  for (int code :
       {vk::kCtrl, vk::kLeft, vk::kUp, vk::kRight, vk::kDown, vk::kDigit1, vk::kDigit3}) {
    KeyDown(m, code);
  }
  for (int i = 0; i < 257 * 257; ++i) host.SetScreenPixel(i % 257, i / 257, ScreenPalette[1]);
}

void ExpectNoKeyDown(const Machine& m) {
  for (uint8_t latch : {m.KeyCtrl, m.KeyLeft, m.KeyUp, m.KeyRight, m.KeyDown, m.Key1, m.Key3}) {
    EXPECT_EQ(latch, 0);
  }
  EXPECT_EQ(m.KeysHeld, 0);
}

TEST(StartDravella, LoadsTheBoardPatchesItAndResetsTheProcessor) {
  TempDir dir;
  std::vector<std::vector<uint8_t>> files;
  for (int k = 0; k < 6; ++k) files.push_back(Marked(2048, k));
  files[5][0x7FC] = 0x34;  // reset vector at 0x3FFC: 0x2134
  files[5][0x7FD] = 0x21;
  for (int k = 0; k < 6; ++k) dir.Write(testing::kDravellaRomNames[k].name, files[k]);

  Machine m;
  ScriptedHost host(m);
  host.executableDirectory = dir.path();
  PresetEverything(m, host);
  m.DrawPlane = 0;
  StartDravella(m);

  EXPECT_EQ(m.CurrentGame, "dravella");
  EXPECT_EQ(m.CurrentBoard, Board::Dravella);
  EXPECT_EQ(m.AddrMask, 0x3FFF);
  EXPECT_EQ(m.PlayfieldBase, 0x0400);
  EXPECT_EQ(m.ObjPictureBase, 0x07C0);
  EXPECT_EQ(m.ObjXBase, 0x07D0);
  EXPECT_EQ(m.ObjYBase, 0x07E0);
  EXPECT_EQ(m.DrawPlane, 1);
  EXPECT_EQ(m.StopRequested, 0);
  ExpectNoKeyDown(m);
  EXPECT_EQ(host.clears, 1);
  EXPECT_TRUE(host.ScreenAll(Rgb{}));

  for (int cell = 0; cell <= 0x10000; ++cell) {
    uint8_t expected = 0;
    if (cell >= 0x2000 && cell < 0x4000) expected = files[2 + (cell - 0x2000) / 2048][cell % 2048];
    if (cell == 0x0C00) expected = 0x60;
    if (cell == 0x38A8 || cell == 0x38A9 || cell == 0x38AE || cell == 0x38AF) expected = 0xEA;
    ASSERT_EQ(m.Memory[cell], expected) << "cell " << std::hex << cell;
  }
  for (int cell = 0; cell <= 0x1000; ++cell) {
    const uint8_t expected = cell < 0x1000 ? files[cell / 2048][cell % 2048] : 0;
    ASSERT_EQ(m.GfxRom[cell], expected) << "graphics cell " << std::hex << cell;
  }
  // Character 0, column 0 comes from plane bytes 0x00 and 0x10: value 2 in row 4 only.
  for (int g = 0; g < 8; ++g) EXPECT_EQ(m.CharPixels[8 * g], g == 4 ? 2 : 0) << g;
  EXPECT_EQ(m.PC, 0x2134);
  EXPECT_EQ(m.SP, 0xFF);
}

TEST(StartDravella, TheFirstFrameIsDrawnIntoPlaneOneAgainstPlaneZero) {
  TempDir dir;
  for (const auto& rom : testing::kDravellaRomNames) {
    dir.Write(rom.name, std::vector<uint8_t>(rom.size, 0xFF));  // every character solid 3
  }
  Machine m;
  ScriptedHost host(m);
  host.executableDirectory = dir.path();
  m.FrameBuffer.cells.fill(0);
  StartDravella(m);
  for (int j = 0; j < 16; ++j) m.Memory[0x07E0 + j] = 0xFF;
  RenderFrame(m);
  EXPECT_EQ(m.DrawPlane, 0);
  EXPECT_EQ(host.pixelsSent, 240 * 256);  // the whole playfield differed from plane 0
  EXPECT_EQ(host.Pixel(239, 255), ScreenPalette[3]);
  EXPECT_EQ(host.Pixel(240, 255), Rgb{});
}

class StartQuenmoorTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(StartQuenmoorTest, ClearsMemoryAndPictureKeepsDrawPlaneAndUnloadedGraphics) {
  TempDir dir;
  std::vector<std::vector<uint8_t>> files;
  for (int k = 0; k < 6; ++k) files.push_back(Marked(testing::kQuenmoorRomNames[k].size, k));
  files[0] = {0x01};       // a one-byte graphics file: the rest of its half stays as it was
  files[5][0xFFC] = 0x21;  // reset vector at 0x7FFC: 0x4321
  files[5][0xFFD] = 0x43;
  for (int k = 0; k < 6; ++k) dir.Write(testing::kQuenmoorRomNames[k].name, files[k]);

  Machine m;
  ScriptedHost host(m);
  host.executableDirectory = dir.path();
  PresetEverything(m, host);
  m.DrawPlane = GetParam();
  StartQuenmoor(m);

  EXPECT_EQ(m.CurrentGame, "quenmoor");
  EXPECT_EQ(m.CurrentBoard, Board::Quenmoor);
  EXPECT_EQ(m.AddrMask, 0x7FFF);
  EXPECT_EQ(m.PlayfieldBase, 0x1000);
  EXPECT_EQ(m.ObjPictureBase, 0x13C0);
  EXPECT_EQ(m.ObjXBase, 0x13D0);
  EXPECT_EQ(m.ObjYBase, 0x13E0);
  EXPECT_EQ(m.DrawPlane, GetParam());
  EXPECT_EQ(m.StopRequested, 0);
  ExpectNoKeyDown(m);
  EXPECT_TRUE(host.ScreenAll(Rgb{}));
  for (uint8_t pixel : m.FrameBuffer.cells) ASSERT_EQ(pixel, 0);

  for (int cell = 0; cell <= 0x10000; ++cell) {
    uint8_t expected = 0;
    if (cell >= 0x4000 && cell < 0x8000) expected = files[2 + (cell - 0x4000) / 4096][cell % 4096];
    if (cell == 0x0408 || cell == 0x0808) expected = 4;
    ASSERT_EQ(m.Memory[cell], expected) << "cell " << std::hex << cell;
  }
  EXPECT_EQ(m.GfxRom[0x000], 0x01);
  EXPECT_EQ(m.GfxRom[0x001], 0x55);
  EXPECT_EQ(m.GfxRom[0x7FF], 0x55);
  EXPECT_EQ(m.GfxRom[0x800], files[1][0]);
  EXPECT_EQ(m.GfxRom[0x1000], 0x55);
  EXPECT_EQ(m.PC, 0x4321);
}

INSTANTIATE_TEST_SUITE_P(DrawPlaneBefore, StartQuenmoorTest, ::testing::Values(0, 1));

// ---------------------------------------------------------------- ports

struct PortCase {
  const char* what;
  Board board;
  std::vector<int> keys;  // key codes pressed
  int32_t address;
  uint8_t expected;
};

const PortCase kPortCases[] = {
    {"no key: buttons read high", Board::Dravella, {}, 0x0C01, 0xFF},
    {"no key: joystick reads high", Board::Dravella, {}, 0x0C03, 0xFF},
    {"3, 1 and Ctrl", Board::Dravella, {vk::kDigit3, vk::kDigit1, vk::kCtrl}, 0x0C01, 0xBA},
    {"all four directions",
     Board::Dravella,
     {vk::kUp, vk::kDown, vk::kLeft, vk::kRight},
     0x0C03,
     0x0F},
    {"left alone", Board::Dravella, {vk::kLeft}, 0x0C03, 0xBF},
    {"keypad 1 is not digit 1", Board::Dravella, {97}, 0x0C01, 0xFF},
    {"no key: joystick reads 0", Board::Quenmoor, {}, 0x2010, 0x00},
    {"up alone", Board::Quenmoor, {vk::kUp}, 0x2010, 0x08},
    {"up and right at the second address", Board::Quenmoor, {vk::kUp, vk::kRight}, 0x2011, 0x09},
    {"all four directions",
     Board::Quenmoor,
     {vk::kUp, vk::kDown, vk::kLeft, vk::kRight},
     0x2010,
     0x0F},
    {"buttons are not wired", Board::Quenmoor, {vk::kDigit1, vk::kDigit3, vk::kCtrl}, 0x2010, 0x00},
};

TEST(InputPorts, KeysReachThePortsTheGameReads) {
  for (const PortCase& tc : kPortCases) {
    SCOPED_TRACE(tc.what);
    Machine m;
    m.SetCurrentGame(tc.board == Board::Dravella ? kDravellaName : kQuenmoorName);
    m.AddrMask = tc.board == Board::Dravella ? 0x3FFF : 0x7FFF;
    for (int code : tc.keys) KeyDown(m, code);
    EXPECT_EQ(ReadByte(m, tc.address), tc.expected);
  }
}

}  // namespace
}  // namespace brimtock
