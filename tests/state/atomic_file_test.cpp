// The atomic file write: a write that fails part way leaves the old file whole and no
// file of its own behind; one that succeeds replaces the file, whatever sizes the writes
// come in.

#include "shell/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> Bytes(std::size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i * 7);
  return v;
}

// Writes as ::write does until `limit` bytes are written in all, then fails with `error`.
WriteSome FailingAfter(std::size_t limit, int error) {
  auto written = std::make_shared<std::size_t>(0);
  return [=](int fd, const uint8_t* data, std::size_t size) -> ssize_t {
    if (*written >= limit) {
      errno = error;
      return -1;
    }
    const ssize_t n = ::write(fd, data, std::min(size, limit - *written));
    if (n > 0) *written += static_cast<std::size_t>(n);
    return n;
  };
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNothingElse) {
  const std::vector<uint8_t> fresh = Bytes(100000, 9);
  struct Case {
    const char* what;
    WriteSome write;
    std::string words;
  };
  // clang-format off
  const Case kCases[] = {
      {"full at once", FailingAfter(0, ENOSPC), "the disk is full"},
      {"full half-way", FailingAfter(50000, ENOSPC), "the disk is full"},
      {"fails at the last byte", FailingAfter(99999, EIO), "input/output error"},
      {"over quota", FailingAfter(4096, EDQUOT), "the disk quota is used up"},
      {"makes no progress", [](int, const uint8_t*, std::size_t) -> ssize_t { return 0; }, "input/output error"},
  };
  // clang-format on
  for (const bool oldFile : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (oldFile ? ", over a file" : ", no file before"));
      TempDir dir;
      const fs::path target = dir.path() / "game.state";
      const std::vector<uint8_t> old = Bytes(3000, 1);
      if (oldFile) dir.Write("game.state", old);
      const std::string error = WriteFileAtomically(target, fresh, c.write);
      EXPECT_EQ(error, "could not save \"" + target.string() + "\": " + c.words);
      if (oldFile) {
        EXPECT_EQ(Contents(target), old);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"game.state"});
      } else {
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{});
      }
    }
  }
}

TEST(AtomicFile, ReplacesTheFileWhateverSizesTheWritesComeIn) {
  TempDir dir;
  const fs::path target = dir.path() / "game.state";
  dir.Write("game.state", Bytes(5000, 1));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::vector<uint8_t> fresh = Bytes(10007, 3);
  // Seven bytes at most each time, and a signal in the way of the second write.
  int calls = 0;
  const WriteSome dribble = [&](int fd, const uint8_t* data, std::size_t size) -> ssize_t {
    if (++calls == 2) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, std::min<std::size_t>(size, 7));
  };
  EXPECT_EQ(WriteFileAtomically(target, fresh, dribble), "");
  EXPECT_EQ(Contents(target), fresh);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"game.state"});
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // And through ::write, with nothing in the way; an empty file too.
  const std::vector<uint8_t> again = Bytes(64, 5);
  EXPECT_EQ(WriteFileAtomically(target, again), "");
  EXPECT_EQ(Contents(target), again);
  EXPECT_EQ(WriteFileAtomically(target, {}), "");
  EXPECT_EQ(Contents(target), std::vector<uint8_t>{});
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"game.state"});
}

TEST(AtomicFile, MakesTheMissingFolders) {
  TempDir dir;
  const fs::path target = dir.path() / "saves" / "dravella" / "slot1.state";
  const std::vector<uint8_t> fresh = Bytes(300, 2);
  EXPECT_EQ(WriteFileAtomically(target, fresh), "");
  EXPECT_EQ(Contents(target), fresh);
  EXPECT_EQ(Names(target.parent_path()), std::vector<std::string>{"slot1.state"});
}

TEST(AtomicFile, SaysWhatIsInTheWay) {
  TempDir dir;
  dir.Write("plain", Bytes(10, 0));
  fs::create_directory(dir.path() / "folder");
  struct Case {
    fs::path target;
    std::string words;
  };
  const Case kCases[] = {
      {dir.path() / "plain" / "game.state", "a file is in the way of its folder"},
      {dir.path() / "folder", "a folder of that name is in the way"},
      {dir.path() / "folder" / "", "it names a folder"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(WriteFileAtomically(c.target, Bytes(10, 1)),
              "could not save \"" + c.target.string() + "\": " + c.words);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_EQ(Names(dir.path() / "folder"), std::vector<std::string>{});
    EXPECT_EQ(Contents(dir.path() / "plain"), Bytes(10, 0));
  }
}

}  // namespace
}  // namespace brimtock
