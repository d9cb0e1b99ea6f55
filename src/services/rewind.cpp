#include "services/rewind.h"

#include <algorithm>
#include <bit>
#include <bitset>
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

// A count as 7 bits a byte, lowest first, at p; returns the byte after it.
constexpr std::size_t kLongestCount = 10;  // bytes of a 64-bit count
uint8_t* PutCount(uint8_t* p, std::size_t v) {
  for (; v >= 0x80; v >>= 7) *p++ = static_cast<uint8_t>(v | 0x80);
  *p++ = static_cast<uint8_t>(v);
  return p;
}

std::size_t GetCount(const uint8_t*& p) {
  std::size_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t b = *p++;
    v |= static_cast<std::size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

// n bytes copied. The rows and pages a push copies are a few dozen bytes, too few for the C
// library's copy to pay: up to 64 go a word at a time, the last word overlapping the one
// before it.
void CopyBytes(uint8_t* to, const uint8_t* from, std::size_t n) {
  if (n > 64) {
    std::memcpy(to, from, n);
    return;
  }
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    return;
  }
  for (std::size_t i = 0; i + 8 < n; i += 8) std::memcpy(to + i, from + i, 8);
  std::memcpy(to + n - 8, from + n - 8, 8);
}

// Builds one step: for each run of bytes in which the machine differs from the newest
// payload, the count of equal bytes before it (since the run before), its length and its
// bytes of now XOR before, in the order of their offsets; the newest payload takes the
// run's bytes of now. Runs are found a part of the payload at a time: `now` as the machine
// holds it, `before` where the newest payload holds it, `base` its offset in the payload.
//
// The step is written into `out` from its start, which keeps the size it reached for the
// next step; Bytes() is the step itself.
class StepEncoder {
 public:
  // A step whose runs lie from offset `from` on.
  explicit StepEncoder(std::vector<uint8_t>& out, std::size_t from = 0) : out_(out), end_(from) {}

  std::span<const uint8_t> Bytes() const { return {out_.data(), used_}; }

  // Another encoder's runs (from offset runsFrom on) after these, with an empty run between
  // that reaches their start.
  void Append(const StepEncoder& other, std::size_t runsFrom) {
    const std::span<const uint8_t> runs = other.Bytes();
    if (runs.empty()) return;
    Grow(2 * kLongestCount + runs.size());
    uint8_t* p = PutCount(out_.data() + used_, runsFrom - end_);
    p = PutCount(p, 0);
    std::memcpy(p, runs.data(), runs.size());
    used_ = static_cast<std::size_t>(p + runs.size() - out_.data());
  }

  // Chunks of 1024 bytes are compared whole by memcmp (the C library's vector compare);
  // inside a chunk that differs, blocks of 64 bytes, and inside a block that differs (or
  // a chunk of one block or less, too short for either to pay), eight bytes at a time, a
  // word that differs joining a run from its first byte that differs to its last. A chunk's
  // runs end with it, and the newest payload then takes the whole chunk: the bytes between
  // its runs are equal.
  [[gnu::always_inline]] void Part(const uint8_t* now, uint8_t* before, std::size_t n,
                                   std::size_t base) {
    Begin(now, before, base, n - n % 8);
    for (std::size_t chunk = 0; chunk < n; chunk += kChunk) {
      const std::size_t chunkEnd = std::min(n, chunk + kChunk);
      const bool blocks = chunkEnd - chunk > kShortPart;
      if (blocks && std::memcmp(now + chunk, before + chunk, chunkEnd - chunk) == 0) continue;
      Reserve(chunkEnd - chunk);
      const std::size_t used = used_;
      std::size_t at = chunk;
      for (; blocks && at + kShortPart <= chunkEnd; at += kShortPart) {
        if (!SameBlock(now + at, before + at)) Words(at, at + kShortPart);
      }
      Words(at, chunkEnd);
      if (open_) Close();
      if (used_ != used) CopyBytes(before + chunk, now + chunk, chunkEnd - chunk);
    }
  }

