/*
 * Stores a run as a header and a chain of checksummed blocks of input events, and plays it back on
 * a machine. RecordingWriter collects events and writes a block whenever enough frames have ended;
 * Finish writes the end block. ReadRecording checks the same layout in reverse and keeps the
 * events in the compact encoding of EncodeEvent, which iterators decode one at a time. The blocks
 * before a break stay playable, so a recording that stops short is marked as cut while a damaged
 * one is refused. Playback repeats the run by applying each event before the frame it was recorded
 * at.
 */
#include "services/recording.h"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "boards/bus.h"
#include "services/byte_order.h"
#include "services/crc32.h"
#include "services/frame.h"
#include "services/report.h"
#include "services/session.h"

namespace brimtock {

namespace {

// The layout (docs/recording-format.md).
constexpr std::array<uint8_t, 8> kMagic = {'B', 'R', 'I', 'M', 'R', 'E', 'C', 0x1A};
// 8 bytes of magic, 2 of version, 1 of board, 1 of save length, 24 for six CRCs and 8 of seed make
// 44.
constexpr std::size_t kHeaderFixed = 44;  // magic .. seed, before the save file
// 1 + 4 + 4 + 4 + 4 bytes; the CRC covers the 13 bytes before it.
constexpr std::size_t kBlockHeader = 17;  // kind, first, last, length, its CRC
constexpr uint8_t kFramesBlock = 'F';
constexpr uint8_t kEndBlock = 'E';
constexpr std::size_t kMaxVarint = 5;  // bytes of a 32-bit frame delta
// Event codes: the kind in the high four bits, the control in the low four.
constexpr uint8_t kRelease = 0x00, kPress = 0x10, kResetCode = 0x20, kEscapeCode = 0x30;

uint32_t Crc(std::span<const uint8_t> bytes) { return Crc32(0, bytes); }

// Seven bits a byte, lowest first, with the high bit set on each byte but the last: 300 becomes
// 0xAC 0x02, and 0 is the single byte 0x00.
void PutVarint(std::vector<uint8_t>& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

std::string Hex(uint32_t v, int digits) {
  // Room for eight digits and the closing null, the most a 32-bit value needs.
  char text[9];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(v));
  return text;
}

// --------------------------------------------------------------- reading

// Decodes one block's events into r.events. Returns an empty string, or what is wrong
// with the block's content.
std::string DecodeEvents(std::span<const uint8_t> payload, uint32_t first, uint32_t last,
                         bool endBlock, Recording& r, bool& escaped) {
  std::size_t at = 0;
  // 64 bits wide, because five varint bytes can carry 35 bits: a sum past 32 bits must fail the
  // check against last and not wrap round to a small frame.
  uint64_t frame = first;
  while (at < payload.size()) {
    uint64_t delta = 0;
    for (std::size_t i = 0;; ++i) {
      if (at >= payload.size()) return "an event runs past the block's end";
      if (i == kMaxVarint) return "a frame step is longer than five bytes";
      const uint8_t b = payload[at++];
      delta |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) break;
    }
    frame += delta;
    if (frame > last) {
      return "an event at frame " + std::to_string(frame) + " lies past the block's end at frame " +
             std::to_string(last);
    }
    if (at >= payload.size()) return "an event runs past the block's end";
    const uint8_t code = payload[at++];
    // The flag belongs to the caller and is set by the Escape case below, so whatever event comes
    // after it is refused, even one in the same frame.
    if (escaped) return "an event follows the Escape";
    RecordedEvent e;
    e.frame = static_cast<uint32_t>(frame);
    switch (code & 0xF0) {
      case kRelease:
      case kPress:
        if ((code & 0x0F) >= kControlCount) {
          return "a change of control " + std::to_string(code & 0x0F) + " (there are " +
                 std::to_string(kControlCount) + " controls)";
        }
        e.kind = RecordedEvent::Control;
        e.control = static_cast<Control>(code & 0x0F);
        e.down = (code & 0xF0) == kPress;
        break;
      case kResetCode:
        // The low four bits carry a control only for press and release; here they must be zero, so
        // 0x21 is refused.
        if (code != kResetCode) return "an unknown event (code 0x" + Hex(code, 2) + ")";
        if (payload.size() - at < 8) return "an event runs past the block's end";
        e.kind = RecordedEvent::Reset;
        e.seed = GetLittle<uint64_t>(payload, at);
        at += 8;
        break;
      case kEscapeCode:
        if (code != kEscapeCode) return "an unknown event (code 0x" + Hex(code, 2) + ")";
        if (!endBlock) return "an Escape before the recording's end";
        if (frame != last) {
          return "an Escape at frame " + std::to_string(frame) +
                 ", but the recording ends at frame " + std::to_string(last);
        }
        e.kind = RecordedEvent::Escape;
        escaped = true;
        break;
      default: return "an unknown event (code 0x" + Hex(code, 2) + ")";
    }
    r.events.push_back(e);
  }
  return {};
}

std::string ReadHeader(std::span<const uint8_t> bytes, RecordingHeader& h, std::size_t& size) {
  // Only as many bytes as the file has are compared, so a file cut within its magic, or an empty
  // one, is reported as cut and not as something foreign.
  const std::size_t magic = std::min(bytes.size(), kMagic.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(magic),
                  kMagic.begin())) {
    return "it is not a Brimtock recording";
  }
  const std::string cut = "it ends inside its header, so it holds nothing to play";
  if (bytes.size() < 12) return cut;
  const auto version = GetLittle<uint16_t>(bytes, 8);
  // Checked before the checksum, whose place depends on this version's layout, so that a file of
  // another version is named as such.
  if (version != kRecordingVersion) {
    return "it has format version " + std::to_string(version) +
           ", which this version of Brimtock cannot read (it reads version " +
           std::to_string(kRecordingVersion) + ")";
  }
  const std::size_t saveLength = bytes[11];
  if (saveLength > static_cast<std::size_t>(kSaveFile.length)) {
    return "its header is damaged: it claims a save file of " + std::to_string(saveLength) +
           " bytes";
  }
  // Fixed part, save file and CRC: a save file of 30 bytes gives 78. ReadRecording starts its
  // first block at this offset.
  size = kHeaderFixed + saveLength + 4;
  if (bytes.size() < size) return cut;
  if (Crc(bytes.first(size - 4)) != GetLittle<uint32_t>(bytes, size - 4)) {
    return "its header is damaged (its checksum does not match)";
  }
  h.board = static_cast<Board>(bytes[10]);
  if (BoardOf(h.board) == nullptr) {
    return "it is of an unknown board (number " + std::to_string(bytes[10]) + ")";
  }
  for (std::size_t i = 0; i < h.romCrc.size(); ++i)
    h.romCrc[i] = GetLittle<uint32_t>(bytes, 12 + 4 * i);
  h.seed = GetLittle<uint64_t>(bytes, 36);
  h.saveFile.assign(bytes.begin() + kHeaderFixed,
                    bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderFixed + saveLength));
  return {};
}

