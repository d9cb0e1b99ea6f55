#pragma once
// Input recording and playback on the window's run loop. While recording, control
// changes and Reset wait for the next frame boundary, where they are applied and
// written down with that frame's number; a playback applies the recorded ones at the
// same boundaries, so it runs exactly the frames of the recorded run. Escape acts at
// once as always: the loop ends at its frame boundary, and the recording with it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boards/controls.h"
#include "boards/roms.h"
#include "services/recording.h"
#include "services/session.h"

namespace brimtock {

class Tape {
 public:
  explicit Tape(Session& s) : s_(s) {}

  // Starts game with its controls recorded into sink; the seed is fixed (--seed) or
  // taken from the clock. Returns at once when a loop runs, else when the game ends.
  void Record(Board game, std::unique_ptr<RecordingSink> sink, std::optional<uint64_t> seed);
  // Checks the recording against the ROM images the game would load now and, when they
  // match, starts the recorded game with the recorded seed and save file. Returns the
  // message that it cannot be played (naming the file, as a player knows it, and the
  // images), or an empty text once it ran.
  std::string Play(Recording recording, std::string_view file);

  bool Recording() const { return writer_ != nullptr; }
  bool Playing() const { return player_ != nullptr; }
  // Frames run since the recorded or played run began, and the frames the recording
  // being played holds (0 while none plays).
  uint32_t FramesRun() const { return frames_; }
  uint32_t PlayedLength() const { return player_ && recording_ ? recording_->frames : 0; }

  // The player's control change: applied now, or queued while recording. Ignored while
  // a recording plays.
  void SetControl(Control c, bool down);
  // Reset: queued while recording, else at once.
  void Reset();
  // Ends a recording (the file is complete) or a playback; nothing when neither runs.
  void Stop();

  // The session's hooks call these; each returns whether the tape is at work, so the
  // rewind history stays out of a recorded or played run.
  bool BeforeFrame();
  bool AfterFrame();
  void LoopEnded();

  // The message for the first write that failed, once, naming the sink: the recording
  // stopped there, readable up to it.
  std::string TakeError() { return std::exchange(error_, {}); }
  // A playback reached its end and paused the game.
  bool TakeEnded() { return std::exchange(ended_, false); }

 private:
  struct Queued {
    bool reset;
    Control control;
    bool down;
  };
  void BeginRecording();
  void Finish(bool escaped);
  void EndPlayback();

  Session& s_;
  std::unique_ptr<RecordingSink> sink_;
  std::unique_ptr<RecordingWriter> writer_;
  bool begun_ = false;
  std::size_t depth_ = 0;  // loops below the recorded or played one, plus one
  uint64_t seed_ = 0;
  std::vector<Queued> queued_;
  uint32_t frames_ = 0;  // frames run since the start
  std::unique_ptr<brimtock::Recording> recording_;
  std::unique_ptr<RecordingPlayer> player_;
  MemoryRomSource saves_;
  std::string error_;
  bool ended_ = false;
};

}  // namespace brimtock