  // A row's stretch of a plane, n bytes in whole words (at most 64 of them), as Part takes
  // it but with fewer branches to mispredict: the words that differ are found first, a bit
  // each, then each run of words that differ is one run, from its first byte that differs
  // to its last, however many equal bytes lie inside it.
  void Row(const uint8_t* now, uint8_t* before, std::size_t n, std::size_t base) {
    uint64_t differ = 0;  // bit k: word k differs
    for (std::size_t k = 0; 8 * k < n; ++k)
      differ |= uint64_t{XorWord(now, before, 8 * k) != 0} << k;
    if (differ == 0) return;
    Begin(now, before, base, n);
    Reserve(n);
    while (differ != 0) {
      const int first = std::countr_zero(differ);
      const int end = first + std::countr_one(differ >> first);
      differ &= ~((uint64_t{2} << (end - 1)) - 1);
      const std::size_t a = 8 * static_cast<std::size_t>(first);
      const std::size_t b = 8 * static_cast<std::size_t>(end - 1);
      first_ = a + FirstDiffering(XorWord(now, before, a));
      last_ = b + LastDiffering(XorWord(now, before, b));
      Close();
    }
    CopyBytes(before, now, n);
  }

 private:
  static constexpr std::size_t kChunk = 1024;
  static constexpr std::size_t kShortPart = 64;

  // The part whose runs follow, `now` against `before` at offset `base` of the payload; its
  // whole words end at wordsEnd.
  void Begin(const uint8_t* now, uint8_t* before, std::size_t base, std::size_t wordsEnd) {
    now_ = now;
    before_ = before;
    base_ = base;
    wordsEnd_ = wordsEnd;
  }

  static bool SameBlock(const uint8_t* a, const uint8_t* b) {
    uint64_t x[kShortPart / 8], y[kShortPart / 8];
    std::memcpy(x, a, kShortPart);
    std::memcpy(y, b, kShortPart);
    uint64_t diff = 0;
    for (std::size_t i = 0; i < kShortPart / 8; ++i) diff |= x[i] ^ y[i];
    return diff == 0;
  }

  // The parts are held in locals: a store into the step could reach them as members.
  void Words(std::size_t at, std::size_t end) {
    const uint8_t* const now = now_;
    const uint8_t* const before = before_;
    for (; at + 8 <= end; at += 8) {
      const uint64_t diff = XorWord(now, before, at);
      if (diff == 0) continue;
      Differs(at + FirstDiffering(diff), at + LastDiffering(diff));
    }
    for (; at < end; ++at) {
      if (now[at] != before[at]) Differs(at, at);
    }
  }

  static uint64_t XorWord(const uint8_t* a, const uint8_t* b, std::size_t at) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    return x ^ y;
  }

  // The first and the last byte of a word that differ, of its XOR (not zero).
  static_assert(std::endian::native == std::endian::little);  // byte 0 is the lowest
  static std::size_t FirstDiffering(uint64_t diff) {
    return static_cast<std::size_t>(std::countr_zero(diff) / 8);
  }
  static std::size_t LastDiffering(uint64_t diff) {
    return static_cast<std::size_t>(7 - std::countl_zero(diff) / 8);
  }

  // The bytes first..last differ where they are not equal, and every byte of them that
  // differs lies there: the first and the last of a word that differ, with those between.
  // Offsets in the part, rising.
  void Differs(std::size_t first, std::size_t last) {
    if (open_ && first - last_ <= kJoinGap) {
      last_ = last;
      return;
    }
    if (open_) Close();
    open_ = true;
    first_ = first;
    last_ = last;
  }

  // Once a run, out of line: the compare loops that call it stay small. The room was
  // reserved for the part's chunk or row (Reserve).
  [[gnu::noinline]] void Close() {
    const std::size_t length = last_ + 1 - first_;
    uint8_t* p = out_.data() + used_;
    p = PutCount(p, base_ + first_ - end_);
    p = PutCount(p, length);
    PutXor(p, first_, length);
    used_ = static_cast<std::size_t>(p + length - out_.data());
    end_ = base_ + last_ + 1;
    open_ = false;
  }

  // The step takes now ^ before for the n bytes from offset `first` of the part, at p. Where
  // they lie in the part's whole words, it takes those words: the first shifted to the run's
  // first byte, each after it where its bytes go, up to a word beyond the run.
  void PutXor(uint8_t* p, std::size_t first, std::size_t n) const {
    const std::size_t end = first + n;
    if (end > wordsEnd_) {
      for (std::size_t i = 0; i < n; ++i) p[i] = now_[first + i] ^ before_[first + i];
      return;
    }
    const std::size_t lead = first % 8;
    const uint64_t head = XorWord(now_, before_, first - lead) >> (8 * lead);
    std::memcpy(p, &head, 8);
    for (std::size_t at = first - lead + 8; at < end; at += 8) {
      const uint64_t word = XorWord(now_, before_, at);
      std::memcpy(p + (at - first), &word, 8);
    }
  }

  // Room in the step for the runs of n bytes, and a word beyond: each run is at least one
  // byte, the next at least kJoinGap equal bytes after it, and costs two counts besides its
  // bytes.
  void Reserve(std::size_t n) { Grow(n + (n / (kJoinGap + 1) + 1) * 2 * kLongestCount + 8); }

  // Room for n more bytes of the step. out_ grows by doubling, so that a push seldom has it
  // grow (and fill the new room with zeros) at all.
  void Grow(std::size_t n) {
    if (used_ + n > out_.size()) out_.resize(std::max(2 * out_.size(), used_ + n));
  }

  std::vector<uint8_t>& out_;
  std::size_t used_ = 0;  // bytes of the step in out_
  std::size_t end_ = 0;   // the offset after the last run so far
  const uint8_t* now_ = nullptr;
  uint8_t* before_ = nullptr;
  std::size_t base_ = 0;
  std::size_t wordsEnd_ = 0;  // the part's whole words end here
  bool open_ = false;         // a run from first_ to last_ is being gathered
  std::size_t first_ = 0, last_ = 0;
};

