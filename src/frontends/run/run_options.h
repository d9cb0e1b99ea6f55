#pragma once
// brimtock-run's command line: which game, where its ROM files are, how many frames,
// the inputs (presses or a recording) and what to write when the last frame is done.
// Parsed by hand, with every number checked whole: no toolkit, no display.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/controls.h"
#include "machine.h"

namespace brimtock {

// A control held down from the boundary before frame `frame` (frames count from 0, the
// first frame of the run) for `frames` frames: released at the boundary before frame
// frame + frames.
struct RunPress {
  uint32_t frame = 0;
  Control control = Control::Ctrl;
  uint32_t frames = 1;
};

// Cells address .. address + length - 1 of the address space; to standard output as
// hexadecimal when file is empty, else raw into file.
struct RunDump {
  uint32_t address = 0;
  uint32_t length = 0;
  std::filesystem::path file;
};

inline constexpr uint32_t kDefaultRunFrames = 600;
// Without --seed and without a recording, every run draws from this seed.
inline constexpr uint64_t kDefaultRunSeed = 0;

struct RunOptions {
  Board game = Board::None;  // None only with a playback: the recording names its board
  std::vector<std::filesystem::path> romPaths;  // after the executable's folder, in order
  std::optional<uint32_t> frames;               // kDefaultRunFrames when not given
  std::optional<uint64_t> seed;
  std::filesystem::path playback;  // a recording to play instead of presses
  std::vector<RunPress> presses;
  std::filesystem::path screenshot;  // the last frame's picture as PNG
  std::filesystem::path stateOut;    // the machine after the last frame, as a state file
  std::vector<RunDump> dumps;
  std::optional<uint16_t> exitCell;  // the run's exit status is this cell's byte
};

// What the command line asks for: a run, or text to print and an exit status (--help
// and --version: standard output, 0; a bad command line: one line on standard error
// naming the option and the reason, 2).
struct ParsedRunLine {
  RunOptions options;
  bool exit = false;
  int status = 0;
  std::string out, err;
};

// arguments as main receives them, the program's name first.
ParsedRunLine ParseRunLine(std::span<const std::string_view> arguments);

// A whole number, decimal or hexadecimal after "0x" or "$", from 0 to max; nothing
// else in the text (no sign, no space, no trailing letters).
std::optional<uint64_t> ParseRunNumber(std::string_view text, uint64_t max);

// The control a --press names ("ctrl", "left", "up", "right", "down", "1", "3", in any
// case; "one" and "three" too).
std::optional<Control> ControlNamed(std::string_view name);

}  // namespace brimtock
