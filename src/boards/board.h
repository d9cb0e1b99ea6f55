#pragma once
// What makes a board that board, as data: its names, address mask, frame budget, ROM
// images, video bases, tile rule, random byte, fixed bytes and input ports. The read
// and write handlers and the start routine sit beside it in the board's own header.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "machine.h"
#include "video/video.h"

namespace brimtock {

enum class RomTarget : uint8_t { Gfx, Cpu };  // GfxRom or Memory

// One ROM image file: which name, where it lands and how long the board expects it.
struct RomImage {
  std::string_view name;
  RomTarget target;
  int32_t offset;  // first cell of GfxRom or Memory
  int32_t size;    // bytes the board expects; other lengths load as far as they reach
};

// A byte the board start stores after loading the images.
struct FixedByte {
  enum class Via : uint8_t { Memory, Bus };  // straight into Memory, or through the board
  int32_t address;
  uint8_t value;
  Via via;
};

// One bit of an input port: the latch behind it and the bit it flips while set.
struct PortBit {
  uint8_t Machine::*latch;
  uint8_t mask;
};

// An input port reads `idle` with the bit of each set latch flipped.
struct InputPort {
  std::array<int32_t, 2> addresses;  // the addresses that compose the port (may repeat)
  uint8_t idle;
  std::array<PortBit, 4> bits;
  uint8_t bitCount;

  constexpr uint8_t Compose(const Machine& m) const {
    uint8_t v = idle;
    for (int i = 0; i < bitCount; ++i) {
      if (m.*bits[i].latch) v ^= bits[i].mask;
    }
    return v;
  }
};

// The optional save file: its bytes go to these cells at every start of a run.
struct SaveFileLayout {
  std::string_view name;
  int32_t length;        // bytes read at most
  int32_t blockAddress;  // offsets 0 .. blockLength - 1 land here
  int32_t blockLength;
  std::array<std::array<int32_t, 2>, 2> cells;  // {offset, address}: single bytes placed again
};

inline constexpr SaveFileLayout kSaveFile{
    "dravella.sav", 49, 0x3A69, 48, {{{47, 0x0800}, {48, 0x0801}}}};

// A named stretch of the address space, as a debugger shows it.
struct MemoryArea {
  int32_t first, last;  // both inside
  std::string_view name;
};

struct BoardDescription {
  Board board;
  std::string_view name;         // the CurrentGame it sets
  std::string_view displayName;  // how messages and menus name it
  int16_t addrMask;
  int32_t instructionsPerFrame;
  std::array<RomImage, 6> roms;  // in loading order
  int16_t playfieldBase, objPictureBase, objXBase, objYBase;
  TileRule tileRule;
  int32_t randomByte;  // refreshed before every 8th instruction; -1 for none
  std::span<const FixedByte> fixedBytes;
  std::span<const InputPort> ports;
  // The board's memory map: the first area that holds an address names it; an address
  // in none is unmapped.
  std::span<const MemoryArea> areas;
  const SaveFileLayout* saveFile;
};

// The name of the board's area that holds the address; "unmapped" when none does.
constexpr std::string_view AreaName(const BoardDescription& d, int32_t address) {
  for (const MemoryArea& area : d.areas) {
    if (address >= area.first && address <= area.last) return area.name;
  }
  return "unmapped";
}

}  // namespace brimtock
