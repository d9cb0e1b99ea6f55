#include "services/rewind.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "services/state.h"
#include "video/video.h"

namespace brimtock {

namespace {

// Fewer equal bytes than this between two that differ are cheaper kept inside one run
// than spent on the two lengths of a new one.
constexpr std::size_t kJoinGap = 4;

std::span<uint8_t, kStatePayloadSize> Payload(std::vector<uint8_t>& v) {
  return std::span<uint8_t, kStatePayloadSize>(v.data(), kStatePayloadSize);
}

void PutCount(std::vector<uint8_t>& out, std::size_t v) {
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<uint8_t>(v | 0x80));
  out.push_back(static_cast<uint8_t>(v));
}

std::size_t GetCount(const uint8_t*& p) {
  std::size_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *p++;
    v |= static_cast<std::size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

// The first offset from `at` on where a and b differ, or n. Chunks of 1024 bytes, then
// of 64 inside the first chunk that differs, are compared whole by memcmp (the C
// library's vector compare); inside the first block that differs, eight bytes at a time.
std::size_t EqualUpTo(const uint8_t* a, const uint8_t* b, std::size_t at, std::size_t n,
                      std::size_t chunk) {
  while (at < n) {
    const std::size_t chunkEnd = std::min(n, (at / chunk + 1) * chunk);
    if (std::memcmp(a + at, b + at, chunkEnd - at) != 0) return at;
    at = chunkEnd;
  }
  return n;
}

std::size_t NextDifference(const uint8_t* a, const uint8_t* b, std::size_t at, std::size_t n) {
  at = EqualUpTo(a, b, at, n, 1024);
  if (at == n) return n;
  at = EqualUpTo(a, b, at, n, 64);
  for (; at + 8 <= n; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) return at + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
  }
  while (a[at] == b[at]) ++at;  // memcmp found a difference before n
  return at;
}

// Appends to `out` the difference of one part of the payload: `now` as the machine holds
// it, `before` where the newest payload holds it, `base` its offset in the payload and
// `end` the offset after the last run so far. For each run of bytes that differ: the count
// of equal bytes before it (since the run before), its length, and its bytes of now XOR
// before; the newest payload takes the run's bytes of now.
void EncodePart(const uint8_t* now, uint8_t* before, std::size_t n, std::size_t base,
                std::size_t& end, std::vector<uint8_t>& out) {
  static_assert(std::endian::native == std::endian::little);  // for countr_zero above
  std::size_t next = 0;
  for (std::size_t start = NextDifference(now, before, 0, n); start < n;
       start = NextDifference(now, before, next, n)) {
    std::size_t last = start;
    for (std::size_t i = start + 1; i < n && i - last <= kJoinGap; ++i) {
      if (now[i] != before[i]) last = i;
    }
    PutCount(out, base + start - end);
    PutCount(out, last + 1 - start);
    for (std::size_t i = start; i <= last; ++i) {
      out.push_back(now[i] ^ before[i]);
      before[i] = now[i];
    }
    next = last + 1;
    end = base + next;
  }
}

// XOR is its own inverse: the difference applied to the newer payload gives the older.
void UndoDifference(const std::vector<uint8_t>& step, uint8_t* payload) {
  const uint8_t* p = step.data();
  const uint8_t* const end = p + step.size();
  std::size_t at = 0;
  while (p < end) {
    at += GetCount(p);
    const std::size_t length = GetCount(p);
    for (std::size_t i = 0; i < length; ++i) payload[at + i] ^= p[i];
    p += length;
    at += length;
  }
}

}  // namespace

RewindHistory::RewindHistory(int frames) : capacity_(std::max(frames, 0)) {}

void RewindHistory::Push(const Machine& m) {
  if (!newest_.empty() && (m.CurrentGame != game_ || m.RomCrc != romCrc_)) Clear();
  if (newest_.empty()) {
    newest_.resize(kStatePayloadSize);
    WriteStatePayload(m, Payload(newest_));
    game_ = m.CurrentGame;
    romCrc_ = m.RomCrc;
    return;
  }
  // The machine is compared with the newest payload where it holds its arrays: only the
  // few hundred bytes of fields are written out first.
  WriteStateFields(m, fields_);
  encoded_.clear();
  std::size_t end = 0;
  uint8_t* const newest = newest_.data();
  EncodePart(fields_.data(), newest, kStateFieldsSize, 0, end, encoded_);
  EncodePart(m.Memory.data(), newest + kStateMemoryAt, m.Memory.size(), kStateMemoryAt, end,
             encoded_);
  EncodePart(m.GfxRom.data(), newest + kStateGfxRomAt, m.GfxRom.size(), kStateGfxRomAt, end,
             encoded_);
  EncodePart(m.FrameBuffer.cells.data(), newest + kStatePlanesAt, m.FrameBuffer.cells.size(),
             kStatePlanesAt, end, encoded_);
  if (capacity_ == 0) return;
  steps_.emplace_back(encoded_.begin(), encoded_.end());
  stepBytes_ += steps_.back().capacity();
  if (Depth() > capacity_) {
    stepBytes_ -= steps_.front().capacity();
    steps_.pop_front();
  }
}

bool RewindHistory::StepBack(Machine& m) {
  if (steps_.empty()) return false;
  UndoDifference(steps_.back(), newest_.data());
  stepBytes_ -= steps_.back().capacity();
  steps_.pop_back();
  // The characters are decoded from GfxRom: again only when the machine holds other ROM
  // images or another GfxRom than the state.
  const bool sameCharacters =
      m.CurrentGame == game_ && m.RomCrc == romCrc_ &&
      std::memcmp(m.GfxRom.data(), newest_.data() + kStateGfxRomAt, m.GfxRom.size()) == 0;
  ApplyStatePayload(m, Payload(newest_));
  m.SetCurrentGame(game_);
  m.RomCrc = romCrc_;
  if (!sameCharacters) DecodeCharset(m);
  ShowLastFrame(m);
  return true;
}

std::size_t RewindHistory::Bytes() const {
  return newest_.capacity() + encoded_.capacity() + stepBytes_ +
         steps_.size() * sizeof(std::vector<uint8_t>);
}

void RewindHistory::Clear() {
  std::vector<uint8_t>().swap(newest_);
  std::vector<uint8_t>().swap(encoded_);
  std::deque<std::vector<uint8_t>>().swap(steps_);
  stepBytes_ = 0;
  game_.clear();
  romCrc_ = {};
}

}  // namespace brimtock
