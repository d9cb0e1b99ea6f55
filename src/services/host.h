#pragma once
// The platform seam of the window's run loop: what a frontend with a window supplies.
// The Qt window implements it for players; tests implement it with a scripted host
// that records frames and messages. A frontend that drives frames itself (shell/frame.h)
// needs none of it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine.h"

namespace brimtock {

enum class MessageIcon { None, Information };

// Outcome of reading a file from the host's file system.
struct FileBytes {
  bool ok = false;             // false: the file could not be opened or read
  std::vector<uint8_t> bytes;  // at most the requested number of bytes, from offset 0
  std::string error;           // why it failed, in words for a player
};

// What stands at a path.
enum class FileKind : uint8_t {
  Missing,  // nothing there
  Regular,
  Directory,
  Device,  // a character or block device
  Pipe,    // a named pipe
  Socket,
  BrokenLink,  // a symbolic link to nothing
  LinkLoop,    // symbolic links that lead round in a loop
  Other,       // something else, or what is there could not be looked at (see error)
};

struct FileProbe {
  FileKind kind = FileKind::Missing;
  // Regular: why it cannot be opened for reading; Other: why it could not be looked at.
  // The system's words, in lower case ("permission denied"); empty when nothing is wrong.
  std::string error;
};

class Host {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Host() = default;

  // Processes every pending window event, running each handler to completion. Called
  // between two instructions, and after each unpaced frame that ran none through it.
  virtual void PumpEvents() {}
  // A finished frame: the picture and what changed in it since the last one shown
  // (Picture::changed, Picture::erased). The caller marks it taken afterwards.
  virtual void RefreshScreen(const Picture& picture) { (void)picture; }
  // A modal message box with an OK button; returns when it is closed.
  virtual void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) {
    (void)text, (void)title, (void)icon;
  }
  // Ends the program at once: no handler runs, nothing is saved.
  [[noreturn]] virtual void EndProgram();
  // The directory that holds the program's executable; ROM and save files live there.
  virtual std::filesystem::path ExecutableDirectory() { return {}; }

  // File access. The defaults use the real file system; a test host may override
  // them to simulate files that change under the emulator.
  // Length in bytes, or -1 when there is no regular file at that path.
  virtual int64_t FileLength(const std::filesystem::path& path);
  // Reads up to maxBytes from the start of the file.
  virtual FileBytes ReadFile(const std::filesystem::path& path, std::size_t maxBytes);
  // What is at the path, following symbolic links; a regular file is opened and closed
  // again to learn whether it can be read. Nothing else is opened.
  virtual FileProbe Probe(const std::filesystem::path& path);

  // Frame pacing: the current time, and a wait that keeps the window responsive.
  virtual Clock::time_point Now() { return Clock::now(); }
  virtual void WaitUntil(Clock::time_point due);
};

}  // namespace brimtock