// --------------------------------------------------------------- writing

std::vector<uint8_t> EncodeHeader(const RecordingHeader& h) {
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  AppendLittle<uint16_t>(out, kRecordingVersion);
  AppendLittle<uint8_t>(out, static_cast<uint8_t>(h.board));
  AppendLittle<uint8_t>(out, static_cast<uint8_t>(h.saveFile.size()));
  for (uint32_t crc : h.romCrc) AppendLittle<uint32_t>(out, crc);
  AppendLittle<uint64_t>(out, h.seed);
  out.insert(out.end(), h.saveFile.begin(), h.saveFile.end());
  // The checksum is worked out from everything appended so far, before its own four bytes are
  // added.
  AppendLittle<uint32_t>(out, Crc(out));
  return out;
}

// Writes the step from frame to the event's frame and then moves frame on, so a caller passes the
// same variable for a whole sequence. Starting from 10, events at 10, 10 and 75 get the steps 0, 0
// and 65. Frames must not go down: the unsigned difference would wrap to a huge step.
void EncodeEvent(std::vector<uint8_t>& out, const RecordedEvent& e, uint32_t& frame) {
  PutVarint(out, e.frame - frame);
  frame = e.frame;
  switch (e.kind) {
    case RecordedEvent::Control:
      // A press of control 3 is 0x13, its release 0x03.
      AppendLittle<uint8_t>(out, static_cast<uint8_t>((e.down ? kPress : kRelease) |
                                                      static_cast<uint8_t>(e.control)));
      break;
    case RecordedEvent::Reset:
      AppendLittle<uint8_t>(out, kResetCode);
      AppendLittle<uint64_t>(out, e.seed);
      break;
    case RecordedEvent::Escape: AppendLittle<uint8_t>(out, kEscapeCode); break;
  }
}

}  // namespace

