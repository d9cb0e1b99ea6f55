// Files that are not what a board expects: a directory or a named pipe where a ROM file
// should be, a file that disappears between its length and its read, files of a
// mebibyte and of 5 GiB, save files of every awkward length, archives damaged in every
// way a zip can be. Each ends with the ROM message or with the stated clipping, and
// nothing outside the images changes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "boards/roms.h"
#include "scripted_host.h"
#include "services/folder_source.h"
#include "services/frame.h"
#include "services/rom_search.h"
#include "services/session.h"
#include "temp_dir.h"
#include "zip_fixture.h"

namespace brimtock {
namespace {

using testing::ProgramEnded;
using testing::ScriptedHost;
using testing::TempDir;

constexpr std::string_view kRomMessage = "Place ROMs in the same directory as the executable";

std::vector<uint8_t> Pattern(std::size_t n, uint8_t step) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * step + 1);
  return bytes;
}

// A whole ROM set whose every file holds `fill`, each at its expected size.
void WriteRomSet(const TempDir& dir, const BoardDescription& board, uint8_t fill) {
  for (const RomImage& rom : board.roms) {
    dir.Write(rom.name, std::vector<uint8_t>(static_cast<std::size_t>(rom.size), fill));
  }
}

// ---------------------------------------------------------------- huge files

struct LargeFileCase {
  const char* what;
  bool holes;  // the 5 GiB file of holes, longer than any 32-bit length; else 1 MiB of data
  RomTarget target;
  int32_t offset;
};

// clang-format off
const LargeFileCase kLargeFileCases[] = {
    {"1 MiB as the last Quenmoor program image", false, RomTarget::Cpu, 0x7000},
    {"1 MiB at the last cell of Memory", false, RomTarget::Cpu, 0x10000},
    {"1 MiB as the second graphics plane", false, RomTarget::Gfx, 0x0800},
    {"1 MiB at the last cell of GfxRom", false, RomTarget::Gfx, 0x1000},
    {"5 GiB as the first Dravella program image", true, RomTarget::Cpu, 0x2000},
};
// clang-format on

// A board whose one image is the named file at offset; its other five are not there.
BoardDescription OneImageBoard(std::string_view name, RomTarget target, int32_t offset) {
  BoardDescription board = kDravella;
  board.roms = {{{name, target, offset, 2048},
                 {"absent.1", RomTarget::Gfx, 0, 2048},
                 {"absent.2", RomTarget::Gfx, 0, 2048},
                 {"absent.3", RomTarget::Cpu, 0, 2048},
                 {"absent.4", RomTarget::Cpu, 0, 2048},
                 {"absent.5", RomTarget::Cpu, 0, 2048}}};
  return board;
}

// The state beside the images, set to values no load would write.
void MarkNeighbours(Machine& m) {
  m.AddrMask = 0x1234;
  m.A = m.X = m.Y = m.SP = m.P = 0x5A;
  m.PC = 0x0BADF00D;
  m.OpcodeCycles.fill(77);
  m.CharPixels.fill(3);
}

void ExpectNeighboursUnchanged(const Machine& m) {
  EXPECT_EQ(m.AddrMask, 0x1234);
  EXPECT_EQ(m.A, 0x5A);
  EXPECT_EQ(m.P, 0x5A);
  EXPECT_EQ(m.PC, 0x0BADF00D);
  for (int16_t cycles : m.OpcodeCycles) ASSERT_EQ(cycles, 77);
  for (uint8_t pixel : m.CharPixels) ASSERT_EQ(pixel, 3);
}

TEST(HostileRomFile, AHugeFileFillsItsImageToTheLastCellAndNoFurther) {
  const std::vector<uint8_t> file = Pattern(1 << 20, 7);
  TempDir dir;
  dir.Write("big.rom", file);
  std::filesystem::resize_file(dir.Write("holes.rom", {}), int64_t{5} << 30);
  for (const LargeFileCase& tc : kLargeFileCases) {
    SCOPED_TRACE(tc.what);
    auto m = std::make_unique<Machine>();
    ScriptedHost host(*m);
    FolderRomSource folder(host.files, dir.path());
    m->Memory.fill(0xAA);
    m->GfxRom.fill(0xAA);
    MarkNeighbours(*m);

    const BoardDescription board =
        OneImageBoard(tc.holes ? "holes.rom" : "big.rom", tc.target, tc.offset);
    const RomSet roms = LoadRomSet(board, folder);
    PlaceRoms(*m, board, roms);

    const bool cpu = tc.target == RomTarget::Cpu;
    const std::size_t size = cpu ? m->Memory.size() : m->GfxRom.size();
    const uint8_t* loaded = cpu ? m->Memory.data() : m->GfxRom.data();
    const uint8_t* other = cpu ? m->GfxRom.data() : m->Memory.data();
    for (std::size_t cell = 0; cell < size; ++cell) {
      const uint8_t expected = cell < static_cast<std::size_t>(tc.offset) ? 0xAA
                               : tc.holes                                 ? 0
                                                                          : file[cell - tc.offset];
      ASSERT_EQ(loaded[cell], expected) << "cell " << std::hex << cell;
    }
    EXPECT_EQ(other[0], 0xAA);
    ExpectNeighboursUnchanged(*m);
    EXPECT_EQ(roms.images[0].size(), size - tc.offset);
    ASSERT_EQ(roms.problems.size(), 5u);  // the five absent images, never the huge one
    for (const RomProblem& p : roms.problems) EXPECT_NE(p.name, board.roms[0].name);
    EXPECT_TRUE(host.messages.empty());
    // Only what fits is read: a huge file costs no more than the image.
    EXPECT_EQ(host.readSizes, std::vector<std::size_t>{size - tc.offset});
  }
}

