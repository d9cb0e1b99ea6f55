// Label files as ld65 writes them, damaged ones and missing ones.

#include "debug/labels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "services/label_file.h"
#include "services/native_file_system.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

// The file ld65 -Ln wrote for asm/trace.s.
TEST(Labels, LoadsTheFileLd65Writes) {
  NativeFileSystem files;
  const LabelFile file = LoadLabels(files, BRIMTOCK_TRACE_LABELS);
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
  NativeFileSystem files;
  const LabelFile file = LoadLabels(files, "/nonexistent/brimtock/demo.lbl");
  ASSERT_EQ(file.problems.size(), 1u);
  EXPECT_EQ(file.problems[0].line, 0);
  EXPECT_NE(file.problems[0].text.find("/nonexistent/brimtock/demo.lbl"), std::string::npos);
  EXPECT_TRUE(file.labels.empty());
  // A folder is no label file either.
  EXPECT_EQ(LoadLabels(files, std::filesystem::temp_directory_path()).problems.size(), 1u);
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

// Files that would cost minutes and gigabytes if taken whole: each is read, or refused,
// at the cost of its reading, and reported in a few lines of a message.
TEST(Labels, AHostileFileIsReportedInAFewLines) {
  namespace fs = std::filesystem;
  const auto text = [](std::string content) {
    return [content = std::move(content)](const fs::path& path) {
      std::ofstream(path, std::ios::binary) << content;
    };
  };
  std::string badLines;
  for (int i = 0; i < 100000; ++i) badLines += "xl 00C000 .start\n";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> write;
    std::size_t problems;
    int more;              // damaged lines counted, not listed
    const char* contains;  // in the message's text
  } cases[] = {
      {"100000 damaged lines", text(badLines), kLabelProblemsKept, 100000 - int{kLabelProblemsKept},
       "... and 99992 more damaged lines"},
      {"nine damaged lines", text(badLines.substr(0, 9 * 17)), kLabelProblemsKept, 1,
       "... and 1 more damaged line"},
      {"a line of a mebibyte of zeros", text(std::string(1 << 20, '\0')), 1, 0,
       "line 1: expected \"al\", found \"????????????????????????...\""},
      {"a word too long to quote", text("al 00C000 " + std::string(5000, 'x')), 1, 0,
       "the label \"xxxxxxxxxxxxxxxxxxxxxxxx...\" does not start"},
      {"one byte above 16 MiB",
       [](const fs::path& path) {
         std::ofstream(path, std::ios::binary) << "al 00C000 .start\n";
         fs::resize_file(path, kLabelFileMaxBytes + 1);
       },
       1, 0, " is 16777217 bytes, more than the 16 MiB a label file may hold"},
      {"256 MiB of zeros",
       [](const fs::path& path) {
         std::ofstream(path, std::ios::binary).flush();
         fs::resize_file(path, std::uintmax_t{256} << 20);
       },
       1, 0, " is 268435456 bytes, more than the 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const fs::path path = dir.path() / "quenmoor.lbl";
    c.write(path);
    NativeFileSystem files;
    const LabelFile file = LoadLabels(files, path);
    EXPECT_EQ(file.problems.size(), c.problems);
    EXPECT_EQ(file.moreDamagedLines, c.more);
    const std::string message = LabelProblemsText(file);
    EXPECT_NE(message.find(c.contains), std::string::npos) << message;
    std::size_t lines = 1, longest = 0, start = 0;
    for (std::size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1) {
      ++lines;
      longest = std::max(longest, end - start);
    }
    EXPECT_LE(lines, kLabelProblemsKept + 1) << message;
    EXPECT_LT(std::max(longest, message.size() - start), 200u) << message;
  }
}

// A file just within the limit is read whole.
TEST(Labels, AFileOfSixteenMebibytesIsRead) {
  testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "big.lbl";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string line = "al 00C000 .start\n";  // 17 bytes
    for (std::uintmax_t n = 0; n + line.size() <= kLabelFileMaxBytes; n += line.size()) out << line;
    out << std::string(kLabelFileMaxBytes % line.size(), '\n');
  }
  ASSERT_EQ(std::filesystem::file_size(path), kLabelFileMaxBytes);
  NativeFileSystem files;
  const LabelFile file = LoadLabels(files, path);
  EXPECT_TRUE(file.ok()) << LabelProblemsText(file);
  EXPECT_EQ(file.labels.Find("start"), 0xC000);
}

}  // namespace
}  // namespace brimtock
