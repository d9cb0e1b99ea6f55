// The character text and the graphics images made from it, read back by the
// emulator's own character decoding.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "charset_text.h"
#include "machine.h"
#include "temp_dir.h"
#include "video/video.h"

namespace brimtock {
namespace {

using demo::EncodePlanes;
using demo::ParseCharacterSet;

// Character 5 has a value of each kind, in both spellings, at the corners; the pair
// at 254 is the last one that fits.
constexpr const char* kFixture = R"(; a comment
char 5 corners
#......+
........
........
........
........
........
........
o......3

pair 254 the last pair
2..............1
................
................
................
................
................
................
+..............#
)";

// CharPixels is one flat array of 64 values a character, row by row. Row 7, column 0 of character
// 5 is at 64 * 5 + 8 * 7 + 0 = 376.
int Pixel(const Machine& m, int c, int row, int column) {
  return m.CharPixels[64 * c + 8 * row + column];
}

TEST(CharsetText, ImagesDecodeToThePixelsOfTheText) {
  const auto parsed = ParseCharacterSet(kFixture);
  ASSERT_EQ(parsed.error, "");
  const auto images = EncodePlanes(parsed.set);
  Machine m;
  // DecodeCharset takes the machine alone, so both planes must be in GfxRom before it is called:
  // plane 0 from the start, plane 1 directly after its 2048 bytes (256 characters of 8 bytes).
  std::copy(images.plane0.begin(), images.plane0.end(), m.GfxRom.begin());
  std::copy(images.plane1.begin(), images.plane1.end(), m.GfxRom.begin() + 0x800);
  DecodeCharset(m);

  struct Expected {
    int c, row, column, value;
  };
  // The symbols '.', '+', 'o' and '#' stand for 0 to 3, as the digits do. A pair's 16 columns are
  // split between two codes: the '1' in column 15 of its top row becomes column 7 of character
  // 255.
  const Expected kPixels[] = {
      {5, 0, 0, 3},   {5, 0, 7, 1},   {5, 7, 0, 2},   {5, 7, 7, 3},   {5, 3, 3, 0},
      {254, 0, 0, 2}, {255, 0, 7, 1}, {254, 7, 0, 1}, {255, 7, 7, 3}, {255, 0, 0, 0},
  };
  for (const Expected& p : kPixels) {
    EXPECT_EQ(Pixel(m, p.c, p.row, p.column), p.value)
        << "character " << p.c << " row " << p.row << " column " << p.column;
  }
  // Each of the two blocks lights its four corners, which makes 8. Counting over all 256
  // characters also catches stray pixels in codes the text never mentions.
  int lit = 0;
  for (int i = 0; i < 64 * 256; ++i) lit += m.CharPixels[i] != 0;
  EXPECT_EQ(lit, 8) << "no pixel may appear that the text does not draw";
  // Column 0 of character 5: row 0 in bit 0 of both planes, row 7 in bit 7 of plane 1.
  EXPECT_EQ(images.plane0[8 * 5], 0x01);
  // A byte holds one column, and a character's eight bytes start at 8 * code. Value 3 in row 0
  // sets bit 0 in both planes, while value 2 in row 7 sets bit 7 here only: 0x80 | 0x01 = 0x81.
  EXPECT_EQ(images.plane1[8 * 5], 0x81);
}

TEST(CharsetText, MalformedTextIsRefusedWithItsLine) {
  const std::string rows =
      "........\n........\n........\n........\n"
      "........\n........\n........\n........\n";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // A bad row is reported at its own line, a block with too few rows at its header's. The
  // duplicate check compares numbers, not spelling (0x07 is 7), and covers both codes of a pair:
  // "pair 8" also claims 9.
  const Case kCases[] = {
      {"code past 255", "char 256\n" + rows, "line 1: character code '256' outside 0..255"},
      {"pair past 255", "pair 255\n" + rows,
       "line 1: character code '255' outside 0..255 (a pair takes two codes)"},
      {"code not a number", "char five\n" + rows, "line 1: character code 'five' outside 0..255"},
      {"short row", "char 1\n.......\n", "line 2: row of 7 pixels, expected 8"},
      {"pair row of 8", "pair 2\n........\n", "line 2: row of 8 pixels, expected 16"},
      {"unknown symbol", "char 1\n...x....\n", "line 2: unknown pixel symbol 'x'"},
      {"defined twice", "char 7\n" + rows + "char 0x07\n" + rows,
       "line 10: character 7 defined twice"},
      {"pair over a character", "char 9\n" + rows + "pair 8\n",
       "line 10: character 9 defined twice"},
      {"block cut short at the end", "char 1\n........\n", "line 1: block has 1 rows, expected 8"},
      {"block cut short by a header", "char 1\n........\nchar 2\n",
       "line 1: block has 1 rows, expected 8"},
      {"row outside a block", "; nothing yet\n........\n", "line 2: pixel row outside a block"},
  };
  for (const Case& tc : kCases) {
    EXPECT_EQ(ParseCharacterSet(tc.text).error, tc.error) << tc.what;
  }
}

// The tool as the build runs it: a bad text leaves no images behind.
TEST(CharsetText, ToolWritesBothImagesOrNone) {
  testing::TempDir dir;
  const std::string fixture = kFixture;
  const auto good = dir.Write("good.txt", std::vector<uint8_t>(fixture.begin(), fixture.end()));
  const std::string bad = "char 1\n...x....\n";
  const auto badPath = dir.Write("bad.txt", std::vector<uint8_t>(bad.begin(), bad.end()));
  // Both runs write to the same p0 and p1. The result of std::system is only compared with zero,
  // which means success.
  const auto run = [&](const std::filesystem::path& text) {
    const std::string command = std::string(BRIMTOCK_GFXROM) + " " + text.string() + " " +
                                (dir.path() / "p0").string() + " " + (dir.path() / "p1").string() +
                                " 2>/dev/null";
    return std::system(command.c_str());
  };
  ASSERT_EQ(run(good), 0);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "p0"), 2048u);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "p1"), 2048u);
  // Without removing the good run's images, the checks below would find them and could not tell
  // whether the bad run wrote any.
  std::filesystem::remove(dir.path() / "p0");
  std::filesystem::remove(dir.path() / "p1");
  EXPECT_NE(run(badPath), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "p0"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "p1"));
}

// What the demo programs draw must exist in their character set.
TEST(CharsetText, DemoSetDefinesEveryCharacterTheProgramsUse) {
  std::ifstream in(std::filesystem::path(BRIMTOCK_DEMO_SOURCE_DIR) / "charset.txt");
  ASSERT_TRUE(in);
  std::ostringstream text;
  text << in.rdbuf();
  const auto parsed = ParseCharacterSet(text.str());
  ASSERT_EQ(parsed.error, "");
  std::string used = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The font lies 32 above ASCII: space (32) is character 64, '0' (48) is 80 and 'Z' (90) is 122.
  // The space needs a definition too.
  for (char ch : used) EXPECT_TRUE(parsed.set.defined[ch + 32]) << "font character '" << ch << "'";
  // Ship, two bug frames, shot, explosion, saucer; stars, blocks, frame, life.
  for (int c :
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 128, 129, 192, 193, 194, 200, 201, 202, 203, 204, 205}) {
    EXPECT_TRUE(parsed.set.defined[c]) << "character " << c;
  }
}

}  // namespace
}  // namespace brimtock
