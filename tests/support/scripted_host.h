#pragma once
// A host for tests, demos and fuzzers: it records what the core puts on screen
// and in message boxes, keeps a virtual clock, and plays a script of commands and
// key events from PumpEvents at chosen instruction or pump counts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "machine.h"
#include "shell/host.h"

namespace brimtock::testing {

// Thrown by EndProgram, so a test can catch the end of the program.
struct ProgramEnded {};

struct ShownMessage {
  std::string text;
  std::string title;
  MessageIcon icon;
};

using Action = std::function<void(Machine&)>;

class ScriptedHost : public Host {
 public:
  static constexpr int kScreenSize = 257;

  // Attaches itself to m (m.host) and detaches in its destructor.
  explicit ScriptedHost(Machine& m);
  ~ScriptedHost() override;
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

  // --- Recorded output
  Rgb Pixel(int x, int y) const { return screen_[y * kScreenSize + x]; }
  bool ScreenAll(Rgb colour) const;  // every pixel of the 257 x 257 image has this colour
  int64_t pumps = 0;                 // PumpEvents calls
  int64_t pixelsSent = 0;            // SetScreenPixel calls
  int64_t pixelsSentBadly = 0;       // SetScreenPixel calls outside the image
  int refreshes = 0;
  int clears = 0;
  std::vector<int64_t> refreshPumps;            // the pump count at each RefreshScreen
  std::vector<int32_t> refreshInstructions;     // m.InstrCount at each RefreshScreen
  std::vector<Clock::time_point> refreshTimes;  // the clock at each RefreshScreen
  std::vector<ShownMessage> messages;
  std::vector<Clock::time_point> waits;  // the deadline of each WaitUntil

  // --- Files: ExecutableDirectory returns this; FileLength and ReadFile use the real
  // file system unless replaced.
  std::filesystem::path executableDirectory;
  std::function<int64_t(const std::filesystem::path&)> fileLength;
  std::function<FileBytes(const std::filesystem::path&, std::size_t)> readFile;
  std::vector<std::size_t> readSizes;  // maxBytes of each ReadFile call

  // --- Virtual clock: Now returns clock; WaitUntil moves it forward to the deadline.
  Clock::time_point clock = Clock::time_point{} + std::chrono::hours(1);
  Clock::duration timePerPump{};  // added to the clock by every PumpEvents

  // Host
  void PumpEvents() override;
  void ClearScreen() override;
  void SetScreenPixel(int x, int y, Rgb colour) override;
  void RefreshScreen() override;
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
  [[noreturn]] void EndProgram() override;
  std::filesystem::path ExecutableDirectory() override { return executableDirectory; }
  int64_t FileLength(const std::filesystem::path& path) override;
  FileBytes ReadFile(const std::filesystem::path& path, std::size_t maxBytes) override;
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
  Host* previous_;
  std::vector<Step> script_;
  std::vector<Rgb> screen_;
};

// Script actions for the usual events.
Action Press(int keyCode);
Action Release(int keyCode);
Action Tap(int keyCode);  // down and up in the same pump

}  // namespace brimtock::testing
