// The optional save file and the 50 cells it feeds.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "boards/roms.h"
#include "scripted_host.h"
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

TEST(LoadSaveFile, FillsItsCellsFromTheFile) {
  for (const SaveCase& tc : kSaveCases) {
    SCOPED_TRACE(tc.what);
    TempDir dir;
    if (tc.length) {
      std::vector<uint8_t> bytes(*tc.length);
      for (int k = 0; k < *tc.length; ++k) bytes[k] = static_cast<uint8_t>(k);
      dir.Write("dravella.sav", bytes);
    }
    Machine m;
    ScriptedHost host(m);
    host.executableDirectory = dir.path();
    m.Memory.fill(kBefore);
    LoadSaveFile(m);
    for (int cell = 0; cell <= 0x10000; ++cell) {
      uint8_t expected = kBefore;
      if (cell >= 0x3A69 && cell < 0x3A69 + tc.romCellsFilled) expected = cell - 0x3A69;
      if (cell == 0x0800) expected = tc.cell0800;
      if (cell == 0x0801) expected = tc.cell0801;
      ASSERT_EQ(m.Memory[cell], expected) << "cell " << std::hex << cell;
    }
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST(LoadSaveFile, AnUnreadableFileIsSkippedLikeAMissingOne) {
  TempDir dir;
  dir.Write("dravella.sav", std::vector<uint8_t>(49, 7));
  Machine m;
  ScriptedHost host(m);
  host.executableDirectory = dir.path();
  host.readFile = [](const std::filesystem::path&, std::size_t) {
    return FileBytes{false, {}, "it could not be opened"};
  };
  m.Memory.fill(kBefore);
  LoadSaveFile(m);
  EXPECT_EQ(m.Memory[0x3A69], kBefore);
  EXPECT_EQ(m.Memory[0x0800], kBefore);
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
}  // namespace brimtock
