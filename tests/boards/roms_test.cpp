// ROM image files: where they are looked for, how they land, and what a player sees
// when one is wrong.

#include "boards/roms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scripted_host.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::ProgramEnded;
using testing::ScriptedHost;
using testing::TempDir;

constexpr uint8_t kUntouched = 0xAA;

std::vector<uint8_t> Bytes(std::size_t n, uint8_t first) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

enum class Target { Cpu, Gfx };

struct Load {
  const char* name;
  Target target;
  int32_t offset;
};

struct LoadCase {
  const char* what;
  std::vector<std::pair<const char*, std::vector<uint8_t>>> files;
  std::vector<Load> loads;
  Target target;                           // the image checked
  std::vector<std::pair<int, int>> cells;  // cell, expected value (kUntouched if not written)
};

const LoadCase kLoadCases[] = {
    {"a one-byte file writes exactly its cell",
     {{"a.rom", {0x42}}},
     {{"a.rom", Target::Cpu, 0x2000}},
     Target::Cpu,
     {{0x1FFF, kUntouched}, {0x2000, 0x42}, {0x2001, kUntouched}}},
    {"a 2,048-byte graphics file at 0x0800 stops before cell 0x1000",
     {{"g.rom", Bytes(2048, 1)}},
     {{"g.rom", Target::Gfx, 0x0800}},
     Target::Gfx,
     {{0x07FF, kUntouched},
      {0x0800, 1},
      {0x0FFF, static_cast<uint8_t>(1 + 2047)},
      {0x1000, kUntouched}}},
    {"an oversized graphics file is clipped at the last cell",
     {{"g.rom", Bytes(4096, 0)}},
     {{"g.rom", Target::Gfx, 0x0800}},
     Target::Gfx,
     {{0x0800, 0}, {0x1000, static_cast<uint8_t>(0x800)}}},
    {"an oversized program file is clipped at cell 65536",
     {{"c.rom", Bytes(64, 0x10)}},
     {{"c.rom", Target::Cpu, 0xFFF0}},
     Target::Cpu,
     {{0xFFEF, kUntouched}, {0xFFF0, 0x10}, {0x10000, 0x20}}},
    {"where two loads overlap the later one remains",
     {{"a.rom", Bytes(16, 0x00)}, {"b.rom", Bytes(16, 0x80)}},
     {{"a.rom", Target::Cpu, 0x3000}, {"b.rom", Target::Cpu, 0x3008}},
     Target::Cpu,
     {{0x3007, 0x07}, {0x3008, 0x80}, {0x300F, 0x87}, {0x3017, 0x8F}, {0x3018, kUntouched}}},
};

TEST(LoadRom, CopiesTheFileFromItsOffsetAsFarAsTheImageReaches) {
  for (const LoadCase& tc : kLoadCases) {
    SCOPED_TRACE(tc.what);
    TempDir dir;
    for (const auto& [name, bytes] : tc.files) dir.Write(name, bytes);
    Machine m;
    ScriptedHost host(m);
    host.executableDirectory = dir.path();
    m.Memory.fill(kUntouched);
    m.GfxRom.fill(kUntouched);
    for (const Load& load : tc.loads) {
      if (load.target == Target::Cpu) {
        LoadCpuRom(m, load.name, load.offset);
      } else {
        LoadGfxRom(m, load.name, static_cast<int16_t>(load.offset));
      }
    }
    for (const auto& [cell, value] : tc.cells) {
      const uint8_t got = tc.target == Target::Cpu ? m.Memory[cell] : m.GfxRom[cell];
      EXPECT_EQ(got, value) << "cell " << std::hex << cell;
    }
    EXPECT_TRUE(host.messages.empty());
    // One bulk read per file, never more than the image can take.
    EXPECT_EQ(host.readSizes.size(), tc.loads.size());
  }
}

