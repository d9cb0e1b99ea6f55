/*
 * Moves a board's ROM images and a save file from a RomSource into a Machine in two stages.
 * LoadRomSet reads each image into a RomSet and records failures and odd sizes without touching
 * the machine; PlaceRoms then copies the set into GfxRom and Memory. Both stages clip to the
 * target's end, and the Load functions that write to the machine mark all of MemoryWrites
 * afterwards.
 */
#include "boards/roms.h"

#include <algorithm>
#include <cstddef>

namespace brimtock {

namespace {

// Cells of the target from the image's offset to its end.
std::size_t Room(const RomImage& image) {
  const std::size_t size = image.target == RomTarget::Gfx
                               ? std::tuple_size_v<decltype(Machine::GfxRom)>
                               : std::tuple_size_v<decltype(Machine::Memory)>;
  const auto offset = static_cast<std::size_t>(image.offset);
  // A negative offset becomes a huge unsigned value and so gives 0. With Memory's 65537 cells,
  // offset 0xC000 leaves 16385.
  return offset < size ? size - offset : 0;
}

// Copies bytes into target from cell offset on, as far as the target reaches.
void CopyFrom(std::span<uint8_t> target, std::span<const uint8_t> bytes, int32_t offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= target.size()) return;
  const auto from = static_cast<std::size_t>(offset);
  std::copy_n(bytes.begin(), std::min(bytes.size(), target.size() - from), target.begin() + from);
}

}  // namespace

RomFileRead MemoryRomSource::Read(std::string_view name, std::size_t maxBytes) {
  RomFileRead read;
  read.place = place_;
  const auto it = files_.find(name);
  if (it == files_.end()) return read;
  if (it->second.empty()) {
    read.status = RomFileRead::Status::Empty;
    return read;
  }
  read.status = RomFileRead::Status::Ok;
  // The length is that of the whole file even when maxBytes cuts the bytes short, so LoadRomSet
  // can still notice an oversized file.
  read.length = static_cast<int64_t>(it->second.size());
  read.bytes.assign(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                 maxBytes, it->second.size())));
  return read;
}

RomSet LoadRomSet(const BoardDescription& board, RomSource& source) {
  RomSet set;
  for (std::size_t i = 0; i < board.roms.size(); ++i) {
    const RomImage& image = board.roms[i];
    RomFileRead read = source.Read(image.name, Room(image));
    if (read.status == RomFileRead::Status::Ok) {
      // Holds the set to the target's room even if a source returns more than it was asked for.
      read.bytes.resize(std::min(read.bytes.size(), Room(image)));
      // A source that does not know the whole length tells at least what it read.
      const int64_t length =
          read.length >= 0 ? read.length : static_cast<int64_t>(read.bytes.size());
      if (length != image.size) {
        set.warnings.push_back({std::string(image.name), read.place, length, image.size});
      }
      // Slot i matches board.roms[i]. A failed image leaves its slot empty, and PlaceRoms then
      // copies nothing for it.
      set.images[i] = std::move(read.bytes);
    } else {
      set.problems.push_back({std::string(image.name), read.status, read.reason, read.place});
    }
  }
  set.searched = source.Searched();
  return set;
}

void LoadCpuRom(Machine& m, std::span<const uint8_t> bytes, int32_t offset) {
  CopyFrom(m.Memory, bytes, offset);
  m.MemoryWrites.MarkAll();
}

void LoadGfxRom(Machine& m, std::span<const uint8_t> bytes, int32_t offset) {
  CopyFrom(m.GfxRom, bytes, offset);
  m.MemoryWrites.MarkAll();
}

void PlaceRoms(Machine& m, const BoardDescription& board, const RomSet& roms) {
  for (std::size_t i = 0; i < board.roms.size(); ++i) {
    const RomImage& image = board.roms[i];
    if (image.target == RomTarget::Gfx) {
      LoadGfxRom(m, roms.images[i], image.offset);
    } else {
      LoadCpuRom(m, roms.images[i], image.offset);
    }
  }
}

void LoadSaveFile(Machine& m, const SaveFileLayout& layout, std::span<const uint8_t> bytes) {
  const std::size_t block = std::min(bytes.size(), static_cast<std::size_t>(layout.blockLength));
  // Only the file's length limits this copy: the layout must keep blockAddress plus blockLength
  // within Memory.
  std::copy_n(bytes.begin(), block, m.Memory.begin() + layout.blockAddress);
  // Single cells come after the block, so they win where both name the same address. A 10-byte
  // file fills offsets 0 to 9 and skips the rest.
  for (const auto& [offset, address] : layout.cells) {
    if (bytes.size() > static_cast<std::size_t>(offset)) m.Memory[address] = bytes[offset];
  }
  m.MemoryWrites.MarkAll();
}

void LoadSaveFile(Machine& m, const SaveFileLayout& layout, RomSource& source) {
  const RomFileRead read = source.Read(layout.name, static_cast<std::size_t>(layout.length));
  if (read.status == RomFileRead::Status::Ok) LoadSaveFile(m, layout, read.bytes);
}

}  // namespace brimtock
