#pragma once
// Input recordings: what a run was started with and every control change, Reset and
// Escape it saw, frame by frame, so that a playback produces exactly the frames of the
// recorded run. The file layout is described in docs/recording-format.md.
//
// Frames are counted from 0, the first frame of the run. Every event belongs to a
// frame boundary: an event at frame n was applied just before frame n's first
// instruction, after the events listed before it. A recording of F frames ran frames
// 0 .. F - 1; events at frame F were applied at the boundary where it ended (an Escape
// is always there).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "boards/controls.h"
#include "boards/roms.h"
#include "machine.h"
#include "services/file_system.h"

namespace brimtock {

inline constexpr uint16_t kRecordingVersion = 1;
// The writer closes a block after this many frames: about a second of play.
inline constexpr uint32_t kFramesPerBlock = 60;

// What the run was started with.
struct RecordingHeader {
  Board board = Board::None;
  std::array<uint32_t, 6> romCrc{};  // Machine::RomCrc of the board start
  uint64_t seed = 0;                 // the seed the run began with (BeginRun)
  // The save file's bytes as the run's start read them (at most the board's save-file
  // length); empty when there was none. A playback loads these, not the disk's.
  std::vector<uint8_t> saveFile;

  friend bool operator==(const RecordingHeader&, const RecordingHeader&) = default;
};

struct RecordedEvent {
  enum Kind : uint8_t { Control, Reset, Escape };

  uint32_t frame = 0;
  Kind kind = Control;
  brimtock::Control control = brimtock::Control::Ctrl;  // Control only
  bool down = false;                                    // Control only
  uint64_t seed = 0;                                    // Reset only: the run's new seed

  friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

// A recording's events in order, held as compactly as the file holds them: per event a
// frame step of one to five bytes (from the event before) and a code byte, and a Reset's
// seed after its code; about two bytes an event, against 24 for a RecordedEvent. They
// are read forward, one after the other, as a playback reads them.
class RecordedEvents {
 public:
  // Decodes one event at a time; the event it stands on lives in the iterator.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = RecordedEvent;
    using difference_type = std::ptrdiff_t;
    using pointer = const RecordedEvent*;
    using reference = const RecordedEvent&;

    Iterator() = default;
    const RecordedEvent& operator*() const { return event_; }
    const RecordedEvent* operator->() const { return &event_; }
    Iterator& operator++();
    Iterator operator++(int);
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

   private:
    friend class RecordedEvents;
    Iterator(const uint8_t* at, const uint8_t* end, uint32_t from);
    void Decode(uint32_t from);  // the event at at_, its step counted from frame `from`

    const uint8_t* at_ = nullptr;    // the encoding of event_
    const uint8_t* end_ = nullptr;   // the end of the store
    const uint8_t* next_ = nullptr;  // the encoding after event_'s
    RecordedEvent event_;
  };

  // Events from one iterator up to another: what a player hands out at a boundary.
  struct Range {
    Iterator first, last;
    Iterator begin() const { return first; }
    Iterator end() const { return last; }
    bool empty() const { return first == last; }
  };

  RecordedEvents() = default;
  explicit RecordedEvents(std::span<const RecordedEvent> events);

  // Adds an event after the last one. Events are kept in the order added, whatever their
  // frames: a frame before the last one's is held as a step that wraps round.
  void push_back(const RecordedEvent& e);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Iterator begin() const;
  Iterator end() const;
  // Every event, each as a RecordedEvent.
  std::vector<RecordedEvent> All() const { return {begin(), end()}; }

  // Room for `bytes` bytes of encoded events; ShrinkToFit gives back what is not used.
  void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  void ShrinkToFit() { bytes_.shrink_to_fit(); }
  // The memory the events take, in bytes.
  std::size_t Bytes() const { return sizeof(*this) + bytes_.capacity(); }

  // The same events in the same order are the same bytes.
  friend bool operator==(const RecordedEvents& a, const RecordedEvents& b) {
    return a.count_ == b.count_ && a.bytes_ == b.bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t count_ = 0;
  uint32_t lastFrame_ = 0;  // the frame the next step starts from
};

// Where a writer's bytes go. Each call hands over one whole piece of the file (the
// header, or one block); a file sink makes it durable before it returns.
class RecordingSink {
 public:
  virtual ~RecordingSink() = default;
  // An empty string when the bytes were written whole, else why not, as the end of a
  // sentence for a player ("writing it failed (No space left on device)").
  virtual std::string Write(std::span<const uint8_t> bytes) = 0;
  // What a player calls the place the bytes go, for messages: a file's path.
  virtual std::string Name() const { return "the recording"; }
};

// Bytes to a file of the file system, created or emptied on opening; every piece is on
// the disk before Write returns, so a crash loses at most the block being written.
class FileRecordingSink : public RecordingSink {
 public:
  FileRecordingSink(FileSystem& files, const std::filesystem::path& path);