// ---------------------------------------------------------------- board starts

enum class Hostility { Directory, Fifo, VanishesBeforeRead };

struct StartCase {
  const char* what;
  Board game;
  const char* file;
  Hostility hostility;
  uint32_t laterCell;  // a cell the files after the bad one would have filled
};

// clang-format off
const StartCase kStartCases[] = {
    {"Dravella, a program image that is a directory", Board::Dravella, "136001.309", Hostility::Directory, 0x3800},
    {"Quenmoor, a graphics image that is a directory", Board::Quenmoor, "136013.107", Hostility::Directory, 0x4000},
#if !defined(_WIN32)  // a named pipe: POSIX only
    {"Quenmoor, a program image that is a named pipe", Board::Quenmoor, "136013.103", Hostility::Fifo, 0x6000},
#endif
    {"Dravella, a graphics image gone before its read", Board::Dravella, "136001.211", Hostility::VanishesBeforeRead, 0x2000},
    {"Quenmoor, a program image gone before its read", Board::Quenmoor, "136013.102", Hostility::VanishesBeforeRead, 0x7000},
};
// clang-format on

TEST(HostileRomFile, AStartWithAWrongFileShowsTheMessageAndGoesNoFurther) {
  for (const StartCase& tc : kStartCases) {
    SCOPED_TRACE(tc.what);
    TempDir dir;
    WriteRomSet(dir, DescriptionOf(tc.game), 0x55);
    const auto path = dir.path() / tc.file;
    auto m = std::make_unique<Machine>();
    ScriptedHost host(*m);
    host.executableDirectory = dir.path();
    if (tc.hostility == Hostility::Directory) {
      std::filesystem::remove(path);
      std::filesystem::create_directory(path);
    } else if (tc.hostility == Hostility::Fifo) {
      // Nothing writes to it: a read would wait for ever.
      std::filesystem::remove(path);
#if !defined(_WIN32)
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
#endif
    } else {
      // The length is taken, then the file is gone when the read comes.
      host.fileLength = [&](const std::filesystem::path& p) {
        const int64_t length = host.disk.FileLength(p);
        if (p == path) std::filesystem::remove(p);
        return length;
      };
    }

    EXPECT_THROW(StartGame(host.session, tc.game), ProgramEnded);

    ASSERT_EQ(host.messages.size(), 1u);
    const std::string& text = host.messages[0].text;
    EXPECT_TRUE(text.starts_with(std::string(kRomMessage) + "\n\n\"" + tc.file + "\"")) << text;
    EXPECT_NE(text.find(dir.path().string()), std::string::npos) << text;
    EXPECT_EQ(host.messages[0].title, "Dravella");
    EXPECT_EQ(m->Memory[tc.laterCell], 0) << "a file after the wrong one was loaded";
    EXPECT_EQ(m->CurrentBoard, Board::None) << "the board started";
    EXPECT_EQ(host.refreshes, 0) << "a frame ran";
    EXPECT_TRUE(host.session.Loops.empty());
  }
}

// ---------------------------------------------------------------- save files

enum class SaveShape { File, Directory };

struct SaveCase {
  const char* what;
  SaveShape shape;
  std::size_t length;
  std::size_t blockCells;  // cells of the save block that take the file's bytes
  bool feedsFirstCell;     // the first single cell (offset 47) takes its byte
  bool feedsSecondCell;    // the second (offset 48)
};

// clang-format off
const SaveCase kSaveCases[] = {
    {"0 bytes", SaveShape::File, 0, 0, false, false},
    {"1 byte", SaveShape::File, 1, 1, false, false},
    {"48 bytes", SaveShape::File, 48, 48, true, false},
    {"49 bytes", SaveShape::File, 49, 48, true, true},
    {"4096 bytes", SaveShape::File, 4096, 48, true, true},
    {"a directory", SaveShape::Directory, 0, 0, false, false},
};
// clang-format on

