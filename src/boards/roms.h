#pragma once
// ROM image files and the save file, read from the executable's directory by bare name.

#include <cstdint>
#include <string_view>

#include "machine.h"

namespace brimtock {

// Copies the named file into Memory from cell offset on (clipped at the last cell).
// A missing, empty or unreadable file shows the ROM message and ends the program.
void LoadCpuRom(Machine& m, std::string_view name, int32_t offset);
// The same, into GfxRom.
void LoadGfxRom(Machine& m, std::string_view name, int16_t offset);

// Copies "dravella.sav", when present, into its 50 cells of Memory.
void LoadSaveFile(Machine& m);

}  // namespace brimtock