TEST(LoadRom, ReadsTheWholeFileInOneRequestClippedToTheImage) {
  TempDir dir;
  dir.Write("g.rom", Bytes(4096, 0));
  Machine m;
  ScriptedHost host(m);
  host.executableDirectory = dir.path();
  LoadGfxRom(m, "g.rom", 0x0800);
  LoadGfxRom(m, "g.rom", 0x0000);
  EXPECT_EQ(host.readSizes, (std::vector<std::size_t>{2049, 4096}));
}

// ---------------------------------------------------------------- failures

struct FailureCase {
  const char* what;
  std::optional<std::vector<uint8_t>> file;  // nullopt: no file in the executable's directory
  bool onlyInWorkingDirectory;
  bool vanishesBeforeRead;  // the length is seen, then the file is gone
  const char* sentence;     // what follows the file name; {dir} is replaced
};

const FailureCase kFailureCases[] = {
    {"missing", std::nullopt, false, false, "was not found in {dir}."},
    {"empty", std::vector<uint8_t>{}, false, false, "was found in {dir}, but it is empty."},
    {"only in the working directory", std::nullopt, true, false, "was not found in {dir}."},
    {"gone between the length and the read", std::vector<uint8_t>(2048, 1), false, true,
     "was found in {dir}, but it could not be opened."},
};

TEST(LoadRom, AWrongFileNamesItselfAndItsDirectoryThenEndsTheProgram) {
  for (const FailureCase& tc : kFailureCases) {
    SCOPED_TRACE(tc.what);
    TempDir exeDir, workDir;
    if (tc.file) exeDir.Write("136001.307", *tc.file);
    const auto previousWorkDir = std::filesystem::current_path();
    if (tc.onlyInWorkingDirectory) {
      workDir.Write("136001.307", std::vector<uint8_t>(2048, 1));
      std::filesystem::current_path(workDir.path());
    }
    Machine m;
    ScriptedHost host(m);
    host.executableDirectory = exeDir.path();
    if (tc.vanishesBeforeRead) {
      host.fileLength = [&](const std::filesystem::path& path) {
        const int64_t length = static_cast<int64_t>(std::filesystem::file_size(path));
        std::filesystem::remove(path);
        return length;
      };
    }
    m.Memory.fill(kUntouched);
    EXPECT_THROW(LoadCpuRom(m, "136001.307", 0x2000), ProgramEnded);
    std::filesystem::current_path(previousWorkDir);

    std::string sentence = tc.sentence;
    sentence.replace(sentence.find("{dir}"), 5, exeDir.path().string());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "Place ROMs in the same directory as the executable\n\n\"136001.307\" " + sentence);
    EXPECT_EQ(host.messages[0].title, "Dravella");
    EXPECT_EQ(host.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(m.Memory[0x2000], kUntouched);
  }
}

TEST(LoadRom, AReadErrorGivesItsReason) {
  TempDir dir;
  dir.Write("136013.106", std::vector<uint8_t>(2048, 1));
  Machine m;
  ScriptedHost host(m);
  host.executableDirectory = dir.path();
  host.readFile = [](const std::filesystem::path&, std::size_t) {
    return FileBytes{false, {}, "reading it failed"};
  };
  EXPECT_THROW(LoadGfxRom(m, "136013.106", 0), ProgramEnded);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            "Place ROMs in the same directory as the executable\n\n"
            "\"136013.106\" was found in " +
                dir.path().string() + ", but reading it failed.");
}

TEST(LoadRom, AFileThatShrinksWhileReadIsReportedNotHalfLoaded) {
  TempDir dir;
  dir.Write("136013.104", std::vector<uint8_t>(4096, 1));
  Machine m;
  ScriptedHost host(m);
  host.executableDirectory = dir.path();
  host.readFile = [](const std::filesystem::path&, std::size_t) {
    return FileBytes{true, std::vector<uint8_t>(100, 1), ""};
  };
  EXPECT_THROW(LoadCpuRom(m, "136013.104", 0x4000), ProgramEnded);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find("\"136013.104\" was found in " + dir.path().string() +
                                       ", but it became shorter while it was read."),
            std::string::npos);
}

}  // namespace
}  // namespace brimtock
