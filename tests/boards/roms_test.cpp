// ROM images: how a board's set is read from a source, where its images land, which
// files a failed set names, and what a player reads then.

#include "boards/roms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "boards/board.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "scripted_host.h"
#include "services/folder_source.h"
#include "services/frame.h"
#include "services/session.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::ProgramEnded;
using testing::ScriptedHost;
using testing::TempDir;
using Status = RomFileRead::Status;

constexpr uint8_t kUntouched = 0xAA;
constexpr const char* kFirstLine = "Place ROMs in the same directory as the executable";

std::vector<uint8_t> Bytes(std::size_t n, uint8_t first) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// A board of the test's own with the given images; the last is repeated to fill the
// six slots, and loading the same file at the same place again changes nothing.
BoardDescription TestBoard(const std::vector<RomImage>& images) {
  BoardDescription board = kDravella;
  for (std::size_t i = 0; i < board.roms.size(); ++i) {
    board.roms[i] = images[std::min(i, images.size() - 1)];
  }
  return board;
}

// ---------------------------------------------------------------- placement

struct PlaceCase {
  const char* what;
  std::vector<std::pair<const char*, std::vector<uint8_t>>> files;
  std::vector<RomImage> images;
  RomTarget target;                        // the region checked
  std::vector<std::pair<int, int>> cells;  // cell, expected value (kUntouched if not written)
};

// clang-format off
const PlaceCase kPlaceCases[] = {
    {"a one-byte file writes exactly its cell", {{"a.rom", {0x42}}}, {{"a.rom", RomTarget::Cpu, 0x2000, 1}}, RomTarget::Cpu, {{0x1FFF, kUntouched}, {0x2000, 0x42}, {0x2001, kUntouched}}},
    {"a 2,048-byte graphics file at 0x0800 stops before cell 0x1000", {{"g.rom", Bytes(2048, 1)}}, {{"g.rom", RomTarget::Gfx, 0x0800, 2048}}, RomTarget::Gfx, {{0x07FF, kUntouched}, {0x0800, 1}, {0x0FFF, static_cast<uint8_t>(1 + 2047)}, {0x1000, kUntouched}}},
    {"an oversized graphics file is clipped at the last cell", {{"g.rom", Bytes(4096, 0)}}, {{"g.rom", RomTarget::Gfx, 0x0800, 2048}}, RomTarget::Gfx, {{0x0800, 0}, {0x1000, static_cast<uint8_t>(0x800)}}},
    {"an oversized program file is clipped at cell 65536", {{"c.rom", Bytes(64, 0x10)}}, {{"c.rom", RomTarget::Cpu, 0xFFF0, 16}}, RomTarget::Cpu, {{0xFFEF, kUntouched}, {0xFFF0, 0x10}, {0x10000, 0x20}}},
    {"where two images overlap the later one remains", {{"a.rom", Bytes(16, 0x00)}, {"b.rom", Bytes(16, 0x80)}}, {{"a.rom", RomTarget::Cpu, 0x3000, 16}, {"b.rom", RomTarget::Cpu, 0x3008, 16}}, RomTarget::Cpu, {{0x3007, 0x07}, {0x3008, 0x80}, {0x300F, 0x87}, {0x3017, 0x8F}, {0x3018, kUntouched}}},
};
// clang-format on

// The same files from memory and from a folder land alike.
TEST(PlaceRoms, CopiesEachImageFromItsOffsetAsFarAsItsTargetReaches) {
  for (const PlaceCase& tc : kPlaceCases) {
    SCOPED_TRACE(tc.what);
    const BoardDescription board = TestBoard(tc.images);
    MemoryRomSource memory;
    TempDir dir;
    for (const auto& [name, bytes] : tc.files) {
      memory.Add(name, bytes);
      dir.Write(name, bytes);
    }
    Machine m;
    ScriptedHost host(m);
    FolderRomSource folder(host.files, dir.path());
    for (RomSource* source : {static_cast<RomSource*>(&memory), static_cast<RomSource*>(&folder)}) {
      SCOPED_TRACE(source == &memory ? "from memory" : "from a folder");
      const RomSet set = LoadRomSet(board, *source);
      EXPECT_TRUE(set.ok());
      m.Memory.fill(kUntouched);
      m.GfxRom.fill(kUntouched);
      PlaceRoms(m, board, set);
      for (const auto& [cell, value] : tc.cells) {
        const uint8_t got = tc.target == RomTarget::Cpu ? m.Memory[cell] : m.GfxRom[cell];
        EXPECT_EQ(got, value) << "cell " << std::hex << cell;
      }
    }
    // One bulk read per image from the folder.
    EXPECT_EQ(host.readSizes.size(), board.roms.size());
  }
}

