#pragma once
// A host for tests, demos and fuzzers: it owns the session that runs the window's
// loop over a machine, records the frames and message boxes it is handed, keeps a
// virtual clock, and plays a script of commands and control events from PumpEvents at
// chosen instruction or pump counts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "boards/controls.h"
#include "machine.h"
#include "services/file_system.h"
#include "services/host.h"
#include "services/native_file_system.h"
#include "services/session.h"
#include "video/video.h"

namespace brimtock::testing {

// Thrown by EndProgram, so a test can catch the end of the program.
struct ProgramEnded {};

struct ShownMessage {
  std::string text;
  std::string title;
  MessageIcon icon;
};

using Action = std::function<void(Session&)>;

class ScriptedHost : public Host {
 public:
  static constexpr int kScreenSize = 257;

  explicit ScriptedHost(Machine& m);
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // --- Script: each action fires once, from the first PumpEvents that finds its
  // condition met; actions due in the same pump fire in the order they were added.
  // An action may add further actions.
  void AtInstruction(int32_t instrCount, Action action);  // m.InstrCount >= instrCount
  void AtPump(int64_t pumpNumber, Action action);         // the pumpNumber-th pump, from 1
  // The waitNumber-th WaitUntil, from 1, before the clock moves: the window handles
  // events while it waits for a frame's moment, too.
  void AtWait(int64_t waitNumber, Action action);
  bool ScriptDone() const { return script_.empty(); }  // every action has fired

  // --- Files: the session reads and writes through `files`, which passes each call on to
  // *fileSystem (the real one, disk, unless a test points it elsewhere), except where
  // fileLength or readFile replace FileLength and ReadFile.
  NativeFileSystem disk;
  FileSystem* fileSystem = &disk;
  std::function<int64_t(const std::filesystem::path&)> fileLength;
  std::function<FileBytes(const std::filesystem::path&, std::size_t)> readFile;
  std::vector<std::size_t> readSizes;  // maxBytes of each ReadFile call
  class Files : public FileSystem {
   public:
    explicit Files(ScriptedHost& host) : host_(host) {}
    int64_t FileLength(const std::filesystem::path& path) override;
    FileBytes ReadFile(const std::filesystem::path& path, std::size_t maxBytes) override;
    FileProbe Probe(const std::filesystem::path& path) override;
    std::vector<std::string> List(const std::filesystem::path& folder) override;
    OpenedFile OpenForReading(const std::filesystem::path& path) override;
    std::string WriteAtomically(const std::filesystem::path& path,
                                std::span<const uint8_t> bytes) override;
    CreatedFile Create(const std::filesystem::path& path) override;

   private:
    ScriptedHost& host_;
  } files{*this};

  Session session;  // the window's loop over the machine, with this host and its files

  // --- Recorded output: the image the frames built up, as a window would show it
  Rgb Pixel(int x, int y) const { return screen_[y * kScreenSize + x]; }
  bool ScreenAll(Rgb colour) const;          // every pixel of the 257 x 257 image has this colour
  int64_t pumps = 0;                         // PumpEvents calls
  int64_t pixelsSent = 0;                    // pixels within the changed spans of the frames shown
  int refreshes = 0;                         // RefreshScreen calls
  int clears = 0;                            // frames shown on an erased screen
  std::vector<int64_t> refreshPumps;         // the pump count at each RefreshScreen
  std::vector<int32_t> refreshInstructions;  // m.InstrCount at each RefreshScreen
  std::vector<Clock::time_point> refreshTimes;  // the clock at each RefreshScreen
  std::vector<ShownMessage> messages;
  std::vector<Clock::time_point> waits;  // the deadline of each WaitUntil

  // ExecutableDirectory returns this.
  std::filesystem::path executableDirectory;

  // --- Virtual clock: Now returns clock; WaitUntil moves it forward to the deadline.
  Clock::time_point clock = Clock::time_point{} + std::chrono::hours(1);
  Clock::duration timePerPump{};  // added to the clock by every PumpEvents

  // Host
  void PumpEvents() override;
  void RefreshScreen(const Picture& picture) override;
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
  [[noreturn]] void EndProgram() override;
  std::filesystem::path ExecutableDirectory() override { return executableDirectory; }
  Clock::time_point Now() override { return clock; }
  void WaitUntil(Clock::time_point due) override;

 private:
  enum class Trigger { Instruction, Pump, Wait };
  struct Step {
    Trigger trigger;
    int64_t when;
    Action action;
  };
  // Fires, in the order they were added, the steps whose moment has come.
  void FireDue(bool inWait);
  Machine& m_;
  std::vector<Step> script_;
  std::vector<Rgb> screen_;
};

// Script actions for the usual events.
Action Press(Control c);
Action Release(Control c);
Action Tap(Control c);       // down and up in the same pump
void EscapeNow(Session& s);  // the stop request the window's Escape makes

}  // namespace brimtock::testing