constexpr std::size_t kRow = FrameBufferPlanes::kSize;
constexpr std::size_t kPlaneBytes = kRow * FrameBufferPlanes::kSize;
constexpr std::size_t kPlaneOneAt = kStatePlanesAt + kPlaneBytes;
static_assert(kPlaneOneAt + kPlaneBytes == kStatePayloadSize);

// Whether row y of the two planes from `planes` (plane 0, then plane 1) is equal.
bool RowAgrees(const uint8_t* planes, std::size_t y) {
  return std::memcmp(planes + y * kRow, planes + kPlaneBytes + y * kRow, kRow) == 0;
}

void XorInto(uint8_t* to, const uint8_t* from, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) to[i] ^= from[i];
}

// Calls visit(row, x, n) for the pixels of the row from its first marked block of 8 to
// its last, when it has one: n pixels from column x. One stretch a row costs less than a
// visit for each run of marked blocks, as the pixels between are few and compared fast.
template <class Visit>
void ForMarkedStretch(std::size_t row, uint64_t blocks, Visit visit) {
  if (blocks == 0) return;
  const std::size_t x = 8 * static_cast<std::size_t>(std::countr_zero(blocks));
  const std::size_t end = 8 * static_cast<std::size_t>(64 - std::countl_zero(blocks));
  visit(row, x, std::min(end, kRow) - x);
}

// Calls visit(row) for each row, rising, in which the machine marked pixels of either plane
// as written since the last push, or for every row of a machine other than the one whose
// marks the history took.
template <class Visit>
void ForMarkedRow(const Machine& m, bool wholePlanes, Visit visit) {
  ForEachSetBit(wholePlanes ? PlaneWriteMarks::AllRows() : m.PlaneWrites.marked, visit);
}

// The planes' pixels the machine marked as written since the last push, or all of them
// for a machine other than the one whose marks the history took.
uint64_t Written(const Machine& m, bool wholePlanes, std::size_t plane, std::size_t row) {
  return wholePlanes ? PlaneWriteMarks::kWholeRow : m.PlaneWrites.rows[plane * kRow + row];
}