  bool IsOpen() const { return file_ != nullptr; }
  // Why it did not open, as the end of a sentence ("it could not be created (...)").
  const std::string& OpenError() const { return openError_; }
  std::string Write(std::span<const uint8_t> bytes) override;
  std::string Name() const override { return path_.string(); }

 private:
  std::filesystem::path path_;
  std::unique_ptr<GrowingFile> file_;
  std::string openError_;
};

// Records a run as it goes. Call Begin once, then each event with the frame it is
// applied before (while that frame's predecessor runs, or at the boundary itself) and
// EndFrame after each frame, then Finish when the recording ends (Escape, Exit or the
// window closing; before the program ends, since nothing is written after that).
// Frame numbers never go back. The first write that fails, or a call out of order,
// stops the writer: every later call does nothing and Error() says why, as the end of
// a sentence (the sink's words for a write that failed); what was written before stays
// a readable recording, cut short.
class RecordingWriter {
 public:
  explicit RecordingWriter(RecordingSink& sink) : sink_(sink) {}

  bool Begin(const RecordingHeader& header);
  void Control(uint32_t frame, brimtock::Control c, bool down);
  void Reset(uint32_t frame, uint64_t seed);
  void Escape(uint32_t frame);  // the last event; Finish(frame) follows
  // Frame `frame` has run; a block is written once it holds kFramesPerBlock frames.
  void EndFrame(uint32_t frame);
  // The run ended after frameCount frames: the last events and the end block.
  bool Finish(uint32_t frameCount);

  bool ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  void Add(const RecordedEvent& e);
  bool WriteBlock(uint8_t kind, uint32_t last);
  void Fail(std::string why);

  RecordingSink& sink_;
  std::string error_;
  enum class Stage : uint8_t { Fresh, Recording, Finished } stage_ = Stage::Fresh;
  uint32_t blockFirst_ = 0;             // the boundary the open block starts at
  uint32_t framesRun_ = 0;              // frames ended so far
  uint32_t lastEvent_ = 0;              // frame of the latest event
  bool escaped_ = false;                // an Escape has been recorded
  std::vector<RecordedEvent> pending_;  // events not in a written block yet
};

struct Recording {
  RecordingHeader header;
  RecordedEvents events;  // in the order they were applied
  uint32_t frames = 0;    // frames the recorded run ran
  bool cutShort = false;  // the writer never finished: these are the frames it saved
};

// The whole file checked before anything is played: the recording, or why it cannot
// be played, as the end of a sentence for a player ("it is not a Brimtock recording").
// A file whose writer died part way (its last block torn off, or no end block) gives
// the frames of its whole blocks, with cutShort set.
std::variant<Recording, std::string> ReadRecording(std::span<const uint8_t> bytes);

// Empty when the board and the digests of its ROM images (RomDigests) are those the
// recording was made with; else why not, as the end of a sentence: each image that
// differs on a line of its own, with both CRCs.
std::string CheckRoms(const Recording& r, Board board, const std::array<uint32_t, 6>& romCrc);
// The same for a started machine.
inline std::string CheckRoms(const Recording& r, const Machine& started) {
  return CheckRoms(r, started.CurrentBoard, started.RomCrc);
}

// The message for a recording that cannot be played: the file, once, and why (the end
// of a sentence, as ReadRecording and CheckRoms give it).
std::string CannotPlay(std::string_view file, std::string_view why);

// Hands out a recording's events frame by frame.
class RecordingPlayer {
 public:
  explicit RecordingPlayer(const Recording& r) : r_(r) {}

  // The events due at the boundary before frame `frame`, in order: every event up to
  // that frame not handed out yet.
  RecordedEvents::Range Due(uint32_t frame);
  // Frame `frame` lies past the recording: the run pauses before it.
  bool Ended(uint32_t frame) const { return frame >= r_.frames; }

 private:
  const Recording& r_;
  RecordedEvents::Iterator next_ = r_.events.begin();
};

// Applies one event to a running machine: the control change, a new run with the
// event's seed (saves gives the save file), or the stop request.
void ApplyEvent(Machine& m, const RecordedEvent& e, RomSource& saves);

// Plays a recording headless: loads the board's images from roms, starts the board and
// the run with the recorded seed and save file, then runs every frame of the
// recording, applying the events at the boundaries, and calls afterFrame after each
// frame with the finished picture in m.Screen (taken afterwards, as a frontend does).
// Returns an empty string, or why the recording could not be started (a ROM file that
// did not load, or images other than the recorded ones); then no frame ran.
std::string PlayBack(Machine& m, const Recording& r, RomSource& roms,
                     const std::function<void(const Machine&, uint32_t frame)>& afterFrame);

}  // namespace brimtock