// --------------------------------------------------------------- the events in memory

RecordedEvents::RecordedEvents(std::span<const RecordedEvent> events) {
  for (const RecordedEvent& e : events) push_back(e);
}

void RecordedEvents::push_back(const RecordedEvent& e) {
  EncodeEvent(bytes_, e, lastFrame_);
  ++count_;
}

RecordedEvents::Iterator RecordedEvents::begin() const {
  return Iterator(bytes_.data(), bytes_.data() + bytes_.size(), 0);
}

RecordedEvents::Iterator RecordedEvents::end() const {
  const uint8_t* end = bytes_.data() + bytes_.size();
  // Both pointers stand at the end, so nothing is decoded and the event stays at its default; the
  // frame passed is not used.
  return Iterator(end, end, lastFrame_);
}

// The event is decoded as soon as the iterator reaches it, which also finds next_, the place the
// following increment moves to.
RecordedEvents::Iterator::Iterator(const uint8_t* at, const uint8_t* end, uint32_t from)
    : at_(at), end_(end), next_(at) {
  Decode(from);
}

RecordedEvents::Iterator& RecordedEvents::Iterator::operator++() {
  at_ = next_;
  // The stored frames are steps, so the frame of the event being left is the base for the next
  // one; it is passed by value because Decode overwrites event_.
  Decode(event_.frame);
  return *this;
}

RecordedEvents::Iterator RecordedEvents::Iterator::operator++(int) {
  Iterator before = *this;
  ++*this;
  return before;
}

// The bytes are the store's own, written by EncodeEvent: nothing to check.
void RecordedEvents::Iterator::Decode(uint32_t from) {
  if (at_ == end_) return;
  const uint8_t* p = at_;
  uint32_t step = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *p++;
    step |= static_cast<uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  const uint8_t code = *p++;
  // Cleared first, so a field that the new kind does not set keeps nothing of the event before.
  event_ = RecordedEvent{};
  event_.frame = from + step;
  switch (code & 0xF0) {
    case kRelease:
    case kPress:
      event_.kind = RecordedEvent::Control;
      event_.control = static_cast<Control>(code & 0x0F);
      event_.down = (code & 0xF0) == kPress;
      break;
    case kResetCode:
      event_.kind = RecordedEvent::Reset;
      event_.seed = GetLittle<uint64_t>(p);
      p += 8;
      break;
    default: event_.kind = RecordedEvent::Escape; break;
  }
  next_ = p;
}

// --------------------------------------------------------------- the file sink

FileRecordingSink::FileRecordingSink(FileSystem& files, const std::filesystem::path& path)
    : path_(path) {
  // A failed creation is not reported here: file_ stays empty, and each Write then returns the
  // reason, which the writer meets when Begin sends the header.
  CreatedFile created = files.Create(path);
  file_ = std::move(created.file);
  openError_ = std::move(created.error);
}

std::string FileRecordingSink::Write(std::span<const uint8_t> bytes) {
  return file_ ? file_->Append(bytes) : openError_;
}

// --------------------------------------------------------------- the writer

void RecordingWriter::Fail(std::string why) {
  // The first failure is kept, since later ones may only follow from it.
  if (error_.empty()) error_ = std::move(why);
}

