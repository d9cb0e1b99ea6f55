// The atomic file write: a write that fails part way leaves the old file whole and no
// file of its own behind; one that succeeds replaces the file, whatever sizes the writes
// come in.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "services/posix_file_system.h"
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
      const std::string error = PosixFileSystem(c.write).WriteAtomically(target, fresh);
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
  EXPECT_EQ(PosixFileSystem(dribble).WriteAtomically(target, fresh), "");
  EXPECT_EQ(Contents(target), fresh);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"game.state"});
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // And through ::write, with nothing in the way; an empty file too.
  const std::vector<uint8_t> again = Bytes(64, 5);
  EXPECT_EQ(PosixFileSystem().WriteAtomically(target, again), "");
  EXPECT_EQ(Contents(target), again);
  EXPECT_EQ(PosixFileSystem().WriteAtomically(target, {}), "");
  EXPECT_EQ(Contents(target), std::vector<uint8_t>{});
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"game.state"});
}

TEST(AtomicFile, MakesTheMissingFolders) {
  TempDir dir;
  const fs::path target = dir.path() / "saves" / "dravella" / "slot1.state";
  const std::vector<uint8_t> fresh = Bytes(300, 2);
  EXPECT_EQ(PosixFileSystem().WriteAtomically(target, fresh), "");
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
    EXPECT_EQ(PosixFileSystem().WriteAtomically(c.target, Bytes(10, 1)),
              "could not save \"" + c.target.string() + "\": " + c.words);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_EQ(Names(dir.path() / "folder"), std::vector<std::string>{});
    EXPECT_EQ(Contents(dir.path() / "plain"), Bytes(10, 0));
  }
}

// A process id that no process has: a child that has ended and been reaped.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// What a save killed half-way leaves (".quenmoor-0.state.<pid>.<count>.<clock>.tmp") is
// removed by the next save into the folder, once it is plainly stale; a save still
// under way, and every file of another program, stays.
TEST(AtomicFile, TheNextSaveRemovesWhatAnInterruptedOneLeft) {
  const std::string ended = std::to_string(EndedProcess());
  const std::string self = std::to_string(::getpid());
  enum class Shape { File, Folder, Link };
  struct Case {
    std::string name;
    Shape shape;
    bool old;  // last written two days ago
    bool removed;
  } cases[] = {
      {".quenmoor-0.state." + ended + ".0.81234567890.tmp", Shape::File, false, true},
      {".brimtock.ini." + ended + ".3.5.tmp", Shape::File, false, true},
      {".quenmoor-0.state." + self + ".0.81234567890.tmp", Shape::File, false, false},  // under way
      {".quenmoor-1.state." + self + ".1.81234567890.tmp", Shape::File, true, true},    // long dead
      {".quenmoor-2.state.1.0.81234567890.tmp", Shape::File, false, false},  // init is running
      {".quenmoor-3.state." + ended + ".0.8123.tmp", Shape::Folder, true, false},
      {".quenmoor-4.state." + ended + ".0.8123.tmp", Shape::Link, true, false},
      // Names of other programs: no number, two numbers, no leading dot, not ".tmp".
      {".quenmoor-0.state.tmp", Shape::File, true, false},
      {".quenmoor-0.state." + ended + ".7.tmp", Shape::File, true, false},
      {"quenmoor-0.state." + ended + ".0.8123.tmp", Shape::File, true, false},
      {".quenmoor-0.state." + ended + ".0.8123.temp", Shape::File, true, false},
      {"." + ended + ".0.8123.tmp", Shape::File, true, false},
      {".x." + ended + "a.0.8123.tmp", Shape::File, true, false},
  };
  TempDir dir;
  TempDir elsewhere;
  const fs::path target = dir.path() / "quenmoor-5.state";
  for (const Case& c : cases) {
    const fs::path path = dir.path() / c.name;
    if (c.shape == Shape::Folder) {
      fs::create_directory(path);
    } else if (c.shape == Shape::Link) {
      fs::create_symlink(elsewhere.Write("kept", Bytes(10, 3)), path);
    } else {
      dir.Write(c.name, Bytes(202344, 4));
    }
    if (c.old) {
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
  }
  ASSERT_EQ(PosixFileSystem().WriteAtomically(target, Bytes(100, 5)), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir.path() / c.name)), !c.removed);
  }
  EXPECT_EQ(Contents(target), Bytes(100, 5));
  EXPECT_EQ(Names(elsewhere.path()), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace brimtock