// The planes' runs of a step, row by row over the pixels either plane marked: plane 0's
// go to `zero`, after the memory's, and plane 1's own to `one`. A run of plane 0 applies
// to plane 1 as well: plane 1's own runs hold what it changed beyond that, which is
// nothing where the two planes agree before and after, as they do after every frame.
// Those are found first, while the newest plane 0 still holds the older pixels; then the
// newest planes take the machine's. A row that agrees before and after keeps no copy of
// plane 1: it follows plane 0 (RewindHistory::PlaneRows).
void EncodePlanes(const Machine& m, uint8_t* newest, bool wholePlanes,
                  RewindHistory::PlaneRows& rows, StepEncoder& zero, StepEncoder& one) {
  const uint8_t* const planes = m.FrameBuffer.cells.data();
  std::bitset<FrameBufferPlanes::kSize> recheck;
  std::array<uint8_t, kRow> beyond;  // plane 1 now as its run must give it: now1 ^ now0 ^ old0
  ForMarkedRow(m, wholePlanes, [&](std::size_t row) {
    const uint64_t blocks = Written(m, wholePlanes, 0, row) | Written(m, wholePlanes, 1, row);
    ForMarkedStretch(row, blocks, [&](std::size_t y, std::size_t x, std::size_t n) {
      const std::size_t at = y * kRow + x;
      const uint8_t* now0 = planes + at;
      const uint8_t* now1 = planes + kPlaneBytes + at;
      uint8_t* old0 = newest + kStatePlanesAt + at;
      uint8_t* old1 = newest + kPlaneOneAt + at;
      if (rows.agree[y] && std::memcmp(now0, now1, n) == 0) {
        rows.followsZero[y] = true;
      } else {
        rows.Settle(newest, y);
        for (std::size_t i = 0; i < n; ++i) beyond[i] = now1[i] ^ now0[i] ^ old0[i];
        one.Part(beyond.data(), old1, n, kPlaneOneAt + at);
        CopyBytes(old1, now1, n);
        recheck[y] = true;
      }
      if (n % 8 == 0)
        zero.Row(now0, old0, n, kStatePlanesAt + at);
      else
        zero.Part(now0, old0, n, kStatePlanesAt + at);  // up to the row's last pixel
    });
  });
  if (recheck.none()) return;
  for (std::size_t y = 0; y < kRow; ++y) {
    if (recheck[y]) rows.agree[y] = RowAgrees(planes, y);
  }
}

// The pages of Memory the machine marked as written since the last push, and GfxRom where
// marked, or all of both for a machine other than the one whose marks the history took.
void EncodeMemory(const Machine& m, uint8_t* newest, bool whole, StepEncoder& step) {
  constexpr std::size_t kPage = MemoryWriteMarks::kPageCells;
  constexpr std::size_t kLastPage = (MemoryWriteMarks::kPages - 1) * kPage;  // to the last cell
  ForEachSetBit(whole ? MemoryWriteMarks::All() : m.MemoryWrites.pages, [&](std::size_t page) {
    const std::size_t at = kPage * page;
    const std::size_t n = at == kLastPage ? m.Memory.size() - kLastPage : kPage;
    step.Part(m.Memory.data() + at, newest + kStateMemoryAt + at, n, kStateMemoryAt + at);
  });
  if (whole || m.MemoryWrites.gfxRom)
    step.Part(m.GfxRom.data(), newest + kStateGfxRomAt, m.GfxRom.size(), kStateGfxRomAt);
}

// Calls visit(y, from, n) for each row y of a plane that the n bytes from offset `at` in
// it touch: n bytes of row y from offset `from`, rising.
template <class Visit>
void ForRowsOf(std::size_t at, std::size_t length, Visit visit) {
  for (std::size_t from = at; from < at + length;) {
    const std::size_t y = from / kRow;
    const std::size_t n = std::min(at + length, (y + 1) * kRow) - from;
    visit(y, from, n);
    from += n;
  }
}

// XOR is its own inverse: the difference applied to the newer payload gives the older.
// Plane 0's runs go to plane 1 too, except where plane 1 follows plane 0; a row of plane 1
// that its own runs touch is settled first, and may no longer agree.
void UndoDifference(std::span<const uint8_t> step, uint8_t* payload,
                    RewindHistory::PlaneRows& rows) {
  const uint8_t* p = step.data();
  const uint8_t* const end = p + step.size();
  std::size_t at = 0;
  while (p < end) {
    at += GetCount(p);
    const std::size_t length = GetCount(p);
    if (at >= kStatePlanesAt && at < kPlaneOneAt) {
      XorInto(payload + at, p, length);
      ForRowsOf(at - kStatePlanesAt, length, [&](std::size_t y, std::size_t from, std::size_t n) {
        if (!rows.followsZero[y])
          XorInto(payload + kPlaneOneAt + from, p + (from + kStatePlanesAt - at), n);
      });
    } else if (at >= kPlaneOneAt) {
      ForRowsOf(at - kPlaneOneAt, length, [&](std::size_t y, std::size_t, std::size_t) {
        rows.Settle(payload, y);
        rows.agree[y] = false;
      });
      XorInto(payload + at, p, length);
    } else {
      XorInto(payload + at, p, length);
    }
    p += length;
    at += length;
  }
}

