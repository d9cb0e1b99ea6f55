// The recording reader on any file. The input's first byte says whether the rest is read
// as it is or with every checksum first set right (as far as the layout can be
// followed), so that changed bytes reach the checks behind the checksums and not only
// the checksums. Whatever the bytes, the reader either refuses them with a reason or
// gives a recording that a playback can follow without a question: a known
// board, events in frame order inside the recording, known controls, an Escape only
// as the last event of a finished recording. What it gives, written again by the
// writer, reads back the same. A finished recording missing its last byte is never
// taken for a finished one, and the player hands out every event once, in order.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "boards/bus.h"
#include "boards/controls.h"
#include "boards/roms.h"
#include "fuzz_input.h"
#include "services/recording.h"

namespace {

using brimtock::RecordedEvent;
using brimtock::Recording;

uint32_t Crc(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The header's CRC, then each block's two, where the file holds them (the layout of
// docs/recording-format.md).
void SetChecksums(std::vector<uint8_t>& b) {
  if (b.size() < 12) return;
  const std::size_t header = 48 + b[11];
  if (b[11] > brimtock::kSaveFile.length || b.size() < header) return;
  Put32(b, header - 4, Crc(std::span(b).first(header - 4)));
  std::size_t at = header;
  while (b.size() - at >= 17) {
    Put32(b, at + 13, Crc(std::span(b).subspan(at, 13)));
    const uint64_t length =
        b[at + 9] | b[at + 10] << 8 | b[at + 11] << 16 | uint64_t{b[at + 12]} << 24;
    if (b.size() - at - 17 < length + 4) return;
    Put32(b, at + 17 + length, Crc(std::span(b).subspan(at + 17, length)));
    at += 21 + length;
  }
}

class MemorySink : public brimtock::RecordingSink {
 public:
  std::string Write(std::span<const uint8_t> bytes) override {
    file.insert(file.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::vector<uint8_t> file;
};

void CheckWellFormed(const Recording& r) {
  FUZZ_CHECK(brimtock::BoardOf(r.header.board) != nullptr);
  FUZZ_CHECK(r.header.saveFile.size() <= static_cast<std::size_t>(brimtock::kSaveFile.length));
  uint32_t frame = 0;
  std::size_t i = 0;
  for (auto it = r.events.begin(); it != r.events.end(); ++it, ++i) {
    const RecordedEvent& e = *it;
    FUZZ_CHECK(e.frame >= frame);
    FUZZ_CHECK(e.frame <= r.frames);
    frame = e.frame;
    switch (e.kind) {
      case RecordedEvent::Control:
        FUZZ_CHECK(static_cast<int>(e.control) < brimtock::kControlCount);
        break;
      case RecordedEvent::Reset: break;
      case RecordedEvent::Escape:
        FUZZ_CHECK(i + 1 == r.events.size());
        FUZZ_CHECK(e.frame == r.frames);
        FUZZ_CHECK(!r.cutShort);
        break;
      default: FUZZ_CHECK(false && "unknown event kind");
    }
  }
}

// The recording through the writer, the frames ended only where an event or the end
// needs them.
std::vector<uint8_t> WriteAgain(const Recording& r) {
  MemorySink sink;
  brimtock::RecordingWriter w(sink);
  FUZZ_CHECK(w.Begin(r.header));
  uint32_t framesRun = 0;
  const auto runTo = [&](uint32_t frame) {
    if (frame > framesRun) w.EndFrame(frame - 1);
    framesRun = frame > framesRun ? frame : framesRun;
  };
  for (const RecordedEvent& e : r.events) {
    runTo(e.frame);
    switch (e.kind) {
      case RecordedEvent::Control: w.Control(e.frame, e.control, e.down); break;
      case RecordedEvent::Reset: w.Reset(e.frame, e.seed); break;
      case RecordedEvent::Escape: w.Escape(e.frame); break;
    }
  }
  runTo(r.frames);
  FUZZ_CHECK(w.Finish(r.frames));
  return sink.file;
}

void CheckPlayer(const Recording& r) {
  brimtock::RecordingPlayer player(r);
  std::size_t handed = 0;
  auto expected = r.events.begin();
  for (const RecordedEvent& e : r.events) {
    for (const RecordedEvent& due : player.Due(e.frame)) {
      FUZZ_CHECK(handed < r.events.size() && due == *expected);
      ++handed;
      ++expected;
    }
  }
  FUZZ_CHECK(handed == r.events.size());
  FUZZ_CHECK(player.Due(r.frames).empty());
  FUZZ_CHECK(player.Ended(r.frames));
  FUZZ_CHECK(r.frames == 0 || !player.Ended(r.frames - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] & 1) SetChecksums(bytes);
  const std::span<const uint8_t> file(bytes);
  const auto result = brimtock::ReadRecording(file);
  if (const auto* reason = std::get_if<std::string>(&result)) {
    FUZZ_CHECK(!reason->empty());
    return 0;
  }
  const Recording& r = std::get<Recording>(result);
  CheckWellFormed(r);
  CheckPlayer(r);

  const std::vector<uint8_t> again = WriteAgain(r);
  const auto reread = brimtock::ReadRecording(again);
  const Recording* copy = std::get_if<Recording>(&reread);
  FUZZ_CHECK(copy != nullptr);
  FUZZ_CHECK(copy->header == r.header);
  FUZZ_CHECK(copy->events == r.events);
  FUZZ_CHECK(copy->frames == r.frames);
  FUZZ_CHECK(!copy->cutShort);

  if (!r.cutShort) {
    const auto shorter = brimtock::ReadRecording(file.first(file.size() - 1));
    const Recording* s = std::get_if<Recording>(&shorter);
    FUZZ_CHECK(s == nullptr || s->cutShort);
  }
  return 0;
}
