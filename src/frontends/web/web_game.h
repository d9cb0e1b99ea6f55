#pragma once
// The browser page's game: the core driven one frame at a time, a ROM set taken from a
// zip archive the page has put in its in-memory file system (a demo set, or a player's
// own, never sent anywhere), and each frame's picture as RGBA bytes for a canvas. A set
// that does not load leaves the running game as it was. Over the core and its services
// only; the page's script owns the loop, the keys, the pads and the storage.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board.h"
#include "boards/controls.h"
#include "boards/roms.h"
#include "machine.h"
#include "services/file_system.h"
#include "video/video.h"

namespace brimtock {

class WebGame {
 public:
  static constexpr int kWidth = kShownWidth;
  static constexpr int kHeight = kShownHeight;

  explicit WebGame(FileSystem& files);

  // Starts the set in the zip archive at path from its reset, its random byte seeded
  // from seed. name is how the player knows the file; an archive named after a board
  // ("quenmoor.zip") holds that board's set, any other the board whose set in it is
  // complete. Returns what was wrong, naming the file, or an empty text; on a failure
  // the game that ran goes on as it was.
  std::string Open(const std::filesystem::path& path, std::string_view name, uint64_t seed);
  bool Loaded() const { return loaded_; }
  Board Game() const { return game_; }

  // The set started again on a machine as the program starts it, as a first start is.
  void Start(uint64_t seed);
  // A warm restart of the game from its reset, as the window's Reset.
  void Reset(uint64_t seed);
  void SetControl(Control control, bool down);
  // One frame, its picture then in Pixels(); false, running nothing, with no game or
  // after a stop.
  bool RunFrame();
  // Stops the game as the window's Stop does: the processor frozen, and the text that
  // shows where ("Exit Address=$1A2B"). Empty with no game.
  std::string Stop();

  // The shown area, kWidth x kHeight pixels row by row, 4 bytes each (red, green, blue,
  // 255); the rows below the board's picture stay black.
  const uint8_t* Pixels() const { return rgba_.data(); }

  // The machine as a state file; empty with no game.
  std::vector<uint8_t> SaveState() const;
  // Puts back a state file (bytes the page kept, and so not trusted): what was wrong, or
  // an empty text; a state that does not load changes nothing.
  std::string LoadState(std::span<const uint8_t> file);

  uint8_t Peek(uint16_t address) const { return machine_->Memory[address]; }
  int64_t FramesRun() const { return framesRun_; }

 private:
  // Screen into the RGBA bytes: whole, or only what changed since the last conversion.
  void Convert(bool whole);

  FileSystem& files_;
  std::unique_ptr<Machine> machine_;
  bool loaded_ = false;
  Board game_ = Board::None;
  RomSet roms_;
  std::filesystem::path path_;  // the archive the save file comes from
  int64_t framesRun_ = 0;
  std::vector<uint8_t> rgba_;
};

}  // namespace brimtock