// Which rows of the payload's two planes are equal.
std::bitset<FrameBufferPlanes::kSize> AgreeingRows(const uint8_t* planes) {
  std::bitset<FrameBufferPlanes::kSize> agree;
  for (std::size_t y = 0; y < kRow; ++y) agree[y] = RowAgrees(planes, y);
  return agree;
}

}  // namespace

void StepStore::PushBack(std::span<const uint8_t> step) {
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < step.size()) {
    Block& block = blocks_.emplace_back();
    block.size = std::max(kBlockBytes, step.size());
    block.bytes = std::make_unique<uint8_t[]>(block.size);
  }
  Block& block = blocks_.back();
  uint8_t* const at = block.bytes.get() + block.used;
  if (!step.empty()) std::memcpy(at, step.data(), step.size());
  block.used += step.size();
  ++block.steps;
  steps_.emplace_back(at, step.size());
}

void StepStore::PopBack() {
  Block& block = blocks_.back();
  block.used -= steps_.back().size();
  steps_.pop_back();
  if (--block.steps == 0) blocks_.pop_back();
}

void StepStore::PopFront() {
  steps_.pop_front();
  if (--blocks_.front().steps == 0) blocks_.pop_front();
}

std::size_t StepStore::Bytes() const {
  std::size_t bytes = steps_.size() * sizeof(std::span<const uint8_t>);
  for (const Block& block : blocks_) bytes += block.size;
  return bytes;
}

void StepStore::Clear() {
  std::deque<Block>().swap(blocks_);
  std::deque<std::span<const uint8_t>>().swap(steps_);
}

RewindHistory::RewindHistory(int frames) : capacity_(std::max(frames, 0)) {}

void RewindHistory::Push(Machine& m) {
  if (!newest_.empty() && (m.CurrentGame != game_ || m.RomCrc != romCrc_)) Clear();
  if (newest_.empty()) {
    newest_.resize(kStatePayloadSize);
    WriteStatePayload(m, Payload(newest_));
    planes_.agree = AgreeingRows(newest_.data() + kStatePlanesAt);
    planes_.followsZero.reset();
    game_ = m.CurrentGame;
    romCrc_ = m.RomCrc;
    TakeMarks(m);
    return;
  }
  // The machine is compared with the newest payload where it holds its arrays: only the
  // few hundred bytes of fields are written out first.
  WriteStateFields(m, fields_);
  StepEncoder step(encoded_);
  uint8_t* const newest = newest_.data();
  step.Part(fields_.data(), newest, kStateFieldsSize, 0);
  const bool otherMachine = source_ != &m;
  EncodeMemory(m, newest, otherMachine, step);
  StepEncoder planeOne(planeOne_, kPlaneOneAt);
  EncodePlanes(m, newest, otherMachine, planes_, step, planeOne);
  step.Append(planeOne, kPlaneOneAt);
  TakeMarks(m);
  if (capacity_ == 0) return;
  steps_.PushBack(step.Bytes());
  if (Depth() > capacity_) steps_.PopFront();
}

bool RewindHistory::StepBack(Machine& m) {
  if (steps_.Size() == 0) return false;
  UndoDifference(steps_.Back(), newest_.data(), planes_);
  planes_.SettleAll(newest_.data());
  steps_.PopBack();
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
  TakeMarks(m);  // its memory and planes are the newest state's now
  return true;
}

void RewindHistory::PlaneRows::Settle(uint8_t* payload, std::size_t y) {
  if (!followsZero[y]) return;
  std::memcpy(payload + kPlaneOneAt + y * kRow, payload + kStatePlanesAt + y * kRow, kRow);
  followsZero[y] = false;
}

void RewindHistory::PlaneRows::SettleAll(uint8_t* payload) {
  if (followsZero.none()) return;
  for (std::size_t y = 0; y < kRow; ++y) Settle(payload, y);
}

void RewindHistory::TakeMarks(Machine& m) {
  m.PlaneWrites.Clear();
  m.MemoryWrites.Clear();
  source_ = &m;
}

std::size_t RewindHistory::Bytes() const {
  return newest_.capacity() + encoded_.capacity() + planeOne_.capacity() + steps_.Bytes();
}

void RewindHistory::Clear() {
  std::vector<uint8_t>().swap(newest_);
  std::vector<uint8_t>().swap(encoded_);
  std::vector<uint8_t>().swap(planeOne_);
  steps_.Clear();
  planes_ = {};
  game_.clear();
  romCrc_ = {};
  source_ = nullptr;
}

}  // namespace brimtock
