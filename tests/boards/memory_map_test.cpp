// Each board's memory map as the debugger names it: the areas a reader of the board
// would point at, and a map that agrees with the rest of the board's description.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "boards/board.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"

namespace brimtock {
namespace {

struct AreaCase {
  const BoardDescription* board;
  int32_t address;
  std::string_view name;
};

// clang-format off
constexpr AreaCase kAreaCases[] = {
    {&kDravella, 0x0000, "RAM"},
    {&kDravella, 0x03FF, "RAM"},
    {&kDravella, 0x0400, "video: playfield"},
    {&kDravella, 0x07BF, "video: playfield"},
    {&kDravella, 0x07C0, "video: object pictures"},
    {&kDravella, 0x07DF, "video: object H"},
    {&kDravella, 0x07E0, "video: object V"},
    {&kDravella, 0x07F0, "RAM"},
    {&kDravella, 0x0C00, "RAM"},
    {&kDravella, 0x0C01, "port"},
    {&kDravella, 0x0C03, "port"},
    {&kDravella, 0x1FFF, "RAM"},
    {&kDravella, 0x2000, "ROM 136001.307"},
    {&kDravella, 0x3FFF, "ROM 136001.310"},
    {&kDravella, 0x4000, "unmapped"},
    {&kDravella, 0xFFFF, "unmapped"},
    {&kQuenmoor, 0x0000, "RAM"},
    {&kQuenmoor, 0x1000, "video: playfield"},
    {&kQuenmoor, 0x13C0, "video: object pictures"},
    {&kQuenmoor, 0x13D5, "video: object H"},
    {&kQuenmoor, 0x13EF, "video: object V"},
    {&kQuenmoor, 0x2010, "port"},
    {&kQuenmoor, 0x2011, "port"},
    {&kQuenmoor, 0x3FFF, "RAM"},
    {&kQuenmoor, 0x4000, "ROM 136013.104"},
    {&kQuenmoor, 0x7FFF, "ROM 136013.101"},
    {&kQuenmoor, 0x8000, "unmapped"},
};
// clang-format on

TEST(MemoryMap, NamesTheAreaOfEachAddress) {
  for (const AreaCase& c : kAreaCases) {
    EXPECT_EQ(AreaName(*c.board, c.address), c.name)
        << c.board->name << " " << std::hex << c.address;
  }
}

// The map repeats where the description puts the images, ports and video tables: both
// must move together.
TEST(MemoryMap, AgreesWithTheBoardsImagesPortsAndVideoTables) {
  for (const BoardDescription* d : {&kDravella, &kQuenmoor}) {
    SCOPED_TRACE(std::string(d->name));
    for (const RomImage& rom : d->roms) {
      if (rom.target != RomTarget::Cpu) continue;
      const std::string name = "ROM " + std::string(rom.name);
      EXPECT_EQ(AreaName(*d, rom.offset), name);
      EXPECT_EQ(AreaName(*d, rom.offset + rom.size - 1), name);
    }
    for (const InputPort& port : d->ports) {
      for (int32_t address : port.addresses) EXPECT_EQ(AreaName(*d, address), "port");
    }
    EXPECT_EQ(AreaName(*d, d->playfieldBase), "video: playfield");
    EXPECT_EQ(AreaName(*d, d->playfieldBase + kPlayfieldColumns * kPlayfieldRows - 1),
              "video: playfield");
    for (int j : {0, kObjectCount - 1}) {
      EXPECT_EQ(AreaName(*d, d->objPictureBase + j), "video: object pictures");
      EXPECT_EQ(AreaName(*d, d->objXBase + j), "video: object H");
      EXPECT_EQ(AreaName(*d, d->objYBase + j), "video: object V");
    }
  }
}

}  // namespace
}  // namespace brimtock