// The loaders take bytes of any length: they stop at the last cell of their target.
TEST(RomLoaders, CopyFromTheOffsetAsFarAsTheTargetReaches) {
  // clang-format off
  const struct {
    const char* what;
    RomTarget target;
    int32_t offset;
    std::size_t length;
    std::vector<std::pair<int, int>> cells;  // cell, expected value (kUntouched if not written)
  } kCases[] = {
    {"graphics from 0x0800 up to the last cell", RomTarget::Gfx, 0x0800, 4096, {{0x07FF, kUntouched}, {0x0800, 0}, {0x1000, static_cast<uint8_t>(0x800)}}},
    {"a program up to cell 65536", RomTarget::Cpu, 0xFFF0, 64, {{0xFFEF, kUntouched}, {0xFFF0, 0}, {0x10000, 0x10}}},
    {"an offset past the end writes nothing", RomTarget::Gfx, 0x1001, 16, {{0x1000, kUntouched}}},
  };
  // clang-format on
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.what);
    Machine m;
    m.Memory.fill(kUntouched);
    m.GfxRom.fill(kUntouched);
    const std::vector<uint8_t> bytes = Bytes(tc.length, 0);
    if (tc.target == RomTarget::Gfx) {
      LoadGfxRom(m, bytes, tc.offset);
    } else {
      LoadCpuRom(m, bytes, tc.offset);
    }
    for (const auto& [cell, value] : tc.cells) {
      const uint8_t got = tc.target == RomTarget::Cpu ? m.Memory[cell] : m.GfxRom[cell];
      EXPECT_EQ(got, value) << "cell " << std::hex << cell;
    }
  }
}

// Each file is read in one request of its length or the room from the image's offset
// to the end of its target, whichever is less; the image holds what was read.
TEST(FolderRomSource, ReadsEachFileInOneRequestClippedToItsImage) {
  // clang-format off
  const struct {
    const char* what;
    const BoardDescription* board;
    std::size_t length;  // of every file
    std::vector<std::size_t> reads;
  } kCases[] = {
      {"Dravella files of the expected size", &kDravella, 2048, {2048, 2048, 2048, 2048, 2048, 2048}},
      {"Dravella files twice as long", &kDravella, 4096, {4096, 2049, 4096, 4096, 4096, 4096}},
      {"Quenmoor files twice as long", &kQuenmoor, 8192, {4097, 2049, 8192, 8192, 8192, 8192}},
      {"one-byte files", &kQuenmoor, 1, {1, 1, 1, 1, 1, 1}},
  };
  // clang-format on
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.what);
    TempDir dir;
    for (const RomImage& image : tc.board->roms) dir.Write(image.name, Bytes(tc.length, 0));
    Machine m;
    ScriptedHost host(m);
    FolderRomSource folder(host.files, dir.path());
    const RomSet set = LoadRomSet(*tc.board, folder);
    EXPECT_TRUE(set.ok());
    EXPECT_EQ(host.readSizes, tc.reads);
    for (std::size_t i = 0; i < set.images.size(); ++i) {
      EXPECT_EQ(set.images[i].size(), tc.reads[i]) << tc.board->roms[i].name;
    }
  }
}

