#pragma once
// brimtock-run's run of a game without a window: the ROM set from the places the window
// looks (the program's folder, then each --rompath), the frames run unpaced from the
// start of the run with the presses or a recording applied at their frame boundaries,
// and what the last frame left written out: the picture as PNG, the machine as a save
// state, cells of the address space. Over the core and its services only.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "boards/controls.h"
#include "frontends/run/run_options.h"
#include "services/file_system.h"

namespace brimtock {

// A control change at the boundary before a frame.
struct PressChange {
  uint32_t frame = 0;
  Control control = Control::Ctrl;
  bool down = false;
};

// The presses as the changes they make, in frame order: a control is down through every
// frame that some press of it covers, so presses that overlap or touch are one hold.
std::vector<PressChange> PressChanges(const std::vector<RunPress>& presses);

// Runs the game the options name; files are every file read and written, executableFolder
// the first place to look for ROM files. Hexadecimal dumps go to out, every message to err,
// one line each (a ROM set that did not load is listed file by file). Returns the exit
// status: the byte at --exit-cell, else 0; 1 when a file could not be read or written.
int RunHeadless(const RunOptions& options, FileSystem& files,
                const std::filesystem::path& executableFolder, std::FILE* out, std::FILE* err);

}  // namespace brimtock
