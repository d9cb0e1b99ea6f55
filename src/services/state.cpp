#include "services/state.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "boards/bus.h"
#include "cpu/cpu.h"
#include "services/byte_order.h"
#include "services/crc32.h"
#include "video/video.h"

namespace brimtock {

namespace {

// The ranges the payload's fields hold in any machine: a file with a value outside them
// was not written by SaveState, and loading it could send an index out of its array.
constexpr int64_t kHeldBits = 0x7F;  // one bit per control, boards/controls.h
// The video bases: any that is not negative keeps the playfield's 960 cells and the
// objects' 16 inside Memory.
constexpr int64_t kLastBase = std::numeric_limits<int16_t>::max();
static_assert(kLastBase + 30 * 32 <= std::tuple_size_v<decltype(Machine::Memory)>);
constexpr uint8_t kLargestPixel = 3;

// The payload's fields in their order in the file (docs/state-format.md). Io writes,
// reads or checks them; a field given a range holds only values inside it.
template <typename Io, typename M>
void VisitPayload(Io& io, M& m) {
  io.Field(m.A);
  io.Field(m.X);
  io.Field(m.Y);
  io.Field(m.SP);
  io.Field(m.P);
  io.Field(m.Opcode);
  io.Field(m.ZpPtr);
  io.Field(m.DrawPlane, 0, 1);
  io.Field(m.PC);
  io.Field(m.EffAddr);
  io.Field(m.PtrAddr);
  io.Field(m.AddrMask);
  io.Field(m.CycleCount, 0, kIrqInterval - 1);  // a step that reaches the interval starts it over
  io.Field(m.InstrCount);
  io.Generator(m.Rng);
  io.Field(m.EmuRunning, 0, 1);
  io.Field(m.StopRequested, 0, 1);
  io.Field(m.WholeFrameDue, 0, 1);
  io.Field(m.KeyCtrl, 0, 1);
  io.Field(m.KeyLeft, 0, 1);
  io.Field(m.KeyUp, 0, 1);
  io.Field(m.KeyRight, 0, 1);
  io.Field(m.KeyDown, 0, 1);
  io.Field(m.Key1, 0, 1);
  io.Field(m.Key3, 0, 1);
  io.Field(m.KeysHeld, 0, kHeldBits);
  io.Field(m.PlayfieldBase, 0, kLastBase);
  io.Field(m.ObjPictureBase, 0, kLastBase);
  io.Field(m.ObjXBase, 0, kLastBase);
  io.Field(m.ObjYBase, 0, kLastBase);
  // A negative count could run CycleCount down until it overflows.
  for (auto& cycles : m.OpcodeCycles) io.Field(cycles, 0, std::numeric_limits<int16_t>::max());
  io.Bytes(m.Memory);
  io.Bytes(m.GfxRom);
  io.Pixels(m.FrameBuffer.cells);  // plane 0 row by row, then plane 1
}

static_assert(sizeof(bool) == 1);

struct Writer {
  uint8_t* at;
  template <typename T>
  void Field(const T& v, int64_t = 0, int64_t = 0) {
    PutLittle(at, v);
    at += sizeof(T);
  }
  void Generator(const Random& r) { Field(r.State()); }
  template <std::size_t N>
  void Bytes(const std::array<uint8_t, N>& a) {
    std::memcpy(at, a.data(), N);
    at += N;
  }
  template <std::size_t N>
  void Pixels(const std::array<uint8_t, N>& a) {
    Bytes(a);
  }
};

struct Reader {
  const uint8_t* at;
  template <typename T>
  void Field(T& v, int64_t = 0, int64_t = 0) {
    v = GetLittle<T>(at);
    at += sizeof(T);
  }
  void Generator(Random& r) {
    uint64_t state = 0;
    Field(state);
    r.Reseed(state);
  }
  template <std::size_t N>
  void Bytes(std::array<uint8_t, N>& a) {
    std::memcpy(a.data(), at, N);
    at += N;
  }
  template <std::size_t N>
  void Pixels(std::array<uint8_t, N>& a) {
    Bytes(a);
  }
};

// The fields alone: the arrays after them are the caller's to compare or copy.
struct FieldsWriter : Writer {
  template <std::size_t N>
  void Bytes(const std::array<uint8_t, N>&) {}
  template <std::size_t N>
  void Pixels(const std::array<uint8_t, N>&) {}
};

// Reads nothing into the machine it is given; that only names the fields' types.
struct Checker {
  const uint8_t* at;
  bool ok = true;
  template <typename T>
  void Field(const T&) {
    at += sizeof(T);
  }
  template <typename T>
  void Field(const T&, int64_t low, int64_t high) {
    // A flag's byte as it is: anything but 0 would read as true.
    const int64_t v = std::is_same_v<T, bool> ? at[0] : static_cast<int64_t>(GetLittle<T>(at));
    ok = ok && v >= low && v <= high;
    at += sizeof(T);
  }
  void Generator(const Random&) { at += sizeof(uint64_t); }
  template <std::size_t N>
  void Bytes(const std::array<uint8_t, N>&) {
    at += N;
  }
  // Palette indices, eight at a time.
  template <std::size_t N>
  void Pixels(const std::array<uint8_t, N>&) {
    constexpr uint64_t kHigh = ~(uint64_t{0x0101010101010101} * kLargestPixel);
    uint64_t above = 0;
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8) {
      uint64_t w;
      std::memcpy(&w, at + i, 8);
      above |= w & kHigh;
    }
    for (; i < N; ++i) above |= at[i] & kHigh;
    ok = ok && above == 0;
    at += N;
  }
};

constexpr std::string_view kEmpty = "it is empty";
constexpr std::string_view kNotAState = "it is not a Brimtock save state";
constexpr std::string_view kCutShort = "it is cut short";
constexpr std::string_view kDamaged = "it is damaged";
constexpr std::string_view kOtherRoms = "it was saved with other ROM images";

}  // namespace