// A file of another size than its image loads as far as it reaches, and the set names
// it with the file's whole length, from memory and from a folder alike.
TEST(LoadRomSet, NamesEachFileOfTheWrongSizeInAWarning) {
  MemoryRomSource memory = testing::BlankRoms(kDravella);
  TempDir dir;
  testing::WriteBlankRoms(dir, kDravella);
  memory.Add("136001.212", {7});
  dir.Write("136001.212", {7});
  memory.Add("136001.310", Bytes(4096, 0));
  dir.Write("136001.310", Bytes(4096, 0));
  memory.Add("136001.211", {});  // empty: a problem, not a warning
  dir.Write("136001.211", {});
  Machine m;
  ScriptedHost host(m);
  FolderRomSource folder(host.files, dir.path());
  for (RomSource* source : {static_cast<RomSource*>(&memory), static_cast<RomSource*>(&folder)}) {
    const std::string place = source == &memory ? "memory" : dir.path().string();
    SCOPED_TRACE(place);
    const RomSet set = LoadRomSet(kDravella, *source);
    ASSERT_EQ(set.problems.size(), 1u);
    EXPECT_EQ(set.problems[0].name, "136001.211");
    ASSERT_EQ(set.warnings.size(), 2u);
    EXPECT_EQ(set.warnings[0].name, "136001.212");
    EXPECT_EQ(set.warnings[0].place, place);
    EXPECT_EQ(set.warnings[0].size, 1);
    EXPECT_EQ(set.warnings[0].expected, 2048);
    EXPECT_EQ(set.warnings[1].name, "136001.310");
    EXPECT_EQ(set.warnings[1].size, 4096);
    EXPECT_EQ(set.images[1], std::vector<uint8_t>{7});
    EXPECT_EQ(set.images[5], Bytes(4096, 0));
  }
  // Longer than its target reaches: the warning gives the file's length, not what loaded.
  dir.Write("136001.211", Bytes(2048, 0));
  dir.Write("136001.212", Bytes(8192, 0));
  const RomSet clipped = LoadRomSet(kDravella, folder);
  EXPECT_TRUE(clipped.ok());
  ASSERT_EQ(clipped.warnings.size(), 2u);
  EXPECT_EQ(clipped.warnings[0].size, 8192);
  EXPECT_EQ(clipped.images[1].size(), std::tuple_size_v<decltype(Machine::GfxRom)> - 0x800);
}

// ---------------------------------------------------------------- a set's problems

// A source that finds one file but cannot read it.
class UnreadableFile : public RomSource {
 public:
  UnreadableFile(MemoryRomSource inner, std::string_view name)
      : inner_(std::move(inner)), name_(name) {}
  RomFileRead Read(std::string_view name, std::size_t maxBytes) override {
    if (name != name_) return inner_.Read(name, maxBytes);
    RomFileRead read;
    read.status = Status::Unreadable;
    read.reason = "it could not be opened";
    read.place = "the archive";
    return read;
  }
  RomPlaces Searched() const override { return inner_.Searched(); }

 private:
  MemoryRomSource inner_;
  std::string name_;
};

// Files by index into the board's images: left out, empty, or unreadable; every other
// one holds its expected size. The problems come in the description's order, and the
// message tells of each.
struct SetCase {
  const char* what;
  const BoardDescription* board;
  std::vector<int> missing, empty;
  int unreadable;  // -1 for none
  std::vector<std::pair<int, Status>> problems;
  std::string sentences;  // after the first line and the blank line; empty when the set is whole
};

// clang-format off
const SetCase kSetCases[] = {
    {"a whole set", &kDravella, {}, {}, -1, {}, ""},
    {"one file missing", &kDravella, {2}, {}, -1, {{2, Status::Missing}}, "\"136001.307\" was not found in memory."},
    {"each kind, in the description's order", &kQuenmoor, {3}, {1}, 5, {{1, Status::Empty}, {3, Status::Missing}, {5, Status::Unreadable}}, "\"136013.107\" was found in memory, but it is empty.\n\"136013.103\" was not found in memory.\n\"136013.101\" was found in the archive, but it could not be opened."},
    {"an unreadable first file", &kDravella, {4}, {}, 0, {{0, Status::Unreadable}, {4, Status::Missing}}, "\"136001.211\" was found in the archive, but it could not be opened.\n\"136001.309\" was not found in memory."},
    {"nothing there", &kQuenmoor, {0, 1, 2, 3, 4, 5}, {}, -1, {{0, Status::Missing}, {1, Status::Missing}, {2, Status::Missing}, {3, Status::Missing}, {4, Status::Missing}, {5, Status::Missing}}, "\"136013.106\" was not found in memory.\n\"136013.107\" was not found in memory.\n\"136013.104\" was not found in memory.\n\"136013.103\" was not found in memory.\n\"136013.102\" was not found in memory.\n\"136013.101\" was not found in memory."},
};
// clang-format on