bool RecordingWriter::Begin(const RecordingHeader& header) {
  if (!ok()) return false;
  if (stage_ != Stage::Fresh) {
    Fail("the recording was begun twice");
    return false;
  }
  if (BoardOf(header.board) == nullptr) {
    Fail("no game is running");
    return false;
  }
  const SaveFileLayout* save = BoardOf(header.board)->saveFile;
  // A board with no save file allows a length of 0 only.
  if (header.saveFile.size() > static_cast<std::size_t>(save != nullptr ? save->length : 0)) {
    Fail("the save file is longer than the board reads");
    return false;
  }
  stage_ = Stage::Recording;
  const std::string problem = sink_.Write(EncodeHeader(header));
  if (!problem.empty()) Fail(problem);
  return ok();
}

void RecordingWriter::Add(const RecordedEvent& e) {
  if (!ok()) return;
  if (stage_ != Stage::Recording) return Fail("an event came outside the recording");
  // Nothing runs after the Escape, so what the window still applies there changes no
  // frame, and the file ends with the Escape.
  if (escaped_) return;
  // framesRun_ is the number of the next frame to run: once frame 4 has ended it is 5, and an
  // event at 5 is accepted while one at 4 is refused. Equal frames are fine, and their order is
  // kept.
  if (e.frame < lastEvent_ || e.frame < framesRun_) return Fail("an event's frame went back");
  lastEvent_ = e.frame;
  escaped_ = e.kind == RecordedEvent::Escape;
  pending_.push_back(e);
}

void RecordingWriter::Control(uint32_t frame, brimtock::Control c, bool down) {
  Add({.frame = frame, .kind = RecordedEvent::Control, .control = c, .down = down});
}

void RecordingWriter::Reset(uint32_t frame, uint64_t seed) {
  Add({.frame = frame, .kind = RecordedEvent::Reset, .seed = seed});
}

void RecordingWriter::Escape(uint32_t frame) {
  Add({.frame = frame, .kind = RecordedEvent::Escape});
}

// The pending events up to boundary `last`, as one block; later ones stay pending.
bool RecordingWriter::WriteBlock(uint8_t kind, uint32_t last) {
  std::vector<uint8_t> payload;
  // Steps count from the block's own start and not from the last event of the block before, so the
  // reader can decode each block from its header.
  uint32_t frame = blockFirst_;
  std::size_t taken = 0;
  // Add lets no frame go down, so the first event past last ends the search. An event at exactly
  // last goes into this block; one added there afterwards goes into the next with a step of 0.
  while (taken < pending_.size() && pending_[taken].frame <= last) {
    EncodeEvent(payload, pending_[taken++], frame);
  }
  std::vector<uint8_t> block;
  AppendLittle<uint8_t>(block, kind);
  AppendLittle<uint32_t>(block, blockFirst_);
  AppendLittle<uint32_t>(block, last);
  AppendLittle<uint32_t>(block, static_cast<uint32_t>(payload.size()));
  AppendLittle<uint32_t>(block, Crc(block));
  block.insert(block.end(), payload.begin(), payload.end());
  AppendLittle<uint32_t>(block, Crc(payload));
  const std::string problem = sink_.Write(block);
  if (!problem.empty()) {
    Fail(problem);
    return false;
  }
  // Done only once the sink has taken the block. The next block then starts where this one ended,
  // which the reader requires.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
  blockFirst_ = last;
  return true;
}

void RecordingWriter::EndFrame(uint32_t frame) {
  if (!ok()) return;
  if (stage_ != Stage::Recording) return Fail("a frame ended outside the recording");
  // Frames before the Escape's may still end: with an Escape at 7, frame 6 is accepted and frame 7
  // is not.
  if (escaped_ && frame >= lastEvent_) return Fail("a frame ran after the Escape");
  // The largest number is refused because adding one to it would wrap framesRun_ to 0.
  if (frame < framesRun_ || frame == UINT32_MAX) return Fail("a frame's number went back");
  framesRun_ = frame + 1;
  if (framesRun_ - blockFirst_ >= kFramesPerBlock) WriteBlock(kFramesBlock, framesRun_);
}

