#pragma once
// The numbered save-state slots of the player's commands Save State, Load State and
// State Slot: one file per board and slot, <folder>/<board>-<slot>.state. Saving and
// loading wait for the next frame boundary; what they have to say goes to the reporter.

#include <filesystem>
#include <functional>

#include "services/report.h"
#include "services/session.h"

namespace brimtock {

class StateSlots {
 public:
  static constexpr int kCount = 10;

  StateSlots(Session& s, std::filesystem::path folder, Reporter report)
      : s_(s), folder_(std::move(folder)), report_(std::move(report)) {}

  int Current() const { return slot_; }
  // The slot the next save and load use; "state slot N" in the status line.
  void Choose(int slot);
  void Next() { Choose((slot_ + 1) % kCount); }
  void Previous() { Choose((slot_ + kCount - 1) % kCount); }

  // The current slot's file for the current board.
  std::filesystem::path Path() const;

  // The machine into the current slot's file, written atomically.
  void Save();
  // The current slot's file into the machine, or the machine untouched and why not: an
  // empty slot and a state of the other board are notices, any other fault an error.
  void Load();

  // After a state went into the machine (what was before it no longer leads there).
  std::function<void()> loaded;

 private:
  void SaveNow();
  void LoadNow();

  Session& s_;
  std::filesystem::path folder_;
  Reporter report_;
  int slot_ = 0;
};

}  // namespace brimtock
