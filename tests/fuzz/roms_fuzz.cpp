// The ROM and save-file loaders on any files: the input picks a board and, for each of
// its six ROM files and the save file, whether it is there, its size (0 to several
// times the image it lands in) and its bytes. The board start either loads every file,
// clipped at the end of its image, or shows the ROM message once and ends the program;
// the save file fills only the cells its bytes reach; then the loaded program runs two
// frames, whatever it holds.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "scripted_host.h"
#include "shell/commands.h"
#include "temp_dir.h"

namespace {

using brimtock::Machine;
using brimtock::testing::ProgramEnded;
using brimtock::testing::ScriptedHost;
using brimtock::testing::TempDir;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct InputReader {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word16() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
};

enum class Image { Gfx, Memory };

struct RomFile {
  std::string_view name;
  std::size_t size;  // what the board expects
  Image image;
  int32_t offset;
};

struct FixedCell {
  uint32_t cell;
  uint8_t value;
};

struct BoardFiles {
  brimtock::Game game;
  int32_t budget;
  std::array<RomFile, 6> roms;        // in loading order
  std::vector<FixedCell> fixedCells;  // stored by the board start after loading
};

const BoardFiles kBoards[] = {
    {brimtock::Game::Dravella,
     1024,
     {{{"136001.211", 2048, Image::Gfx, 0x0000},
       {"136001.212", 2048, Image::Gfx, 0x0800},
       {"136001.307", 2048, Image::Memory, 0x2000},
       {"136001.308", 2048, Image::Memory, 0x2800},
       {"136001.309", 2048, Image::Memory, 0x3000},
       {"136001.310", 2048, Image::Memory, 0x3800}}},
     {{0x0C00, 0x60}, {0x38A8, 0xEA}, {0x38A9, 0xEA}, {0x38AE, 0xEA}, {0x38AF, 0xEA}}},
    {brimtock::Game::Quenmoor,
     5000,
     {{{"136013.106", 2048, Image::Gfx, 0x0000},
       {"136013.107", 2048, Image::Gfx, 0x0800},
       {"136013.104", 4096, Image::Memory, 0x4000},
       {"136013.103", 4096, Image::Memory, 0x5000},
       {"136013.102", 4096, Image::Memory, 0x6000},
       {"136013.101", 4096, Image::Memory, 0x7000}}},
     {{0x0408, 4}, {0x0808, 4}}},
};

constexpr std::string_view kSaveName = "dravella.sav";
constexpr std::size_t kSaveSize = 49;
constexpr std::string_view kRomMessage = "Place ROMs in the same directory as the executable";

// What one file of the input looks like on disk.
enum class Shape { File, Missing, Directory };

struct PlannedFile {
  Shape shape = Shape::Missing;
  std::vector<uint8_t> bytes;
};

// Shape byte: bits 0-1 choose file (0, 1), missing (2) or a directory of that name (3);
// bit 2 chooses a large size, up to four times the target image, instead of up to four
// times the expected file size.
PlannedFile PlanFile(InputReader& in, std::size_t expected, std::size_t imageSize,
                     const uint8_t* pool, std::size_t poolSize) {
  const uint8_t shape = in.Byte();
  const uint16_t code = in.Word16();
  PlannedFile file;
  switch (shape & 3) {
    case 2: file.shape = Shape::Missing; return file;
    case 3: file.shape = Shape::Directory; return file;
    default: file.shape = Shape::File;
  }
  const std::size_t size = (shape & 4) ? code * 4 % (4 * imageSize + 1) : code % (4 * expected + 1);
  const std::size_t start = in.Byte();
  file.bytes.resize(size);
  for (std::size_t i = 0; i < size; ++i) {
    file.bytes[i] = poolSize ? pool[(start + i) % poolSize] : static_cast<uint8_t>(start + i);
  }
  return file;
}

void Place(const TempDir& dir, std::string_view name, const PlannedFile& file) {
  const auto path = dir.path() / std::filesystem::path(name);
  std::filesystem::remove_all(path);
  if (file.shape == Shape::Directory) std::filesystem::create_directory(path);
  if (file.shape == Shape::File) dir.Write(name, file.bytes);
}

// Copies the file into the image from offset on, clipped at the image's end.
template <std::size_t N>
void LoadInto(std::array<uint8_t, N>& image, const std::vector<uint8_t>& bytes, int32_t offset) {
  const std::size_t n = std::min(bytes.size(), N - static_cast<std::size_t>(offset));
  std::copy_n(bytes.begin(), n, image.begin() + offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const TempDir dir;
  InputReader in{data, size};
  const BoardFiles& board = kBoards[in.Byte() & 1];

  // Headers first (4 bytes per file), then the bytes the files are cut from.
  constexpr std::size_t kHeader = 1 + 7 * 4;
  const uint8_t* pool = size > kHeader ? data + kHeader : nullptr;
  const std::size_t poolSize = size > kHeader ? size - kHeader : 0;
  std::array<PlannedFile, 6> roms;
  for (std::size_t i = 0; i < roms.size(); ++i) {
    const RomFile& rom = board.roms[i];
    const std::size_t imageSize = rom.image == Image::Gfx ? 4097 : 65537;
    roms[i] = PlanFile(in, rom.size, imageSize, pool, poolSize);
    Place(dir, rom.name, roms[i]);
  }
  const PlannedFile save = PlanFile(in, kSaveSize, kSaveSize, pool, poolSize);
  Place(dir, kSaveName, save);

  auto m = std::make_unique<Machine>();
  ScriptedHost host(*m);
  host.executableDirectory = dir.path();

  // The first file that is not there, or is empty, stops the board start.
  const auto bad = std::find_if(roms.begin(), roms.end(), [](const PlannedFile& f) {
    return f.shape != Shape::File || f.bytes.empty();
  });
  try {
    m->Memory.fill(0);
    if (board.game == brimtock::Game::Dravella) {
      brimtock::StartDravella(*m);
    } else {
      brimtock::StartQuenmoor(*m);
    }
  } catch (const ProgramEnded&) {
    Check(bad != roms.end());
    Check(host.messages.size() == 1);
    const std::string& text = host.messages[0].text;
    const std::string_view name = board.roms[bad - roms.begin()].name;
    Check(text.starts_with(kRomMessage));
    Check(text.find("\"" + std::string(name) + "\"") != std::string::npos);
    return 0;
  }
  Check(bad == roms.end());
  Check(host.messages.empty());

  // Both images hold exactly the clipped files, later ones over earlier ones.
  auto gfx = std::make_unique<std::array<uint8_t, 4097>>();
  auto memory = std::make_unique<std::array<uint8_t, 65537>>();
  gfx->fill(0);
  memory->fill(0);
  for (std::size_t i = 0; i < roms.size(); ++i) {
    const RomFile& rom = board.roms[i];
    if (rom.image == Image::Gfx) {
      LoadInto(*gfx, roms[i].bytes, rom.offset);
    } else {
      LoadInto(*memory, roms[i].bytes, rom.offset);
    }
  }
  for (const FixedCell& fixed : board.fixedCells) (*memory)[fixed.cell] = fixed.value;
  Check(m->GfxRom == *gfx);
  Check(m->Memory == *memory);

  // The save file lands without running a frame: a stop is pending.
  m->StopRequested = 1;
  brimtock::RunGame(*m);
  if (save.shape == Shape::File) {
    const std::vector<uint8_t>& b = save.bytes;
    for (std::size_t k = 0; k < 48 && k < b.size(); ++k) (*memory)[0x3A69 + k] = b[k];
    if (b.size() > 47) (*memory)[0x0800] = b[47];
    if (b.size() > 48) (*memory)[0x0801] = b[48];
  }
  Check(m->Memory == *memory);
  Check(m->Loops.empty());

  // Two frames of whatever program the files hold, then Escape.
  m->StopRequested = 0;
  host.AtPump(host.pumps + 2 * board.budget,
              [](Machine& mm) { brimtock::KeyDown(mm, brimtock::vk::kEscape); });
  brimtock::RunGame(*m);
  Check(m->Loops.empty());
  Check(host.refreshes == 2);
  Check(host.pixelsSentBadly == 0);
  Check(host.messages.empty());
  return 0;
}
