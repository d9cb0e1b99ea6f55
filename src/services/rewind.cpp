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

// The first offset from `at` on where a and b differ, or n; eight bytes at a time.
std::size_t NextDifference(const uint8_t* a, const uint8_t* b, std::size_t at, std::size_t n) {
  for (; at + 8 <= n; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) return at + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
  }
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

// The difference of two payloads: for each run of bytes that differ, the count of equal
// bytes before it (since the run before), its length, and its bytes of now XOR before.
// Equal bytes after the last run are left out.
void EncodeDifference(const uint8_t* now, const uint8_t* before, std::size_t n,
                      std::vector<uint8_t>& out) {
  static_assert(std::endian::native == std::endian::little);  // for countr_zero above
  out.clear();
  std::size_t end = 0;
  for (std::size_t start = NextDifference(now, before, 0, n); start < n;
       start = NextDifference(now, before, end, n)) {
    std::size_t last = start;
    for (std::size_t i = start + 1; i < n && i - last <= kJoinGap; ++i) {
      if (now[i] != before[i]) last = i;
    }
    PutCount(out, start - end);
    PutCount(out, last + 1 - start);
    for (std::size_t i = start; i <= last; ++i) out.push_back(now[i] ^ before[i]);
    end = last + 1;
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
  incoming_.resize(kStatePayloadSize);
  WriteStatePayload(m, Payload(incoming_));
  if (capacity_ > 0) {
    EncodeDifference(incoming_.data(), newest_.data(), kStatePayloadSize, encoded_);
    steps_.emplace_back(encoded_.begin(), encoded_.end());
    stepBytes_ += steps_.back().capacity();
    if (Depth() > capacity_) {
      stepBytes_ -= steps_.front().capacity();
      steps_.pop_front();
    }
  }
  newest_.swap(incoming_);
}

bool RewindHistory::StepBack(Machine& m) {
  if (steps_.empty()) return false;
  UndoDifference(steps_.back(), newest_.data());
  stepBytes_ -= steps_.back().capacity();
  steps_.pop_back();
  ApplyStatePayload(m, Payload(newest_));
  m.SetCurrentGame(game_);
  m.RomCrc = romCrc_;
  DecodeCharset(m);
  ShowLastFrame(m);
  return true;
}

std::size_t RewindHistory::Bytes() const {
  return newest_.capacity() + incoming_.capacity() + encoded_.capacity() + stepBytes_ +
         steps_.size() * sizeof(std::vector<uint8_t>);
}

void RewindHistory::Clear() {
  std::vector<uint8_t>().swap(newest_);
  std::vector<uint8_t>().swap(incoming_);
  std::vector<uint8_t>().swap(encoded_);
  std::deque<std::vector<uint8_t>>().swap(steps_);
  stepBytes_ = 0;
  game_.clear();
  romCrc_ = {};
}

}  // namespace brimtock
