// The optional save file and the 50 cells it feeds.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "boards/board.h"
#include "boards/roms.h"
#include "scripted_host.h"
#include "services/folder_source.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::ScriptedHost;
using testing::TempDir;

constexpr uint8_t kBefore = 0xC5;

struct SaveCase {
  const char* what;
  std::optional<int> length;  // a file whose byte k is k; nullopt: no file
  int romCellsFilled;         // cells 0x3A69.. that take the file's bytes
  uint8_t cell0800, cell0801;
};

const SaveCase kSaveCases[] = {
    {"no file changes nothing", std::nullopt, 0, kBefore, kBefore},
    {"an empty file changes nothing", 0, 0, kBefore, kBefore},
    {"a short file fills only the cells it has", 10, 10, kBefore, kBefore},
    {"48 bytes reach 0x0800 but not 0x0801", 48, 48, 0x2F, kBefore},
    {"49 bytes: offset 47 feeds two cells", 49, 48, 0x2F, 0x30},
    {"bytes after offset 48 are ignored", 60, 48, 0x2F, 0x30},
};

void ExpectCells(const Machine& m, const SaveCase& tc) {
  for (int cell = 0; cell <= 0x10000; ++cell) {
    uint8_t expected = kBefore;
    if (cell >= 0x3A69 && cell < 0x3A69 + tc.romCellsFilled) expected = cell - 0x3A69;
    if (cell == 0x0800) expected = tc.cell0800;
    if (cell == 0x0801) expected = tc.cell0801;
    ASSERT_EQ(m.Memory[cell], expected) << "cell " << std::hex << cell;
  }
}

// The file's bytes as they are, from memory, and from the executable's folder.
TEST(LoadSaveFile, FillsItsCellsFromTheFile) {
  for (const SaveCase& tc : kSaveCases) {
    SCOPED_TRACE(tc.what);
    std::vector<uint8_t> bytes;
    for (int k = 0; k < tc.length.value_or(0); ++k) bytes.push_back(static_cast<uint8_t>(k));
    MemoryRomSource memory;
    TempDir dir;
    if (tc.length) {
      memory.Add(kSaveFile.name, bytes);
      dir.Write("dravella.sav", bytes);  // the name players know
    }
    Machine m;
    ScriptedHost host(m);
    FolderRomSource folder(host.files, dir.path());

    m.Memory.fill(kBefore);
    LoadSaveFile(m, kSaveFile, bytes);
    {
      SCOPED_TRACE("as bytes");
      ExpectCells(m, tc);
    }
    m.Memory.fill(kBefore);
    LoadSaveFile(m, kSaveFile, memory);
    {
      SCOPED_TRACE("from memory");
      ExpectCells(m, tc);
    }
    m.Memory.fill(kBefore);
    LoadSaveFile(m, kSaveFile, folder);
    {
      SCOPED_TRACE("from a folder");
      ExpectCells(m, tc);
    }
    // Never more than the file's 49 bytes are asked for; an empty file is not read.
    if (tc.length.value_or(0) > 0) {
      EXPECT_EQ(host.readSizes, (std::vector<std::size_t>{std::min<std::size_t>(*tc.length, 49)}));
    } else {
      EXPECT_TRUE(host.readSizes.empty());
    }
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST(LoadSaveFile, AnUnreadableFileIsSkippedLikeAMissingOne) {
  TempDir dir;
  dir.Write("dravella.sav", std::vector<uint8_t>(49, 7));
  Machine m;
  ScriptedHost host(m);
  host.readFile = [](const std::filesystem::path&, std::size_t) {
    return FileBytes{false, {}, "it could not be opened"};
  };
  FolderRomSource folder(host.files, dir.path());
  m.Memory.fill(kBefore);
  LoadSaveFile(m, kSaveFile, folder);
  EXPECT_EQ(m.Memory[0x3A69], kBefore);
  EXPECT_EQ(m.Memory[0x0800], kBefore);
  EXPECT_EQ(host.readSizes.size(), 1u);  // it was there, and its read failed
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace brimtock
