// Character decoding, tiles, motion objects, presentation and the character-set viewer.

#include "video/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "boards/run.h"

namespace brimtock {
namespace {

constexpr int kCharsPerPlane = 256;

// ---------------------------------------------------------------- decoding

struct DecodeCase {
  const char* what;
  int c, l;                       // character and column whose bytes are set
  uint8_t plane0, plane1;         // the column's byte in each bit plane
  std::array<uint8_t, 8> column;  // decoded values of that column, rows 0..7
};

const DecodeCase kDecodeCases[] = {
    {"plane 0 bit 0 is row 0", 3, 2, 0x01, 0x00, {1, 0, 0, 0, 0, 0, 0, 0}},
    {"plane 1 bit 7 is row 7 at value 2", 3, 2, 0x00, 0x80, {0, 0, 0, 0, 0, 0, 0, 2}},
    {"both planes full give 3", 40, 5, 0xFF, 0xFF, {3, 3, 3, 3, 3, 3, 3, 3}},
    {"planes add per row", 7, 0, 0x05, 0x06, {1, 2, 3, 0, 0, 0, 0, 0}},
    {"first byte is the left column of character 0", 0, 0, 0x80, 0x01, {2, 0, 0, 0, 0, 0, 0, 1}},
    {"last byte of plane 0 is the right column of character 255",
     255,
     7,
     0x10,
     0x00,
     {0, 0, 0, 0, 1, 0, 0, 0}},
};

TEST(DecodeCharset, EachColumnByteLandsInItsCharacterAndColumn) {
  for (const DecodeCase& tc : kDecodeCases) {
    SCOPED_TRACE(tc.what);
    Machine m;
    m.GfxRom[8 * tc.c + tc.l] = tc.plane0;
    m.GfxRom[0x800 + 8 * tc.c + tc.l] = tc.plane1;
    m.CharPixels.fill(9);  // every cell but the last must be rewritten
    DecodeCharset(m);
    for (int i = 0; i < 64 * kCharsPerPlane; ++i) {
      const int c = i / 64, g = (i / 8) % 8, l = i % 8;
      const uint8_t expected = (c == tc.c && l == tc.l) ? tc.column[g] : 0;
      ASSERT_EQ(m.CharPixels[i], expected) << "character " << c << " row " << g << " column " << l;
    }
  }
}

// Every pixel is bit 8 (8c + l) + 7 - g of plane 0 plus twice that bit of plane 1, as
// GfxBit numbers them, over graphics images of arbitrary bytes.
TEST(DecodeCharset, EveryPixelIsItsTwoGfxBits) {
  Machine m;
  uint32_t x = 12345;
  for (auto& b : m.GfxRom) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  DecodeCharset(m);
  for (int c = 0; c < 256; ++c) {
    for (int g = 0; g < 8; ++g) {
      for (int l = 0; l < 8; ++l) {
        const auto bit = static_cast<int16_t>(8 * (8 * c + l) + 7 - g);
        const int expected = GfxBit(m, bit) + 2 * GfxBit(m, static_cast<int16_t>(bit + 0x4000));
        ASSERT_EQ(m.CharPixels[64 * c + 8 * g + l], expected) << c << " " << g << " " << l;
      }
    }
  }
}

TEST(DecodeCharset, GfxBitCountsFromTheTopBit) {
  Machine m;
  m.GfxRom[0] = 0x80;
  m.GfxRom[1] = 0x01;
  m.GfxRom[0xFFF] = 0x01;
  EXPECT_EQ(GfxBit(m, 0), 1);
  EXPECT_EQ(GfxBit(m, 1), 0);
  EXPECT_EQ(GfxBit(m, 8), 0);
  EXPECT_EQ(GfxBit(m, 15), 1);
  EXPECT_EQ(GfxBit(m, 32767), 1);
  EXPECT_EQ(GfxBit(m, 32766), 0);
}

// ---------------------------------------------------------------- helpers

// Gives every character a picture that names it: pixel k of character t is 1 or 2
// after bit k mod 8 of t. Then the character in any cell can be read back.
void SignCharacters(Machine& m) {
  for (int t = 0; t < kCharsPerPlane; ++t) {
    for (int k = 0; k < 64; ++k) m.CharPixels[64 * t + k] = 1 + ((t >> (k % 8)) & 1);
  }
}

// The character drawn at cell (cx, cy) of a plane, or -1 if no signed character is there.
int CharacterAt(const Machine& m, int plane, int cx, int cy) {
  int t = 0;
  for (int k = 0; k < 64; ++k) {
    const uint8_t p = m.FrameBuffer(plane, 8 * cx + k % 8, 8 * cy + k / 8);
    if (p != 1 && p != 2) return -1;
    if (k < 8)
      t |= (p - 1) << k;
    else if (p - 1 != ((t >> (k % 8)) & 1))
      return -1;
  }
  return t;
}

// The board's name and video bases, as its start sets them, with every object hidden.
void SetUpBoard(Machine& m, const BoardDescription& board) {
  m.SetCurrentGame(board.name);
  m.PlayfieldBase = board.playfieldBase;
  m.ObjPictureBase = board.objPictureBase;
  m.ObjXBase = board.objXBase;
  m.ObjYBase = board.objYBase;
  for (int j = 0; j < 16; ++j) m.Memory[m.ObjYBase + j] = 0xFF;
}

// Pixels inside the change marks of the picture.
int MarkedPixels(const Picture& picture) {
  int n = 0;
  for (const Picture::Span& s : picture.changed) n += s.Empty() ? 0 : s.right - s.left + 1;
  return n;
}

bool EveryRowWhole(const Picture& picture) {
  for (const Picture::Span& s : picture.changed) {
    if (s.left != 0 || s.right != 256) return false;
  }
  return true;
}

// ---------------------------------------------------------------- tiles

TEST(DrawTile, CopiesTheCharacterRowByRowIntoTheDrawPlaneOnly) {
  Machine m;
  for (int k = 0; k < 64; ++k) m.CharPixels[320 + k] = static_cast<uint8_t>((k * 5 + k / 8) % 4);
  m.FrameBuffer.cells.fill(3);  // tiles are opaque: their 0s replace this
  m.DrawPlane = 1;
  DrawTile(m, 5, 2, 3);
  for (int y = 20; y < 36; ++y) {
    for (int x = 12; x < 28; ++x) {
      const bool inside = x >= 16 && x < 24 && y >= 24 && y < 32;
      const uint8_t expected = inside ? m.CharPixels[320 + 8 * (y - 24) + (x - 16)] : 3;
      ASSERT_EQ(m.FrameBuffer(1, x, y), expected) << x << "," << y;
      ASSERT_EQ(m.FrameBuffer(0, x, y), 3) << x << "," << y;
    }
  }
}

struct PlayfieldCase {
  const char* what;
  const BoardDescription* board;
  int index;      // offset from PlayfieldBase
  uint8_t value;  // the byte stored there
  int cx, cy;     // the cell it must draw
  int character;  // and the character it must draw there
};

const PlayfieldCase kPlayfieldCases[] = {
    {"first byte is the bottom cell of column 0", &kDravella, 0, 0x01, 0, 31, 65},
    {"byte 31 is the top of column 0", &kDravella, 31, 0x01, 0, 0, 65},
    {"byte 32 starts column 1", &kDravella, 32, 0x01, 1, 31, 65},
    {"last byte is the top of column 29", &kDravella, 959, 0x01, 29, 0, 65},
    {"Dravella 0xBF is the last character", &kDravella, 100, 0xBF, 3, 27, 255},
    {"Dravella 0xC0 wraps to character 0", &kDravella, 100, 0xC0, 3, 27, 0},
    {"Dravella 0xFF wraps to character 63", &kDravella, 100, 0xFF, 3, 27, 63},
    {"Quenmoor 0x40 is character 192", &kQuenmoor, 0, 0x40, 0, 31, 192},
    {"Quenmoor 0xBF is character 127", &kQuenmoor, 0, 0xBF, 0, 31, 127},
    {"Quenmoor 0xFF is character 255", &kQuenmoor, 0, 0xFF, 0, 31, 255},
    {"Quenmoor ignores bit 7", &kQuenmoor, 959, 0x81, 29, 0, 65},
};

TEST(RenderFrame, PlayfieldBytesDrawTheirCharacterInTheirCell) {
  for (const PlayfieldCase& tc : kPlayfieldCases) {
    SCOPED_TRACE(tc.what);
    Machine m;
    SetUpBoard(m, *tc.board);
    SignCharacters(m);
    m.Memory[m.PlayfieldBase + tc.index] = tc.value;  // every other byte is 0: character 64
    m.DrawPlane = 0;
    RenderFrame(m);
    for (int cx = 0; cx < 30; ++cx) {
      for (int cy = 0; cy < 32; ++cy) {
        const int expected = (cx == tc.cx && cy == tc.cy) ? tc.character : 64;
        ASSERT_EQ(CharacterAt(m, 0, cx, cy), expected) << "cell " << cx << "," << cy;
      }
    }
  }
}

// ---------------------------------------------------------------- motion objects

// Object pictures used below: the first character reads 3 in its column 0, 0
// (transparent) in column 3 and 1 elsewhere; the second reads 3 in column 0 and 2
// elsewhere. Every row is alike, so a row of the frame shows the columns' order.
void PaintObjectCharacters(Machine& m, int c0, uint8_t background) {
  for (int k = 0; k < 64; ++k) {
    const int col = k % 8;
    m.CharPixels[64 * c0 + k] = col == 0 ? 3 : col == 3 ? 0 : 1;
    m.CharPixels[64 * (c0 + 1) + k] = col == 0 ? 3 : 2;
    m.CharPixels[64 * 64 + k] = background;  // playfield byte 0 on Dravella
  }
}

struct ObjectCase {
  const char* what;
  uint8_t p, h, v;
  uint8_t background;  // playfield pixel value everywhere
  int firstRow;        // top row of the object, or -1 when nothing is drawn
  int x;               // where `row` starts
  std::string row;     // expected pixel values from x on; '.' keeps the background
};

const ObjectCase kObjectCases[] = {
    {"unflipped H 238 starts at x 0", 0x00, 238, 100, 0, 148, 0, "311.111132222222"},
    {"flipped H 238 is one column further right, mirrored", 0x80, 238, 100, 0, 148, 1,
     "222222231111.113"},
    {"H 0 shows two columns at the right edge", 0x00, 0, 100, 0, 148, 238, "31"},
    {"H 240 wraps from the left, clipping columns 0 and 1", 0x00, 240, 100, 0, 148, 0,
     "1.1111..222222"},
    {"V 247 draws rows 1..8", 0x00, 238, 247, 0, 1, 0, "311.111132222222"},
    {"V 0 draws rows 248..255", 0x00, 238, 0, 0, 248, 0, "311.111132222222"},
    {"V 248 hides the object", 0x00, 238, 248, 0, -1, 0, ""},
    {"pixel 0 leaves the playfield", 0x00, 238, 100, 2, 148, 0, "3112111132222222"},
    {"bit 0 selects characters from 128", 0x01, 238, 100, 0, 148, 0, "311.111132222222"},
};

TEST(RenderFrame, MotionObjectsArePlacedMirroredClippedAndTransparent) {
  for (const ObjectCase& tc : kObjectCases) {
    SCOPED_TRACE(tc.what);
    Machine m;
    SetUpBoard(m, kDravella);
    const int c0 = (tc.p & 0x3E) + 128 * (tc.p & 0x01);
    PaintObjectCharacters(m, c0, tc.background);
    m.Memory[m.ObjPictureBase + 5] = tc.p;
    m.Memory[m.ObjXBase + 5] = tc.h;
    m.Memory[m.ObjYBase + 5] = tc.v;
    m.DrawPlane = 1;
    RenderFrame(m);
    for (int y = 0; y < 257; ++y) {
      for (int x = 0; x < 257; ++x) {
        char expected = x < 240 && y < 256 ? static_cast<char>('0' + tc.background) : '0';
        const bool objectRow = tc.firstRow >= 0 && y >= tc.firstRow && y < tc.firstRow + 8;
        if (objectRow && x >= tc.x && x < tc.x + static_cast<int>(tc.row.size()) &&
            tc.row[x - tc.x] != '.') {
          expected = tc.row[x - tc.x];
        }
        ASSERT_EQ(static_cast<char>('0' + m.FrameBuffer(1, x, y)), expected) << x << "," << y;
        // The screen started black like plane 0, so it now shows the frame.
        ASSERT_EQ(static_cast<char>('0' + m.Screen(x, y)), expected) << x << "," << y;
      }
    }
  }
}

TEST(RenderFrame, LaterObjectsCoverEarlierOnes) {
  Machine m;
  SetUpBoard(m, kDravella);
  for (int k = 0; k < 64; ++k) {
    m.CharPixels[64 * 2 + k] = 2;  // object 3: characters 2 and 3, solid
    m.CharPixels[64 * 3 + k] = 2;
    m.CharPixels[64 * 4 + k] = k % 8 == 0 ? 1 : 0;  // object 9: characters 4 and 5, column 0 only
    m.CharPixels[64 * 5 + k] = k % 8 == 0 ? 1 : 0;
  }
  for (int j : {3, 9}) {
    m.Memory[m.ObjPictureBase + j] = j == 3 ? 2 : 4;
    m.Memory[m.ObjXBase + j] = 238;
    m.Memory[m.ObjYBase + j] = 100;
  }
  m.DrawPlane = 0;
  RenderFrame(m);
  const std::string expected = "1222222212222222";
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(static_cast<char>('0' + m.FrameBuffer(0, x, 150)), expected[x]) << x;
  }
}

// ---------------------------------------------------------------- presentation

// What a frontend does with each frame: shows the marked pixels and takes the picture.
int Take(Machine& m) {
  const int marked = MarkedPixels(m.Screen);
  m.Screen.Taken();
  return marked;
}

bool ScreenAll(const Machine& m, uint8_t value) {
  for (uint8_t pixel : m.Screen.pixels) {
    if (pixel != value) return false;
  }
  return true;
}

TEST(RenderFrame, SendsOnlyChangedPixelsAndAlternatesPlanes) {
  Machine m;
  SetUpBoard(m, kDravella);
  for (int k = 0; k < 64; ++k)
    m.CharPixels[64 * 65 + k] = k < 8 ? 3 : 0;  // top row of character 65
  m.DrawPlane = 1;

  RenderFrame(m);  // all of the playfield is character 64, blank like plane 0
  EXPECT_EQ(Take(m), 0);
  EXPECT_EQ(m.DrawPlane, 0);

  m.Memory[m.PlayfieldBase + 32 * 4 + 31] = 0x01;  // cell (4, 0) becomes character 65
  RenderFrame(m);
  for (int x = 30; x < 42; ++x) EXPECT_EQ(m.Screen(x, 0), x >= 32 && x < 40 ? 3 : 0) << x;
  EXPECT_EQ(Take(m), 8);
  EXPECT_EQ(m.DrawPlane, 1);
  EXPECT_EQ(m.FrameBuffer.cells, [&] {
    auto planes = m.FrameBuffer;  // after a present both planes hold the frame
    std::copy(planes.cells.begin(), planes.cells.begin() + 257 * 257,
              planes.cells.begin() + 257 * 257);
    return planes.cells;
  }());

  RenderFrame(m);  // the same frame again
  EXPECT_EQ(Take(m), 0);

  m.Memory[m.PlayfieldBase + 32 * 4 + 31] = 0x00;  // and back: only those 8 pixels again
  RenderFrame(m);
  EXPECT_EQ(Take(m), 8);
  EXPECT_TRUE(ScreenAll(m, 0));
}

// Pixels of the plane last shown that differ from the blank frame about to be drawn, and
// the columns each row must then mark; every other row stays unmarked, and every pixel
// outside the marks keeps what the screen held.
struct ChangeCase {
  const char* what;
  std::vector<std::pair<int, int>> pixels;           // (x, y) that held 1
  std::vector<std::pair<int, Picture::Span>> spans;  // row, marked columns
};

const ChangeCase kChangeCases[] = {
    {"one pixel", {{5, 7}}, {{7, {5, 5}}}},
    {"two pixels in one word", {{17, 3}, {22, 3}}, {{3, {17, 22}}}},
    {"a span runs from the first change to the last", {{3, 10}, {200, 10}}, {{10, {3, 200}}}},
    {"the odd last column", {{256, 0}}, {{0, {256, 256}}}},
    {"the whole last row", {{0, 256}, {128, 256}, {256, 256}}, {{256, {0, 256}}}},
    {"rows are marked apart", {{8, 1}, {9, 2}, {250, 2}}, {{1, {8, 8}}, {2, {9, 250}}}},
};

TEST(RenderFrame, WithoutAnEraseMarksExactlyTheChangedPixels) {
  for (const ChangeCase& tc : kChangeCases) {
    SCOPED_TRACE(tc.what);
    Machine m;
    SetUpBoard(m, kDravella);  // every character blank: the frame is all 0
    m.DrawPlane = 1;
    for (auto [x, y] : tc.pixels) m.FrameBuffer(0, x, y) = 1;
    m.Screen.pixels.fill(2);
    RenderFrame(m);
    EXPECT_FALSE(m.Screen.erased);
    for (int y = 0; y < 257; ++y) {
      Picture::Span want;
      for (const auto& [row, span] : tc.spans) {
        if (row == y) want = span;
      }
      EXPECT_EQ(m.Screen.changed[y].left, want.left) << "row " << y;
      EXPECT_EQ(m.Screen.changed[y].right, want.right) << "row " << y;
    }
    for (int y = 0; y < 257; ++y) {
      for (int x = 0; x < 257; ++x) {
        const bool changed =
            std::find(tc.pixels.begin(), tc.pixels.end(), std::pair{x, y}) != tc.pixels.end();
        ASSERT_EQ(m.Screen(x, y), changed ? 0 : 2) << x << "," << y;
        ASSERT_EQ(m.FrameBuffer(0, x, y), 0) << x << "," << y;  // the plane took the frame
      }
    }
  }
}

// After an erase the frame goes to the screen whole, though the planes already hold the
// same picture and nothing differs; the next frame marks only what changed again.
TEST(RenderFrame, AfterAnEraseSendsTheWholeFrame) {
  Machine m;
  SetUpBoard(m, kQuenmoor);
  for (int k = 0; k < 64; ++k) m.CharPixels[64 * 64 + k] = 1 + k % 3;  // playfield byte 0
  m.DrawPlane = 0;
  RenderFrame(m);
  EXPECT_EQ(Take(m), 240 * 256);  // the first frame against blank planes
  RenderFrame(m);
  EXPECT_EQ(Take(m), 0);  // both planes hold this picture

  ClearScreen(m);
  EXPECT_TRUE(m.Screen.erased);
  EXPECT_TRUE(EveryRowWhole(m.Screen));
  EXPECT_TRUE(ScreenAll(m, 0));
  RenderFrame(m);
  EXPECT_TRUE(m.Screen.erased);
  EXPECT_TRUE(EveryRowWhole(m.Screen));
  for (int y = 0; y < 257; ++y) {
    for (int x = 0; x < 257; ++x) {
      const uint8_t want = x < 240 && y < 256 ? 1 + (8 * (y % 8) + x % 8) % 3 : 0;
      ASSERT_EQ(m.Screen(x, y), want) << x << "," << y;
      ASSERT_EQ(m.FrameBuffer(0, x, y), want) << x << "," << y;
      ASSERT_EQ(m.FrameBuffer(1, x, y), want) << x << "," << y;
    }
  }
  EXPECT_FALSE(m.WholeFrameDue);
  m.Screen.Taken();
  RenderFrame(m);
  EXPECT_EQ(Take(m), 0);

  RequestWholeFrame(m);  // a frontend that lost its copy
  RenderFrame(m);
  EXPECT_FALSE(m.Screen.erased);
  EXPECT_TRUE(EveryRowWhole(m.Screen));
}

TEST(Picture, TakenClearsTheMarksAndTheErasedFlag) {
  Machine m;
  m.Screen.pixels.fill(3);
  ClearScreen(m);
  m.Screen.Taken();
  EXPECT_FALSE(m.Screen.erased);
  for (const Picture::Span& s : m.Screen.changed) EXPECT_TRUE(s.Empty());
  EXPECT_TRUE(ScreenAll(m, 0));  // what the erase left, still there
  EXPECT_TRUE(m.WholeFrameDue);  // the frame still owes the screen its whole picture
}

// ---------------------------------------------------------------- viewer

TEST(ShowCharset, DrawsTheGridIntoTheDrawPlaneAndSendsTheWholePlane) {
  Machine m;
  SignCharacters(m);
  m.FrameBuffer.cells.fill(3);
  m.DrawPlane = 0;
  ShowCharset(m);
  for (int n = 0; n < 256; ++n) ASSERT_EQ(CharacterAt(m, 0, n % 32, n / 32), n) << n;
  EXPECT_EQ(CharacterAt(m, 0, 1, 1), 33);
  EXPECT_TRUE(EveryRowWhole(m.Screen));
  EXPECT_EQ(m.DrawPlane, 0);
  for (int y = 0; y < 257; ++y) {
    for (int x = 0; x < 257; ++x) {
      ASSERT_EQ(m.Screen(x, y), m.FrameBuffer(0, x, y)) << x << "," << y;
      ASSERT_EQ(m.FrameBuffer(1, x, y), 3) << x << "," << y;  // the other plane is untouched
    }
  }
  EXPECT_EQ(m.Screen(100, 100), 3);  // outside the grid: what the plane held
}

TEST(ShowCharset, BeforeAnyBoardStartTheGridIsBlack) {
  Machine m;
  m.Screen.pixels.fill(2);
  ShowCharset(m);
  EXPECT_TRUE(ScreenAll(m, 0));
  EXPECT_TRUE(EveryRowWhole(m.Screen));
}

}  // namespace
}  // namespace brimtock
