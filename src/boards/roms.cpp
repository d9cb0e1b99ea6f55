#include "boards/roms.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "boards/rom_list.h"

namespace brimtock {

namespace {

constexpr const char* kAppTitle = "Dravella";
constexpr const char* kRomMessage = "Place ROMs in the same directory as the executable";
constexpr const char* kSaveFileName = "dravella.sav";

// Cells the save file feeds: offsets 0..47 go to 0x3A69.., offset 47 once more to
// 0x0800 and offset 48 to 0x0801.
constexpr uint32_t kSaveRomCells = 0x3A69;
constexpr std::size_t kSaveRomCellCount = 48;
constexpr uint32_t kSaveCellA = 0x0800;
constexpr uint32_t kSaveCellB = 0x0801;
constexpr std::size_t kSaveFileLength = 49;

// The message keeps its first line as players know it; the second paragraph says
// which file is wrong and where it was looked for.
[[noreturn]] void RomFailure(Machine& m, std::string_view name, const std::string& what) {
  const std::string text = std::string(kRomMessage) + "\n\n\"" + std::string(name) + "\" " + what;
  m.host->ShowMessage(text, kAppTitle, MessageIcon::None);
  m.host->EndProgram();
  std::abort();  // a host whose EndProgram returned: the board start must not go on
}

// Copies the whole file into image from cell offset on, as far as the image reaches.
void LoadRom(Machine& m, std::span<uint8_t> image, std::string_view name, int64_t offset) {
  const std::filesystem::path dir = m.host->ExecutableDirectory();
  const std::filesystem::path path = dir / std::filesystem::path(name);
  const std::string where = dir.string();
  const int64_t length = m.host->FileLength(path);
  if (length < 0) RomFailure(m, name, "was not found in " + where + ".");
  if (length == 0) RomFailure(m, name, "was found in " + where + ", but it is empty.");

  const int64_t room = offset >= 0 && offset < static_cast<int64_t>(image.size())
                           ? static_cast<int64_t>(image.size()) - offset
                           : 0;
  const auto wanted = static_cast<std::size_t>(std::min(length, room));
  const FileBytes file = m.host->ReadFile(path, wanted);
  if (!file.ok) RomFailure(m, name, "was found in " + where + ", but " + file.error + ".");
  if (file.bytes.size() < wanted) {
    RomFailure(m, name, "was found in " + where + ", but it became shorter while it was read.");
  }
  std::copy(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(wanted),
            image.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

void LoadCpuRom(Machine& m, std::string_view name, int32_t offset) {
  LoadRom(m, m.Memory, name, offset);
}

void LoadGfxRom(Machine& m, std::string_view name, int16_t offset) {
  LoadRom(m, m.GfxRom, name, offset);
}

void LoadRomList(Machine& m, std::span<const RomFile> roms) {
  for (const RomFile& rom : roms) {
    if (rom.target == RomTarget::Gfx) {
      LoadGfxRom(m, rom.name, static_cast<int16_t>(rom.offset));
    } else {
      LoadCpuRom(m, rom.name, rom.offset);
    }
  }
}

// The save file is optional: missing, empty or unreadable, it changes nothing. A
// short one fills only the cells whose offsets it has.
void LoadSaveFile(Machine& m) {
  const std::filesystem::path path = m.host->ExecutableDirectory() / kSaveFileName;
  if (m.host->FileLength(path) <= 0) return;
  const FileBytes file = m.host->ReadFile(path, kSaveFileLength);
  if (!file.ok) return;
  const std::vector<uint8_t>& b = file.bytes;
  const std::size_t romBytes = std::min(b.size(), kSaveRomCellCount);
  std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(romBytes),
            m.Memory.begin() + kSaveRomCells);
  if (b.size() > 47) m.Memory[kSaveCellA] = b[47];
  if (b.size() > 48) m.Memory[kSaveCellB] = b[48];
}

}  // namespace brimtock
