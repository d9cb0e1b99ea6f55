#pragma once
// The platform seam of the window's run loop: what a frontend with a window supplies.
// The Qt window implements it for players; tests implement it with a scripted host
// that records frames and messages. A frontend that drives frames itself
// (services/frame.h) needs none of it. Files are the file system's (services/file_system.h).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "machine.h"

namespace brimtock {

enum class MessageIcon { None, Information };

class Host {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Host() = default;

  // Processes every pending window event, running each handler to completion. Called
  // between two instructions, and after each unpaced frame that ran none through it.
  virtual void PumpEvents() {}
  // How many instructions run between two calls of PumpEvents within a frame: 1, the
  // pump after every instruction, unless the host's pump looks at its events only every
  // so many calls anyway; the instructions between two pumps then run as one batch.
  virtual int32_t InstructionsPerPump() const { return 1; }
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

  // Frame pacing: the current time, and a wait that keeps the window responsive.
  virtual Clock::time_point Now() { return Clock::now(); }
  virtual void WaitUntil(Clock::time_point due);
};

}  // namespace brimtock