bool RecordingWriter::Finish(uint32_t frameCount) {
  if (!ok()) return false;
  if (stage_ != Stage::Recording) {
    Fail("the recording was finished outside a recording");
    return false;
  }
  if (frameCount < framesRun_ || frameCount < lastEvent_) {
    Fail("the frame count at the end went back");
    return false;
  }
  if (escaped_ && frameCount != lastEvent_) {
    Fail("the recording went on after the Escape");
    return false;
  }
  stage_ = Stage::Finished;
  // The count is not below lastEvent_, so this block takes all the events still pending. It is
  // written even when there are none, as its kind is what marks a complete recording.
  return WriteBlock(kEndBlock, frameCount);
}

// --------------------------------------------------------------- the reader

std::variant<Recording, std::string> ReadRecording(std::span<const uint8_t> bytes) {
  Recording r;
  std::size_t at = 0;
  if (std::string problem = ReadHeader(bytes, r.header, at); !problem.empty()) return problem;
  // The events take no more room than the blocks that hold them: each block's 21 bytes
  // of framing outweigh the longer first step its events may get.
  r.events.Reserve(bytes.size() - at);
  // Moves the recording out of r, so it is called once, as the last thing before returning.
  const auto done = [&r] {
    r.events.ShrinkToFit();
    return std::variant<Recording, std::string>(std::move(r));
  };

  uint32_t frame = 0;  // where the next block starts: the last block's end
  bool escaped = false;
  for (int index = 1;; ++index) {
    const std::size_t left = bytes.size() - at;
    // The writer died between two blocks, or in the middle of one.
    const auto cut = [&] {
      // Only whole blocks count: the recording ends at the boundary of the last one read, and with
      // no whole block it has 0 frames.
      r.frames = frame;
      r.cutShort = true;
      return done();
    };
    if (left == 0) return cut();
    const std::string damaged = "it is damaged: block " + std::to_string(index) + " (from frame " +
                                std::to_string(frame) + ") ";
    const uint8_t kind = bytes[at];
    // Tested before the length, so a stray byte at the end is reported as damage and not taken for
    // the start of a cut block.
    if (kind != kFramesBlock && kind != kEndBlock) {
      return damaged + "is of an unknown kind (0x" + Hex(kind, 2) + ")";
    }
    if (left < kBlockHeader) return cut();
    // The block's length may be believed only after this: a damaged one could reach past the
    // file's end and pass for a cut.
    if (Crc(bytes.subspan(at, kBlockHeader - 4)) != GetLittle<uint32_t>(bytes, at + 13)) {
      return damaged + "has a header whose checksum does not match";
    }
    const uint32_t first = GetLittle<uint32_t>(bytes, at + 1);
    const uint32_t last = GetLittle<uint32_t>(bytes, at + 5);
    const uint32_t length = GetLittle<uint32_t>(bytes, at + 9);
    if (first != frame) {
      return damaged + "starts at frame " + std::to_string(first) +
             ", not where the block before it ended";
    }
    if (last < first)
      return damaged + "ends at frame " + std::to_string(last) + ", before it starts";
    // The sum is made in 64 bits, so a length near the 32-bit limit cannot wrap. A payload of 10
    // bytes needs 14 after the header, its CRC included.
    if (left - kBlockHeader < static_cast<uint64_t>(length) + 4) return cut();
    const std::span<const uint8_t> payload = bytes.subspan(at + kBlockHeader, length);
    if (Crc(payload) != GetLittle<uint32_t>(bytes, at + kBlockHeader + length)) {
      return damaged + "does not match its checksum";
    }
    if (std::string problem = DecodeEvents(payload, first, last, kind == kEndBlock, r, escaped);
        !problem.empty()) {
      return damaged + "holds " + problem;
    }
    at += kBlockHeader + length + 4;
    frame = last;
    if (kind == kEndBlock) {
      if (at != bytes.size()) return "it is damaged: bytes follow its end";
      r.frames = last;
      return done();
    }
  }
}