void WriteStatePayload(const Machine& m, std::span<uint8_t, kStatePayloadSize> out) {
  Writer w{out.data()};
  VisitPayload(w, m);
}

void ApplyStatePayload(Machine& m, std::span<const uint8_t, kStatePayloadSize> payload) {
  Reader r{payload.data()};
  VisitPayload(r, m);
  ForgetDrawnFrame(m);  // the planes and memory are another frame's now
  m.PlaneWrites.MarkAll();
  m.MemoryWrites.MarkAll();
}

void WriteStateFields(const Machine& m, std::span<uint8_t, kStateFieldsSize> out) {
  FieldsWriter w{{out.data()}};
  VisitPayload(w, m);
  assert(w.at == out.data() + kStateFieldsSize);
}

std::vector<uint8_t> SaveState(const Machine& m) {
  using namespace state_file;
  if (m.CurrentBoard == Board::None) return {};
  std::vector<uint8_t> file(kStateFileSize);
  uint8_t* p = file.data();
  std::copy(kStateMagic.begin(), kStateMagic.end(), p + kMagic);
  PutLittle(p + kVersion, kStateFormat);
  p[kBoard] = static_cast<uint8_t>(m.CurrentBoard);
  p[kReserved] = 0;
  for (std::size_t i = 0; i < m.RomCrc.size(); ++i) PutLittle(p + kRomDigests + 4 * i, m.RomCrc[i]);
  PutLittle(p + kPayloadLength, static_cast<uint32_t>(kStatePayloadSize));
  WriteStatePayload(m, std::span<uint8_t, kStatePayloadSize>(p + kPayload, kStatePayloadSize));
  const std::size_t summed = kPayload + kStatePayloadSize;
  PutLittle(p + summed, Crc32(0, std::span(p, summed)));
  return file;
}

namespace {

// What the file is, then whether it is whole: every reason but those of the machine.
std::string CheckWhole(const Machine& m, std::span<const uint8_t> file) {
  using namespace state_file;
  if (file.empty()) return std::string(kEmpty);
  const std::size_t magic = std::min(file.size(), kStateMagic.size());
  if (!std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(magic),
                  kStateMagic.begin())) {
    return std::string(kNotAState);
  }
  const uint8_t* p = file.data();
  if (file.size() < kVersion + 2) return std::string(kCutShort);
  const auto version = GetLittle<uint16_t>(p + kVersion);
  if (version > kStateFormat) {
    return "it was saved by a newer version of Brimtock (format " + std::to_string(version) + ")";
  }
  if (version != kStateFormat) return std::string(kDamaged);
  if (file.size() < kPayload) return std::string(kCutShort);
  const auto board = static_cast<Board>(p[kBoard]);
  if ((board != Board::Dravella && board != Board::Quenmoor) || p[kReserved] != 0) {
    return std::string(kDamaged);
  }
  if (GetLittle<uint32_t>(p + kPayloadLength) != kStatePayloadSize) return std::string(kDamaged);
  const std::size_t summed = kPayload + kStatePayloadSize;
  if (file.size() < summed + 4) return std::string(kCutShort);
  if (file.size() > summed + 4) return std::string(kDamaged);
  if (GetLittle<uint32_t>(p + summed) != Crc32(0, file.first(summed))) {
    return std::string(kDamaged);
  }
  Checker check{p + kPayload};
  VisitPayload(check, m);
  if (!check.ok) return std::string(kDamaged);
  return {};
}

}  // namespace

// In the order that names the most telling reason: what the file is, then whether it is
// whole, then whether it fits the machine.
std::string CheckState(const Machine& m, std::span<const uint8_t> file) {
  using namespace state_file;
  if (std::string reason = CheckWhole(m, file); !reason.empty()) return reason;
  const uint8_t* p = file.data();
  const auto board = static_cast<Board>(p[kBoard]);
  if (board != m.CurrentBoard) {
    const std::string running = m.CurrentBoard == Board::None
                                    ? std::string("no game is running")
                                    : std::string(DisplayName(m.CurrentBoard)) + " is running";
    return "it is a " + std::string(DisplayName(board)) + " state and " + running;
  }
  for (std::size_t i = 0; i < m.RomCrc.size(); ++i) {
    if (GetLittle<uint32_t>(p + kRomDigests + 4 * i) != m.RomCrc[i]) return std::string(kOtherRoms);
  }
  return {};
}

bool IsStateOfAnotherBoard(const Machine& m, std::span<const uint8_t> file) {
  return CheckWhole(m, file).empty() &&
         static_cast<Board>(file[state_file::kBoard]) != m.CurrentBoard;
}

std::string LoadState(Machine& m, std::span<const uint8_t> file) {
  if (std::string reason = CheckState(m, file); !reason.empty()) return reason;
  // The board and the digests are the machine's already.
  ApplyStatePayload(m, std::span<const uint8_t, kStatePayloadSize>(
                           file.data() + state_file::kPayload, kStatePayloadSize));
  DecodeCharset(m);
  ShowLastFrame(m);
  return {};
}

}  // namespace brimtock
