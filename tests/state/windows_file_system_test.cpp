// Windows's file system: an atomic write that fails part way leaves the old file whole and
// no file of its own behind, one that succeeds replaces the file, and names outside ASCII
// (given as UTF-8) reach the disk and come back from a listing as they were given.

#include "services/windows_file_system.h"

#include <gtest/gtest.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace brimtock {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<uint8_t> Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(WindowsFileSystem& files, const fs::path& folder) {
  std::vector<std::string> names = files.List(folder);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> Bytes(std::size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i * 7);
  return v;
}

// Writes as _write does until `limit` bytes are written in all, then fails with `error`.
WriteSome FailingAfter(std::size_t limit, int error) {
  auto written = std::make_shared<std::size_t>(0);
  return [=](int fd, const uint8_t* data, std::size_t size) -> ssize_t {
    if (*written >= limit) {
      errno = error;
      return -1;
    }
    const int n = _write(fd, data, static_cast<unsigned>(std::min(size, limit - *written)));
    if (n > 0) *written += static_cast<std::size_t>(n);
    return n;
  };
}

TEST(WindowsFileSystem, AFailedWriteLeavesTheOldFileAndNothingElse) {
  const std::vector<uint8_t> fresh = Bytes(100000, 9);
  struct Case {
    const char* what;
    WriteSome write;
    std::string words;
  };
  const Case kCases[] = {
      {"full at once", FailingAfter(0, ENOSPC), "the disk is full"},
      {"full half-way", FailingAfter(50000, ENOSPC), "the disk is full"},
      {"refused at the last byte", FailingAfter(99999, EACCES), "permission denied"},
      {"makes no progress", [](int, const uint8_t*, std::size_t) -> ssize_t { return 0; },
       "input/output error"},
  };
  for (const bool oldFile : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (oldFile ? ", over a file" : ", no file before"));
      TempDir dir;
      const fs::path target = dir.path() / "game.state";
      const std::vector<uint8_t> old = Bytes(3000, 1);
      if (oldFile) dir.Write("game.state", old);
      WindowsFileSystem files(c.write);
      EXPECT_EQ(files.WriteAtomically(target, fresh),
                "could not save \"" + Utf8Of(target) + "\": " + c.words);
      if (oldFile) {
        EXPECT_EQ(Contents(target), old);
        EXPECT_EQ(Names(files, dir.path()), std::vector<std::string>{"game.state"});
      } else {
        EXPECT_EQ(Names(files, dir.path()), std::vector<std::string>{});
      }
    }
  }
}

// Over an old file and into folders still to be made, with names in UTF-8 that are not
// ASCII: the bytes are read back through the same file system, whole and at an offset.
TEST(WindowsFileSystem, ReplacesTheFileUnderANameOutsideAscii) {
  TempDir dir;
  WindowsFileSystem files;
  const fs::path folder = dir.path() / PathFromUtf8("Spiele \xC3\xBC \xC3\xA9") / "saves";
  const fs::path target = folder / PathFromUtf8("r\xC3\xA9sum\xC3\xA9.state");
  const std::vector<uint8_t> first = Bytes(5000, 1), second = Bytes(10007, 3);
  EXPECT_EQ(files.WriteAtomically(target, first), "");
  EXPECT_EQ(files.WriteAtomically(target, second), "");

  EXPECT_EQ(Names(files, folder), std::vector<std::string>{"r\xC3\xA9sum\xC3\xA9.state"});
  EXPECT_EQ(files.FileLength(target), 10007);
  const FileBytes read = files.ReadFile(target, 1 << 20);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.bytes, second);
  OpenedFile opened = files.OpenForReading(target);
  ASSERT_NE(opened.file, nullptr) << opened.error;
  uint8_t piece[3] = {};
  std::string error;
  EXPECT_EQ(opened.file->ReadAt(10004, piece, sizeof piece, error), 3);
  EXPECT_EQ(std::vector<uint8_t>(piece, piece + 3),
            std::vector<uint8_t>(second.end() - 3, second.end()));
  EXPECT_EQ(files.Probe(target).kind, FileKind::Regular);
  EXPECT_EQ(files.Probe(folder).kind, FileKind::Directory);
  opened.file.reset();  // Windows replaces no file that is open

  EXPECT_EQ(files.WriteAtomically(target, {}), "");
  EXPECT_EQ(files.FileLength(target), 0);
}

// A save cut off by the end of its process leaves a file of the fresh name; the next save
// into that folder removes it, and nothing of any other name.
TEST(WindowsFileSystem, TheNextSaveRemovesWhatAnInterruptedOneLeft) {
  TempDir dir;
  WindowsFileSystem files;
  // Process ids on Windows are multiples of four: no process has this one.
  dir.Write(".game.state.4294967.0.123.tmp", Bytes(10, 1));
  dir.Write(".game.state.x.0.123.tmp", Bytes(10, 2));
  dir.Write("notes.tmp", Bytes(10, 3));
  EXPECT_EQ(files.WriteAtomically(dir.path() / "game.state", Bytes(10, 4)), "");
  EXPECT_EQ(Names(files, dir.path()),
            (std::vector<std::string>{".game.state.x.0.123.tmp", "game.state", "notes.tmp"}));
}

TEST(WindowsFileSystem, SaysWhatIsInTheWay) {
  TempDir dir;
  WindowsFileSystem files;
  fs::create_directory(dir.path() / "slot.state");
  const std::string words = files.WriteAtomically(dir.path() / "slot.state", Bytes(10, 1));
  EXPECT_TRUE(words.starts_with("could not save \"" + Utf8Of(dir.path() / "slot.state") + "\": "))
      << words;
  EXPECT_EQ(Names(files, dir.path()), std::vector<std::string>{"slot.state"});
}

}  // namespace
}  // namespace brimtock
