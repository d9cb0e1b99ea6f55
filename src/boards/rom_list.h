#pragma once
// One entry of a board's ROM list: which file goes where.

#include <cstdint>
#include <span>
#include <string_view>

#include "machine.h"

namespace brimtock {

enum class RomTarget : uint8_t { Gfx, Cpu };

struct RomFile {
  std::string_view name;
  RomTarget target;
  int32_t offset;
};

// Loads the files in list order; a later file overwrites where regions overlap.
void LoadRomList(Machine& m, std::span<const RomFile> roms);

}  // namespace brimtock