TEST(LoadRomSet, NamesEveryFileThatFailedWithItsStatus) {
  for (const SetCase& tc : kSetCases) {
    SCOPED_TRACE(tc.what);
    const auto& roms = tc.board->roms;
    MemoryRomSource memory;
    for (int i = 0; i < static_cast<int>(roms.size()); ++i) {
      if (std::find(tc.missing.begin(), tc.missing.end(), i) != tc.missing.end()) continue;
      const bool empty = std::find(tc.empty.begin(), tc.empty.end(), i) != tc.empty.end();
      memory.Add(roms[i].name, empty ? std::vector<uint8_t>{} : Bytes(roms[i].size, i));
    }
    UnreadableFile source(std::move(memory),
                          tc.unreadable >= 0 ? roms[tc.unreadable].name : std::string_view{});
    const RomSet set = LoadRomSet(*tc.board, source);

    EXPECT_EQ(set.ok(), tc.problems.empty());
    ASSERT_EQ(set.problems.size(), tc.problems.size());
    for (std::size_t k = 0; k < tc.problems.size(); ++k) {
      const auto [index, status] = tc.problems[k];
      EXPECT_EQ(set.problems[k].name, roms[index].name);
      EXPECT_EQ(set.problems[k].status, status) << set.problems[k].name;
      EXPECT_EQ(set.problems[k].place, index == tc.unreadable ? "the archive" : "memory");
    }
    // The files that loaded are there all the same.
    for (int i = 0; i < static_cast<int>(roms.size()); ++i) {
      const bool failed = std::any_of(tc.problems.begin(), tc.problems.end(),
                                      [&](const auto& p) { return p.first == i; });
      EXPECT_EQ(set.images[i], failed ? std::vector<uint8_t>{} : Bytes(roms[i].size, i))
          << roms[i].name;
    }
    EXPECT_EQ(RomMessage(set),
              tc.sentences.empty() ? "" : std::string(kFirstLine) + "\n\n" + tc.sentences);
  }
}

// ---------------------------------------------------------------- from a folder

// The real file system behind the host's file access; only `name` is watched: its
// length is seen once, then the file is gone.
std::function<int64_t(const std::filesystem::path&)> VanishesAfterItsLength(std::string name) {
  return [name, seen = int64_t{-1}](const std::filesystem::path& path) mutable -> int64_t {
    std::error_code ec;
    const bool there = std::filesystem::is_regular_file(path, ec);
    const int64_t length = there ? static_cast<int64_t>(std::filesystem::file_size(path, ec)) : -1;
    if (path.filename() != name) return length;
    if (there) {
      seen = length;
      std::filesystem::remove(path);
    }
    return seen;
  };
}

struct FailureCase {
  const char* what;
  std::optional<std::vector<uint8_t>> file;  // nullopt: no file in the executable's directory
  bool onlyInWorkingDirectory;
  bool vanishesBeforeRead;  // the length is seen, then the file is gone
  Status status;
  const char* sentence;  // what follows the file name; {dir} is replaced
  // The same, when the game starts and the board's archive is looked for too.
  const char* startSentence;
};

// clang-format off
const FailureCase kFailureCases[] = {
    {"missing", std::nullopt, false, false, Status::Missing, "was not found in {dir}.", "was not found in {dir}, neither loose nor in dravella.zip."},
    {"empty", std::vector<uint8_t>{}, false, false, Status::Empty, "was found in {dir}, but it is empty.", "was found in {dir}, but it is empty."},
    {"only in the working directory", std::nullopt, true, false, Status::Missing, "was not found in {dir}.", "was not found in {dir}, neither loose nor in dravella.zip."},
    {"gone between the length and the read", std::vector<uint8_t>(2048, 1), false, true, Status::Unreadable, "was found in {dir}, but it could not be opened.", "was found in {dir}, but it could not be opened."},
};
// clang-format on