// The board started with blank ROMs, then the run loop's start with a stop pending, so
// the save file is applied and no instruction runs: the one picture shown is the
// erased screen.
std::unique_ptr<Machine> StartWithSaveFile(const TempDir& dir, Board game,
                                           std::vector<std::size_t>* readSizes = nullptr) {
  auto m = std::make_unique<Machine>();
  ScriptedHost host(*m);
  host.executableDirectory = dir.path();
  FolderRomSource folder(host.files, dir.path());
  const RomSet roms = LoadGame(game, folder);
  EXPECT_TRUE(roms.ok());
  StartBoard(*m, game, roms, 1);
  RequestStop(*m);
  RunGame(host.session);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.pumps, 0);
  EXPECT_EQ(m->InstrCount, 0);
  EXPECT_EQ(host.refreshes, 1);
  EXPECT_EQ(host.clears, 1);
  if (readSizes) *readSizes = host.readSizes;
  return m;
}

TEST(HostileSaveFile, EachLengthFillsOnlyTheCellsItReaches) {
  const std::vector<uint8_t> bytes = Pattern(4096, 3);
  const auto [first, second] = kSaveFile.cells;  // {offset, address} each
  for (Board game : {Board::Dravella, Board::Quenmoor}) {
    TempDir plain;
    WriteRomSet(plain, DescriptionOf(game), 0);
    const auto before = StartWithSaveFile(plain, game);
    for (const SaveCase& tc : kSaveCases) {
      SCOPED_TRACE(std::string(game == Board::Dravella ? "Dravella, " : "Quenmoor, ") + tc.what);
      TempDir dir;
      WriteRomSet(dir, DescriptionOf(game), 0);
      if (tc.shape == SaveShape::Directory) {
        std::filesystem::create_directory(dir.path() / kSaveFile.name);
      } else {
        dir.Write(kSaveFile.name, std::vector<uint8_t>(bytes.begin(), bytes.begin() + tc.length));
      }
      std::vector<std::size_t> readSizes;
      const auto m = StartWithSaveFile(dir, game, &readSizes);

      std::array<uint8_t, 65537> expected = before->Memory;
      for (std::size_t k = 0; k < tc.blockCells; ++k)
        expected[kSaveFile.blockAddress + k] = bytes[k];
      if (tc.feedsFirstCell) expected[first[1]] = bytes[first[0]];
      if (tc.feedsSecondCell) expected[second[1]] = bytes[second[0]];
      for (std::size_t cell = 0; cell < expected.size(); ++cell) {
        ASSERT_EQ(m->Memory[cell], expected[cell]) << "cell " << std::hex << cell;
      }
      // However long the file, no more than its 49 bytes are read.
      if (tc.length > 0) {
        EXPECT_LE(readSizes.back(), 49u);
      }
    }
  }
}

// ---------------------------------------------------------------- damaged archives

// Offsets in a zip of one entry: its local header at 0, the central directory's.
constexpr std::size_t kLocalFlags = 6, kLocalMethod = 8, kLocalCrc = 14;
constexpr std::size_t kCentralFlags = 8, kCentralMethod = 10, kCentralCrc = 16;
constexpr std::size_t kCentralSize = 24;  // the uncompressed size

std::size_t CentralEntry(const std::vector<uint8_t>& zip) {
  for (std::size_t at = zip.size() - 4; at > 0; --at) {
    if (zip[at] == 'P' && zip[at + 1] == 'K' && zip[at + 2] == 1 && zip[at + 3] == 2) return at;
  }
  return 0;
}

