#pragma once
// The player's recording commands on files: Record Input into a file, Play Recording
// from one. The tape does the recording and the playing on the run loop; this opens
// and reads the files, and says what is wrong with them.

#include <filesystem>

#include "services/report.h"
#include "services/session.h"
#include "services/tape.h"

namespace brimtock {

class TapeDeck {
 public:
  // A recording of hours of play is a few hundred kilobytes.
  static constexpr std::size_t kLongestRecording = 64 << 20;

  TapeDeck(Session& s, Tape& tape, Reporter report)
      : s_(s), tape_(tape), report_(std::move(report)) {}

  // Starts the board's game with its controls recorded into the file (created, or
  // emptied); a file that cannot be created is an error and nothing starts.
  void Record(const std::filesystem::path& file, Board board);
  // Plays the recording in the file: a file that is not there is a notice, one that
  // cannot be read or played an error.
  void Play(const std::filesystem::path& file);

 private:
  Session& s_;
  Tape& tape_;
  Reporter report_;
};

}  // namespace brimtock
