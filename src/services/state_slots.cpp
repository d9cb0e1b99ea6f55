/*
 * Keeps save states of the running game in numbered files and puts them back. Requests wait for a
 * frame boundary, where a state can be taken or replaced whole. Failures go to report_ and end the
 * operation; a successful load reports nothing here and shows the restored picture instead.
 */
#include "services/state_slots.h"

#include <string>
#include <vector>

#include "services/file_system.h"
#include "services/state.h"

namespace brimtock {

void StateSlots::Choose(int slot) {
  slot_ = slot;
  report_({Report::Kind::StatusLine, "state slot " + std::to_string(slot)});
}

std::filesystem::path StateSlots::Path() const {
  // Slot 3 of a game named "x" gives "x-3.state", so games don't share files.
  return folder_ / (s_.m.CurrentGame + "-" + std::to_string(slot_) + ".state");
}

void StateSlots::Save() {
  // The slot is read when the work runs, so a Choose made before then changes the target; this
  // object must still exist by then.
  WhenAtFrameBoundary(s_, [this](Session&) { SaveNow(); });
}

void StateSlots::Load() {
  WhenAtFrameBoundary(s_, [this](Session&) { LoadNow(); });
}

void StateSlots::SaveNow() {
  const std::vector<uint8_t> state = SaveState(s_.m);
  if (state.empty()) {
    report_({Report::Kind::Notice, "There is no game to save: start one from Main > Games."});
    return;
  }
  const std::string error = s_.files.WriteAtomically(Path(), state);
  if (!error.empty()) {
    report_({Report::Kind::Error, error});
    return;
  }
  report_({Report::Kind::Notice, "state saved in slot " + std::to_string(slot_)});
}

void StateSlots::LoadNow() {
  if (s_.m.CurrentBoard == Board::None) {
    report_({Report::Kind::Notice,
             "There is no game to load a state into: start one from Main > Games."});
    return;
  }
  const std::filesystem::path path = Path();
  // One byte more than a state holds shows a file that is too long.
  const ChosenFile file = ReadChosenFile(s_.files, path, kStateFileSize + 1);
  const auto refuse = [&](const std::string& why) {
    report_({Report::Kind::Error, FileSentence(path.string(), "could not be loaded", why)});
  };
  switch (file.status) {
    case ChosenFile::Status::Missing:
      report_({Report::Kind::Notice, "There is no state in slot " + std::to_string(slot_) + "."});
      return;
    case ChosenFile::Status::NotAFile: refuse("it is not a file"); return;
    case ChosenFile::Status::Unreadable: refuse(file.reason); return;
    case ChosenFile::Status::Ok: break;
  }
  const std::string why = LoadState(s_.m, file.bytes);
  // A refused load leaves the machine untouched, so this check judges the same board. A sound
  // state of another board gets a notice, not an error.
  if (!why.empty() && IsStateOfAnotherBoard(s_.m, file.bytes)) {
    report_({Report::Kind::Notice,
             "The state in slot " + std::to_string(slot_) + " was not loaded: " + why + "."});
    return;
  }
  if (!why.empty()) {
    refuse(why);
    return;
  }
  // Runs only once the machine holds the new state, before the host gets the picture.
  if (loaded) loaded();
  PresentScreen(s_);
}

}  // namespace brimtock