// The set names the file and the folder; starting the game shows that message, which
// then tells of the board's archive looked for too, and ends the program before
// anything is loaded.
TEST(FolderRomSource, AWrongFileNamesItselfAndItsDirectoryThenEndsTheProgram) {
  const std::string name(kDravella.roms[2].name);
  for (const FailureCase& tc : kFailureCases) {
    SCOPED_TRACE(tc.what);
    TempDir exeDir, workDir;
    testing::WriteBlankRoms(exeDir, kDravella);
    std::filesystem::remove(exeDir.path() / name);
    if (tc.file) exeDir.Write(name, *tc.file);
    const auto previousWorkDir = std::filesystem::current_path();
    if (tc.onlyInWorkingDirectory) {
      workDir.Write(name, std::vector<uint8_t>(2048, 1));
      std::filesystem::current_path(workDir.path());
    }
    Machine m;
    ScriptedHost host(m);
    host.executableDirectory = exeDir.path();
    if (tc.vanishesBeforeRead) host.fileLength = VanishesAfterItsLength(name);
    m.Memory.fill(kUntouched);

    FolderRomSource folder(host.files, exeDir.path());
    const RomSet set = LoadRomSet(kDravella, folder);
    EXPECT_THROW(StartGame(host.session, Board::Dravella), ProgramEnded);
    std::filesystem::current_path(previousWorkDir);

    ASSERT_EQ(set.problems.size(), 1u);
    EXPECT_EQ(set.problems[0].name, name);
    EXPECT_EQ(set.problems[0].status, tc.status);
    EXPECT_EQ(set.problems[0].place, exeDir.path().string());
    const auto text = [&](std::string sentence) {
      sentence.replace(sentence.find("{dir}"), 5, exeDir.path().string());
      return std::string(kFirstLine) + "\n\n\"136001.307\" " + sentence;
    };
    EXPECT_EQ(RomMessage(set), text(tc.sentence));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, text(tc.startSentence));
    EXPECT_EQ(host.messages[0].title, "Dravella");
    EXPECT_EQ(host.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(m.Memory[0x2000], kUntouched);
  }
}

// A host whose read of `name` gives `file`; every other file is read from disk.
std::function<FileBytes(const std::filesystem::path&, std::size_t)> ReadOf(ScriptedHost& host,
                                                                           std::string name,
                                                                           FileBytes file) {
  return [&host, name, file](const std::filesystem::path& path, std::size_t maxBytes) {
    return path.filename() == name ? file : host.disk.ReadFile(path, maxBytes);
  };
}

TEST(FolderRomSource, AReadErrorGivesItsReason) {
  TempDir dir;
  testing::WriteBlankRoms(dir, kQuenmoor);
  Machine m;
  ScriptedHost host(m);
  host.readFile = ReadOf(host, "136013.106", FileBytes{false, {}, "reading it failed"});
  FolderRomSource folder(host.files, dir.path());
  const RomSet set = LoadRomSet(kQuenmoor, folder);
  ASSERT_EQ(set.problems.size(), 1u);
  EXPECT_EQ(set.problems[0].status, Status::Unreadable);
  EXPECT_EQ(set.problems[0].reason, "reading it failed");
  EXPECT_EQ(RomMessage(set), std::string(kFirstLine) +
                                 "\n\n"
                                 "\"136013.106\" was found in " +
                                 dir.path().string() + ", but reading it failed.");
}

TEST(FolderRomSource, AFileThatShrinksWhileReadIsReportedNotHalfLoaded) {
  TempDir dir;
  testing::WriteBlankRoms(dir, kQuenmoor);
  Machine m;
  ScriptedHost host(m);
  host.readFile = ReadOf(host, "136013.104", FileBytes{true, std::vector<uint8_t>(100, 1), ""});
  FolderRomSource folder(host.files, dir.path());
  const RomSet set = LoadRomSet(kQuenmoor, folder);
  ASSERT_EQ(set.problems.size(), 1u);
  EXPECT_EQ(set.problems[0].status, Status::Unreadable);
  EXPECT_TRUE(set.images[2].empty());
  EXPECT_EQ(RomMessage(set), std::string(kFirstLine) + "\n\n\"136013.104\" was found in " +
                                 dir.path().string() +
                                 ", but it became shorter while it was read.");
}

}  // namespace
}  // namespace brimtock