void Put16(std::vector<uint8_t>& zip, std::size_t at, uint16_t value) {
  zip[at] = static_cast<uint8_t>(value), zip[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Put32(std::vector<uint8_t>& zip, std::size_t at, uint32_t value) {
  Put16(zip, at, static_cast<uint16_t>(value)),
      Put16(zip, at + 2, static_cast<uint16_t>(value >> 16));
}

// The archive of one entry, 136001.211, changed by patch.
std::vector<uint8_t> Patched(bool stored, void (*patch)(std::vector<uint8_t>&, std::size_t)) {
  std::vector<uint8_t> zip = testing::ZipBytes({{"136001.211", Pattern(2048, 5)}}, stored);
  patch(zip, CentralEntry(zip));
  return zip;
}

struct ArchiveCase {
  const char* what;
  void (*make)(const std::filesystem::path& archive);
  const char* says;  // the sentence of the ROM message about it; {} stands for its folder
};

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Where the entry's data starts: after the local header, its name and its extra field.
std::size_t DataStart(const std::vector<uint8_t>& zip) {
  return 30 + (zip[26] | zip[27] << 8) + (zip[28] | zip[29] << 8);
}

// clang-format off
const ArchiveCase kArchiveCases[] = {
    {"an entry of size 0xFFFFFFFF", [](const auto& p) { WriteBytes(p, Patched(true, [](auto& z, std::size_t c) { Put32(z, c + kCentralSize, 0xFFFFFFFF); })); },
     "In {}, dravella.zip is damaged: its table of contents is incomplete."},
    {"two entries of the same name", [](const auto& p) {
       std::vector<uint8_t> zip = testing::ZipBytes({{"136001.211", Pattern(2048, 5)}, {"136001.21x", Pattern(2048, 6)}}, true);
       for (std::size_t at = 0; at + 10 <= zip.size(); ++at) {  // both names, local and central
         if (std::string_view(reinterpret_cast<const char*>(&zip[at]), 10) == "136001.21x") zip[at + 9] = '1';
       }
       WriteBytes(p, zip); },
     "In {}, dravella.zip holds two files of the same name."},
    {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }, "In {}, dravella.zip is a directory."},
#if !defined(_WIN32)  // a named pipe: POSIX only
    {"a named pipe", [](const auto& p) { ::mkfifo(p.c_str(), 0600); }, "In {}, dravella.zip is a named pipe."},
#endif
    {"an empty file", [](const auto& p) { WriteBytes(p, {}); }, "In {}, dravella.zip is empty."},
    {"no zip at all", [](const auto& p) { WriteBytes(p, Pattern(300, 1)); }, "In {}, dravella.zip is damaged: not a zip archive."},
    {"its directory disagrees with its entry", [](const auto& p) { WriteBytes(p, Patched(true, [](auto& z, std::size_t c) { Put32(z, c + kCentralCrc, 0x12345678); })); },
     "\"136001.211\" was found in {}/dravella.zip, but it is damaged in the archive: its checksum does not match its data."},
    {"a checksum that does not match", [](const auto& p) { WriteBytes(p, Patched(true, [](auto& z, std::size_t c) { Put32(z, kLocalCrc, 0x12345678); Put32(z, c + kCentralCrc, 0x12345678); })); },
     "\"136001.211\" was found in {}/dravella.zip, but it is damaged in the archive: its checksum does not match its data."},
    {"an encrypted entry", [](const auto& p) { WriteBytes(p, Patched(true, [](auto& z, std::size_t c) { Put16(z, kLocalFlags, 1); Put16(z, c + kCentralFlags, 1); })); },
     "\"136001.211\" was found in {}/dravella.zip, but it is encrypted in the archive."},
    {"an imploded entry", [](const auto& p) { WriteBytes(p, Patched(true, [](auto& z, std::size_t c) { Put16(z, kLocalMethod, 6); Put16(z, c + kCentralMethod, 6); })); },
     "\"136001.211\" was found in {}/dravella.zip, but it is compressed in the archive in a way that cannot be read."},
    {"broken deflated data", [](const auto& p) { WriteBytes(p, Patched(false, [](auto& z, std::size_t c) { std::fill(z.begin() + static_cast<std::ptrdiff_t>(DataStart(z)), z.begin() + static_cast<std::ptrdiff_t>(c), 0xFF); })); },
     "\"136001.211\" was found in {}/dravella.zip, but it is damaged in the archive: its compressed data is broken."},
};
// clang-format on

// libzip's own words, which say what went wrong inside it rather than with the file.
constexpr std::string_view kLibzipWords[] = {"no such file",
                                             "file already exists",
                                             "operation not supported",
                                             "zip archive inconsistent",
                                             "crc error",
                                             "premature end of file",
                                             "compression method not supported",
                                             "no password",
                                             "zlib error",
                                             "compressed data invalid",
                                             "can't open file",
                                             "read error",
                                             "internal error",
                                             "invalid argument",
                                             "malloc failure"};

// Each damaged archive is named once in the ROM message, with what is wrong with it in
// a player's words.
TEST(HostileArchive, TheRomMessageSaysOnceWhatIsWrongWithIt) {
  for (const ArchiveCase& tc : kArchiveCases) {
    SCOPED_TRACE(tc.what);
    TempDir dir;
    tc.make(dir.path() / "dravella.zip");
    auto m = std::make_unique<Machine>();
    ScriptedHost host(*m);
    RomSearch search(host.files, {dir.path()}, &kDravella);
    const std::string text = RomMessage(LoadGame(Board::Dravella, search));
    // The archive's path as the system joins it, or else the folder's.
    std::string says = tc.says;
    const std::size_t zipAt = says.find("{}/dravella.zip");
    if (zipAt != std::string::npos) {
      says.replace(zipAt, 15, (dir.path() / "dravella.zip").string());
    } else {
      says.replace(says.find("{}"), 2, dir.path().string());
    }
    const std::size_t at = text.find(says);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(says, at + 1), std::string::npos) << "said twice: " << text;
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view words : kLibzipWords) {
      EXPECT_EQ(lower.find(words), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace brimtock
