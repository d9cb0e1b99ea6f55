// Label files as ld65 writes them, damaged ones and missing ones.

#include "debug/labels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace brimtock {
namespace {

// The file ld65 -Ln wrote for asm/trace.s.
TEST(Labels, LoadsTheFileLd65Writes) {
  const LabelFile file = LoadLabels(BRIMTOCK_TRACE_LABELS);
  EXPECT_TRUE(file.ok()) << (file.problems.empty() ? "" : file.problems[0].text);
  EXPECT_EQ(file.labels.size(), 5u);
  EXPECT_EQ(file.labels.Find("irq"), 0x4000);
  EXPECT_EQ(file.labels.Find("reset"), 0x4003);
  EXPECT_EQ(file.labels.Find("loop"), 0x400F);
  EXPECT_EQ(file.labels.Find("ticks"), 0x0001);
  ASSERT_NE(file.labels.At(0x0000), nullptr);
  EXPECT_EQ(*file.labels.At(0x0000), "count");
  EXPECT_EQ(file.labels.At(0x4001), nullptr);
  EXPECT_EQ(file.labels.Find("nothing"), std::nullopt);
}

TEST(Labels, MissingFileIsOneProblem) {
  const LabelFile file = LoadLabels("/nonexistent/brimtock/demo.lbl");
  ASSERT_EQ(file.problems.size(), 1u);
  EXPECT_EQ(file.problems[0].line, 0);
  EXPECT_NE(file.problems[0].text.find("/nonexistent/brimtock/demo.lbl"), std::string::npos);
  EXPECT_TRUE(file.labels.empty());
  // A folder is no label file either.
  EXPECT_EQ(LoadLabels(std::filesystem::temp_directory_path()).problems.size(), 1u);
}

// Each damaged line is reported by its number; the good lines around it still load.
TEST(Labels, DamagedLinesAreNamedAndSkipped) {
  struct Case {
    const char* line;
    const char* problem;  // a part of the problem's text
  };
  const Case cases[] = {
      {"xl 00C000 .start", "expected \"al\""},
      {"al", "no address"},
      {"al 00C0G0 .start", "not hexadecimal"},
      {"al 010000 .start", "beyond FFFF"},
      {"al 00000000000000000000000000C000 .far", ""},  // leading zeros are still FFFF or below
      {"al 99999999999999999999999999 .huge", "beyond FFFF"},
      {"al 00C000", "no label"},
      {"al 00C000 start", "does not start with '.'"},
      {"al 00C000 .", "does not start with '.'"},
      {"al 00C000 .start extra", "more than a label"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("al 001000 .before\n") + c.line + "\nal 001002 .after\n";
    const LabelFile file = ParseLabels(text);
    EXPECT_EQ(file.labels.Find("before"), 0x1000) << c.line;
    EXPECT_EQ(file.labels.Find("after"), 0x1002) << c.line;
    if (*c.problem == 0) {
      EXPECT_TRUE(file.ok()) << c.line;
      continue;
    }
    ASSERT_EQ(file.problems.size(), 1u) << c.line;
    EXPECT_EQ(file.problems[0].line, 2) << c.line;
    EXPECT_TRUE(file.problems[0].text.starts_with("line 2: ")) << file.problems[0].text;
    EXPECT_NE(file.problems[0].text.find(c.problem), std::string::npos) << file.problems[0].text;
    EXPECT_EQ(file.labels.size(), 2u) << c.line;
  }
}

TEST(Labels, BlankLinesCommentsAndLineEndings) {
  const LabelFile file =
      ParseLabels("\r\n  \n# made by hand\n; too\nal C000 .start\r\n\tal 0012\t.ptr");
  EXPECT_TRUE(file.ok()) << (file.problems.empty() ? "" : file.problems[0].text);
  EXPECT_EQ(file.labels.Find("start"), 0xC000);
  EXPECT_EQ(file.labels.Find("ptr"), 0x12);
}

// ld65 gives one address several names (a segment's start and its first label): the
// first is shown, every one is found. A name given twice (local labels of two scopes)
// is shown at both and found at its first.
TEST(Labels, SeveralNamesForOneAddress) {
  const LabelFile file =
      ParseLabels("al 00C000 .__CODE_RUN__\nal 00C000 .start\nal 00C010 .start\n");
  EXPECT_TRUE(file.ok());
  ASSERT_NE(file.labels.At(0xC000), nullptr);
  EXPECT_EQ(*file.labels.At(0xC000), "__CODE_RUN__");
  EXPECT_EQ(file.labels.Find("start"), 0xC000);
  ASSERT_NE(file.labels.At(0xC010), nullptr);
  EXPECT_EQ(*file.labels.At(0xC010), "start");
}

}  // namespace
}  // namespace brimtock
