#pragma once
// ROM images and the save file as bytes: where they come from is a RomSource's
// business (a folder, an archive, memory); what goes wrong is a value, never a dialog.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board.h"
#include "machine.h"

namespace brimtock {

// What a source found for one file name.
struct RomFileRead {
  enum class Status : uint8_t {
    Ok,
    Missing,
    Empty,
    Unreadable,  // there, but it could not be read (or not trusted: a name leaving an archive)
    NotAFile,    // a directory, a device, a symbolic link that leads nowhere or in a loop
    TooBig,      // an archive's entry larger than its image
  };
  Status status = Status::Missing;
  std::vector<uint8_t> bytes;  // Ok: the file's first bytes, at most the number asked for
  // Unreadable, NotAFile, TooBig: a clause for a player, after "but" ("it is a directory",
  // "it cannot be read: permission denied").
  std::string reason;
  std::string place;    // where it was found, or looked for, in words for a player
  int64_t length = -1;  // Ok, TooBig: the whole file's length in bytes, when known
};

// One place a source looked in, for a player: a folder, an archive, "memory".
struct RomPlace {
  std::string where;
  std::string note;  // what stood in the way there ("there is no such folder"), or empty
};

struct RomPlaces {
  std::vector<RomPlace> places;  // in the order searched
  std::string archive;           // the archive looked for in each place too, or empty
};

class RomSource {
 public:
  virtual ~RomSource() = default;
  // The first maxBytes bytes of the named file, or what stood in the way.
  virtual RomFileRead Read(std::string_view name, std::size_t maxBytes) = 0;
  // Where the reads so far have looked.
  virtual RomPlaces Searched() const { return {}; }
};

// Files held in memory, by exact name: fixtures, fuzzers, frontends that read archives.
class MemoryRomSource : public RomSource {
 public:
  explicit MemoryRomSource(std::string place = "memory") : place_(std::move(place)) {}
  void Add(std::string_view name, std::vector<uint8_t> bytes) {
    files_[std::string(name)] = std::move(bytes);
  }
  RomFileRead Read(std::string_view name, std::size_t maxBytes) override;
  RomPlaces Searched() const override { return {{{place_, {}}}, {}}; }

 private:
  std::string place_;
  std::map<std::string, std::vector<uint8_t>, std::less<>> files_;
};

// One file of a set that could not be loaded.
struct RomProblem {
  std::string name;
  RomFileRead::Status status;
  std::string reason;
  std::string place;
};

// A file that loaded but is not the size of its image.
struct RomWarning {
  std::string name;
  std::string place;
  int64_t size;      // the file's length
  int32_t expected;  // its image's size
};

// A board's images as loaded, in the order of its description. Each holds the file's
// bytes as far as its target (GfxRom or Memory) reaches from the image's offset: a
// short file fills what it has, a long one runs on into the cells after its image.
struct RomSet {
  std::array<std::vector<uint8_t>, 6> images;
  std::vector<RomProblem> problems;  // empty when every image loaded
  std::vector<RomWarning> warnings;  // files that loaded at a size other than their image's
  RomPlaces searched;                // where the source looked
  bool ok() const { return problems.empty(); }
};

// Reads every image of the board from source; problems name each file that failed,
// warnings each that loaded at the wrong size.
RomSet LoadRomSet(const BoardDescription& board, RomSource& source);

// Copies a program image into Memory, its first byte at cell offset, as far as Memory
// reaches.
void LoadCpuRom(Machine& m, std::span<const uint8_t> bytes, int32_t offset);
// Copies a graphics image into GfxRom, its first byte at cell offset, as far as GfxRom
// reaches.
void LoadGfxRom(Machine& m, std::span<const uint8_t> bytes, int32_t offset);

// Loads the images into GfxRom and Memory in list order; a later image overwrites
// where regions overlap.
void PlaceRoms(Machine& m, const BoardDescription& board, const RomSet& roms);

// The board start's fixed bytes, stored after the images.
template <typename WriteThroughBus>
void StoreFixedBytes(Machine& m, const BoardDescription& board, WriteThroughBus write) {
  for (const FixedByte& f : board.fixedBytes) {
    if (f.via == FixedByte::Via::Bus) {
      write(m, f.address, f.value);
    } else {
      m.Memory[f.address] = f.value;
      m.MemoryWrites.Mark(static_cast<uint32_t>(f.address));
    }
  }
}

// Copies the save file's bytes into their cells. A short file fills only the cells
// whose offsets it has; an empty one changes nothing.
void LoadSaveFile(Machine& m, const SaveFileLayout& layout, std::span<const uint8_t> bytes);
// The save file from source, when it is there; missing, empty or unreadable, it
// changes nothing.
void LoadSaveFile(Machine& m, const SaveFileLayout& layout, RomSource& source);

}  // namespace brimtock
