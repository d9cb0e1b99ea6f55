#include "services/tape.h"

#include <utility>

#include "services/folder_source.h"
#include "services/frame.h"
#include "services/rom_search.h"

namespace brimtock {

namespace {

// A write into the sink failed after `frames` frames: the blocks before it are whole.
std::string StoppedMessage(const std::string& sink, uint32_t frames, const std::string& why) {
  const uint32_t seconds = frames / 60;
  const std::string after = seconds == 0   ? "within its first second"
                            : seconds == 1 ? "after 1 second"
                                           : "after " + std::to_string(seconds) + " seconds";
  return "The recording into \"" + sink + "\" stopped " + after + ": " + why +
         ". What was recorded until then can be played.";
}

}  // namespace

void Tape::Record(Board game, std::unique_ptr<RecordingSink> sink, std::optional<uint64_t> seed) {
  Stop();
  sink_ = std::move(sink);
  writer_ = std::make_unique<RecordingWriter>(*sink_);
  begun_ = false;
  frames_ = 0;
  queued_.clear();
  seed_ = seed ? *seed : static_cast<uint64_t>(s_.host.Now().time_since_epoch().count());
  // The recorded run starts from nothing the recording does not hold: chosen while a
  // game runs, the machine keeps that game's counters, registers and picture otherwise.
  PowerOn(s_.m);
  StartGame(s_, game, seed_);
}

std::string Tape::Play(brimtock::Recording recording, std::string_view file) {
  Stop();
  const Board game = recording.header.board;
  RomSearch search(s_.files, RomFolders(s_), &DescriptionOf(game));
  const RomSet roms = LoadGame(game, search);
  if (!roms.ok()) {
    // The files that could not be loaded and the places searched, without the line of
    // the game's own start.
    const std::string rom = RomMessage(roms);
    return CannotPlay(file, "the ROM files of " + std::string(DisplayName(game)) +
                                " it was recorded on could not all be loaded") +
           "\n" + rom.substr(rom.find('\n') + 1);
  }
  if (std::string why = CheckRoms(recording, game, RomDigests(roms)); !why.empty()) {
    return CannotPlay(file, why);
  }

  recording_ = std::make_unique<brimtock::Recording>(std::move(recording));
  player_ = std::make_unique<RecordingPlayer>(*recording_);
  saves_ = MemoryRomSource("the recording");
  const SaveFileLayout* save = SaveFileOf(game);
  if (save != nullptr && !recording_->header.saveFile.empty()) {
    saves_.Add(save->name, recording_->header.saveFile);
  }
  begun_ = false;
  frames_ = 0;
  s_.Saves = &saves_;
  PowerOn(s_.m);  // as the recorded run began
  StartGame(s_, game, recording_->header.seed);
  return {};
}

void Tape::SetControl(Control c, bool down) {
  if (Playing()) return;
  if (Recording()) {
    queued_.push_back({false, c, down});
  } else {
    brimtock::SetControl(s_.m, c, down);
  }
}

void Tape::Reset() {
  if (Recording()) {
    queued_.push_back({true, Control::Ctrl, false});
  } else {
    ResetGame(s_);
  }
}

void Tape::Stop() {
  if (Recording()) Finish(false);
  if (Playing()) EndPlayback();
}

// The first frame of the run: the recording's header is written with what the start
// read.
void Tape::BeginRecording() {
  begun_ = true;
  depth_ = s_.Loops.size();
  if (!Recording()) return;
  RecordingHeader header;
  header.board = s_.m.CurrentBoard;
  header.romCrc = s_.m.RomCrc;
  header.seed = seed_;
  RomSearch search(s_.files, RomFolders(s_), BoardOf(s_.m.CurrentBoard));
  if (const SaveFileLayout* layout = SaveFileOf(s_.m.CurrentBoard)) {
    RomFileRead save = search.Read(layout->name, static_cast<std::size_t>(layout->length));
    if (save.status == RomFileRead::Status::Ok) header.saveFile = std::move(save.bytes);
  }
  if (!writer_->Begin(header)) {
    error_ = "Nothing could be recorded into \"" + sink_->Name() + "\": " + writer_->Error() + ".";
    writer_.reset();
    sink_.reset();
  }
}

bool Tape::BeforeFrame() {
  if (!Recording() && !Playing()) return false;
  if (!begun_) {
    BeginRecording();
    if (!Recording() && !Playing()) return false;  // the header could not be written
  }
  if (Recording()) {
    std::vector<Queued> due;
    due.swap(queued_);
    for (const Queued& q : due) {
      if (q.reset) {
        const uint64_t seed = StartSeed(s_);
        writer_->Reset(frames_, seed);
        RunGame(s_, seed);
      } else if (!ChangesNothing(s_.m, q.control, q.down)) {
        // A key's press reaches the tape from every source that passes it on, and again
        // with each of its repeats: the file holds only what changed the control.
        writer_->Control(frames_, q.control, q.down);
        brimtock::SetControl(s_.m, q.control, q.down);
      }
    }
    return true;
  }
  for (const RecordedEvent& e : player_->Due(frames_)) {
    switch (e.kind) {
      case RecordedEvent::Control: brimtock::SetControl(s_.m, e.control, e.down); break;
      case RecordedEvent::Reset: RunGame(s_, e.seed); break;
      case RecordedEvent::Escape: break;  // the playback pauses there instead
    }
  }
  if (player_->Ended(frames_)) {
    EndPlayback();
    ended_ = true;
    SetPaused(s_, true);
  }
  return true;
}

bool Tape::AfterFrame() {
  if (!Recording() && !Playing()) return false;
  if (Recording()) {
    writer_->EndFrame(frames_);
    if (!writer_->ok()) {
      error_ = StoppedMessage(sink_->Name(), frames_, writer_->Error());
      writer_.reset();
      sink_.reset();
    }
  }
  ++frames_;
  return true;
}

void Tape::LoopEnded() {
  if (!begun_ || s_.Loops.size() >= depth_) return;
  if (Recording()) Finish(s_.m.StopRequested != 0);
  if (Playing()) EndPlayback();
}

void Tape::Finish(bool escaped) {
  if (begun_) {
    if (escaped) writer_->Escape(frames_);
    writer_->Finish(frames_);
    if (!writer_->ok()) error_ = StoppedMessage(sink_->Name(), frames_, writer_->Error());
  }
  queued_.clear();
  writer_.reset();
  sink_.reset();
}

void Tape::EndPlayback() {
  s_.Saves = nullptr;
  player_.reset();
  recording_.reset();
}

}  // namespace brimtock
