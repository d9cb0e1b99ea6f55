/*
 * Feeds scripted actions to a session and records what the session hands back. PumpEvents and
 * WaitUntil both pass through FireDue, which takes due steps out of the one script_ vector; its
 * flag decides which triggers can match. RefreshScreen lays each picture's changed spans over
 * screen_, the image ScreenAll reads. File calls go through host_.fileSystem, looked up anew each
 * time, so a test may repoint it midway.
 */
#include "scripted_host.h"

#include <algorithm>

namespace brimtock::testing {

// Members are built in declaration order: files exists when session receives it, while m_, script_
// and screen_ are built after session.
ScriptedHost::ScriptedHost(Machine& m)
    : session(m, *this, files), m_(m), screen_(kScreenSize * kScreenSize, Rgb{}) {}

void ScriptedHost::AtInstruction(int32_t instrCount, Action action) {
  script_.push_back(Step{Trigger::Instruction, instrCount, std::move(action)});
}

void ScriptedHost::AtPump(int64_t pumpNumber, Action action) {
  script_.push_back(Step{Trigger::Pump, pumpNumber, std::move(action)});
}

void ScriptedHost::AtWait(int64_t waitNumber, Action action) {
  script_.push_back(Step{Trigger::Wait, waitNumber, std::move(action)});
}

bool ScriptedHost::ScreenAll(Rgb colour) const {
  return std::all_of(screen_.begin(), screen_.end(), [&](Rgb c) { return c == colour; });
}

void ScriptedHost::PumpEvents() {
  // Count and clock move before the steps fire, so AtPump(1) matches in the first call.
  ++pumps;
  clock += timePerPump;
  FireDue(false);
}

// A fired step leaves the script before its action runs, so the action may add
// steps; those due now fire in this same call.
void ScriptedHost::FireDue(bool inWait) {
  // The comparisons use >= because the count can jump past a step between pumps: one set for
  // instruction 1000 fires at a pump that finds 1003.
  const auto due = [&](const Step& step) {
    switch (step.trigger) {
      case Trigger::Instruction: return !inWait && m_.InstrCount >= step.when;
      case Trigger::Pump: return !inWait && pumps >= step.when;
      case Trigger::Wait: return inWait && static_cast<int64_t>(waits.size()) >= step.when;
    }
    return false;
  };
  // After an erase i stays put: with A, B, C and only B due, C slides to index 1 and is tested
  // there next.
  for (std::size_t i = 0; i < script_.size();) {
    if (!due(script_[i])) {
      ++i;
      continue;
    }
    // Moved to a local because erase destroys the step, and an action that adds steps may
    // reallocate script_.
    Action action = std::move(script_[i].action);
    script_.erase(script_.begin() + static_cast<std::ptrdiff_t>(i));
    action(session);
  }
}

void ScriptedHost::RefreshScreen(const Picture& picture) {
  if (picture.erased) {
    ++clears;
    std::fill(screen_.begin(), screen_.end(), Rgb{});
  }
  for (int y = 0; y < kScreenSize; ++y) {
    const Picture::Span span = picture.changed[y];
    // Both ends are included: left 5 and right 7 send three pixels, and left greater than right
    // sends none.
    for (int x = span.left; x <= span.right; ++x) {
      screen_[y * kScreenSize + x] = ScreenPalette[picture(x, y)];
      ++pixelsSent;
    }
  }
  ++refreshes;
  refreshPumps.push_back(pumps);
  refreshInstructions.push_back(m_.InstrCount);
  refreshTimes.push_back(clock);
}

void ScriptedHost::ShowMessage(const std::string& text, const std::string& title,
                               MessageIcon icon) {
  messages.push_back(ShownMessage{text, title, icon});
}

void ScriptedHost::EndProgram() { throw ProgramEnded{}; }

int64_t ScriptedHost::Files::FileLength(const std::filesystem::path& path) {
  return host_.fileLength ? host_.fileLength(path) : host_.fileSystem->FileLength(path);
}

FileBytes ScriptedHost::Files::ReadFile(const std::filesystem::path& path, std::size_t maxBytes) {
  // Noted before the choice, so calls answered by readFile count too.
  host_.readSizes.push_back(maxBytes);
  return host_.readFile ? host_.readFile(path, maxBytes)
                        : host_.fileSystem->ReadFile(path, maxBytes);
}

FileProbe ScriptedHost::Files::Probe(const std::filesystem::path& path) {
  return host_.fileSystem->Probe(path);
}

std::vector<std::string> ScriptedHost::Files::List(const std::filesystem::path& folder) {
  return host_.fileSystem->List(folder);
}

OpenedFile ScriptedHost::Files::OpenForReading(const std::filesystem::path& path) {
  return host_.fileSystem->OpenForReading(path);
}

std::string ScriptedHost::Files::WriteAtomically(const std::filesystem::path& path,
                                                 std::span<const uint8_t> bytes) {
  return host_.fileSystem->WriteAtomically(path, bytes);
}

CreatedFile ScriptedHost::Files::Create(const std::filesystem::path& path) {
  return host_.fileSystem->Create(path);
}

void ScriptedHost::WaitUntil(Clock::time_point due) {
  // Pushed first, so waits.size() is already this wait's number when the steps are tested.
  waits.push_back(due);
  FireDue(true);
  // A deadline already passed, perhaps because an action moved the clock, must not turn time back.
  clock = std::max(clock, due);
}

Action Press(Control c) {
  return [c](Session& s) { SetControl(s.m, c, true); };
}

Action Release(Control c) {
  return [c](Session& s) { SetControl(s.m, c, false); };
}

Action Tap(Control c) {
  return [c](Session& s) {
    SetControl(s.m, c, true);
    SetControl(s.m, c, false);
  };
}

void EscapeNow(Session& s) { RequestStop(s.m); }

}  // namespace brimtock::testing