// --------------------------------------------------------------- playing

std::string CheckRoms(const Recording& r, Board board, const std::array<uint32_t, 6>& romCrc) {
  const RecordingHeader& h = r.header;
  if (board != h.board) {
    const std::string_view running = board == Board::None ? "no game" : DisplayName(board);
    return "it was recorded on " + std::string(DisplayName(h.board)) + ", but " +
           std::string(running) + " was started";
  }
  // The pointer is followed unchecked: the board has to be a known one, which ReadHeader makes
  // sure of for recordings it reads.
  const BoardDescription& recorded = *BoardOf(h.board);
  std::string differ;
  for (std::size_t i = 0; i < h.romCrc.size(); ++i) {
    if (h.romCrc[i] == romCrc[i]) continue;
    differ += "\n\"" + std::string(recorded.roms[i].name) + "\": recorded with CRC " +
              Hex(h.romCrc[i], 8) + ", this one has CRC " + Hex(romCrc[i], 8);
  }
  if (differ.empty()) return {};
  return "it was made with other ROM images than these:" + differ;
}

std::string CannotPlay(std::string_view file, std::string_view why) {
  return FileSentence(file, "cannot be played", why);
}

RecordedEvents::Range RecordingPlayer::Due(uint32_t frame) {
  // Each call goes on where the one before stopped, so an event is handed out once and the frames
  // must be asked for in rising order. Events of frames that were passed over come with the next
  // call.
  const RecordedEvents::Iterator from = next_;
  const RecordedEvents::Iterator end = r_.events.end();
  while (next_ != end && next_->frame <= frame) ++next_;
  return {from, next_};
}

void ApplyEvent(Machine& m, const RecordedEvent& e, RomSource& saves) {
  switch (e.kind) {
    case RecordedEvent::Control: SetControl(m, e.control, e.down); break;
    // The recorded seed makes the generator start as it did in the recorded run, and the save file
    // is loaded again from saves.
    case RecordedEvent::Reset: BeginRun(m, saves, e.seed); break;
    case RecordedEvent::Escape: RequestStop(m); break;
  }
}

std::string PlayBack(Machine& m, const Recording& r, RomSource& roms,
                     const std::function<void(const Machine&, uint32_t frame)>& afterFrame) {
  // The machine is not powered on here: what StartBoard and BeginRun do not set stays as the
  // caller left it, so a repeatable run needs a machine fresh from PowerOn.
  const Board game = r.header.board;
  const RomSet images = LoadGame(game, roms);
  if (!images.ok()) return RomMessage(images);
  StartBoard(m, game, images, r.header.seed);
  // Comes after StartBoard, which fills in the RomCrc of the machine handed over here.
  if (std::string problem = CheckRoms(r, m); !problem.empty()) return problem;

  // The save file comes from the recording's header and not from the player's folder, whose
  // contents may have changed since.
  MemoryRomSource saves("the recording");
  const SaveFileLayout* save = SaveFileOf(game);
  if (save != nullptr && !r.header.saveFile.empty()) saves.Add(save->name, r.header.saveFile);
  BeginRun(m, saves, r.header.seed);
  RecordingPlayer player(r);
  for (uint32_t frame = 0; !player.Ended(frame); ++frame) {
    for (const RecordedEvent& e : player.Due(frame)) ApplyEvent(m, e, saves);
    // An Escape applied just above requests a stop, so the frame does not run; playback ends with
    // no error and no call of afterFrame.
    if (!RunFrame(m)) return {};
    if (afterFrame) afterFrame(m, frame);
    // Marked after the callback, so that afterFrame still sees what this frame changed in the
    // picture.
    m.Screen.Taken();
  }
  // What the run did at the boundary where it ended.
  for (const RecordedEvent& e : player.Due(r.frames)) ApplyEvent(m, e, saves);
  return {};
}

}  // namespace brimtock
