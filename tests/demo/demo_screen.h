#pragma once
// A demo game run headless through the scripted host, and what a player would read
// off its screen: text in the font, and where a motion object's picture shows.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boards/controls.h"
#include "machine.h"
#include "scripted_host.h"
#include "services/frame.h"
#include "services/session.h"

namespace brimtock::testing {

struct ScreenPoint {
  int x = 0, y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The folder the build writes the demo ROM sets into.
std::filesystem::path DemoDirectory();

class DemoSession {
 public:
  explicit DemoSession(Board game, std::filesystem::path directory = DemoDirectory());

  // Runs action at the start of frame `frame` (counted from 0), when the screen
  // shows what frame - 1 drew.
  void AtFrame(int frame, Action action);
  // Runs action at the start of frames first, first + step, ... below end. Each run
  // schedules the next, so the script stays short however long the game runs.
  void EveryFrames(int first, int step, int end, Action action);
  // Starts the game and returns after `frames` frames, ended by a stop request (Escape).
  void Run(int frames);

  // The pixel value (0..3) the screen shows at (x, y), or -1 for a colour outside
  // the palette.
  int ValueAt(int x, int y) const;
  // The font characters shown in cells (cx, cy) .. (cx + length - 1, cy), as ASCII;
  // '?' where a cell shows no font character.
  std::string Text(int cx, int cy, int length) const;
  // Whether cell (cx, cy) shows character c, pixel for pixel.
  bool Shows(int cx, int cy, int c) const;
  // Every place where the motion-object picture of characters c0, c0 + 1 shows
  // whole (not mirrored), by its top-left pixel.
  std::vector<ScreenPoint> FindPicture(int c0) const;
  std::optional<ScreenPoint> FindOne(int c0) const;

  Machine m;
  ScriptedHost host{m};
  Board game;
  int budget;  // instructions per frame
};

}  // namespace brimtock::testing
