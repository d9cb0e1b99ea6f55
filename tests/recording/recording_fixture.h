#pragma once
// What the recording tests share: a sink that keeps the writer's pieces and can fail
// one of them, and the file layout built by hand, byte by byte, to make damaged files.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "services/recording.h"

namespace brimtock::testing {

// Keeps every piece the writer hands over; piece number failAt (from 0) fails and is
// not kept, as a full disk would refuse it.
class CaptureSink : public RecordingSink {
 public:
  explicit CaptureSink(int failAt = -1) : failAt_(failAt) {}
  std::string Write(std::span<const uint8_t> bytes) override {
    if (writes++ == failAt_) return "the disk is full";
    pieces.emplace_back(bytes.begin(), bytes.end());
    file.insert(file.end(), bytes.begin(), bytes.end());
    return {};
  }

  std::vector<std::vector<uint8_t>> pieces;
  std::vector<uint8_t> file;  // every piece kept, in order
  int writes = 0;             // calls, failed ones included

 private:
  int failAt_;
};

inline uint32_t Crc32(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

inline void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The header as docs/recording-format.md lays it out.
inline std::vector<uint8_t> HeaderBytes(uint8_t board, const std::array<uint32_t, 6>& crc,
                                        uint64_t seed, const std::vector<uint8_t>& save,
                                        uint16_t version = 1) {
  std::vector<uint8_t> out = {'B', 'R', 'I', 'M', 'R', 'E', 'C', 0x1A};
  PutLe(out, version, 2);
  out.push_back(board);
  out.push_back(static_cast<uint8_t>(save.size()));
  for (uint32_t c : crc) PutLe(out, c, 4);
  PutLe(out, seed, 8);
  out.insert(out.end(), save.begin(), save.end());
  PutLe(out, Crc32(out), 4);
  return out;
}

// One block: kind, first and last frame, the payload's length, the CRC of those, the
// payload and its CRC.
inline std::vector<uint8_t> BlockBytes(uint8_t kind, uint32_t first, uint32_t last,
                                       const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out = {kind};
  PutLe(out, first, 4);
  PutLe(out, last, 4);
  PutLe(out, payload.size(), 4);
  PutLe(out, Crc32(out), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  PutLe(out, Crc32(payload), 4);
  return out;
}

}  // namespace brimtock::testing
