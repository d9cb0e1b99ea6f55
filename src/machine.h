#pragma once
// The whole emulated system in one object: processor, address space, board
// settings, video state and controls. Every routine of the core works on a Machine;
// a test builds a fresh one. Nothing here knows of a frontend.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brimtock {

// Which board the bus routes to. Cached from CurrentGame by SetCurrentGame so the
// hot path compares a byte, with exactly the outcome of comparing the text.
enum class Board : uint8_t { None, Dravella, Quenmoor };

inline constexpr std::string_view kDravellaName = "dravella";
inline constexpr std::string_view kQuenmoorName = "quenmoor";

// Status bits of P.
inline constexpr uint8_t FlagC = 0x01;
inline constexpr uint8_t FlagZ = 0x02;
inline constexpr uint8_t FlagI = 0x04;
inline constexpr uint8_t FlagD = 0x08;
inline constexpr uint8_t FlagB = 0x10;
inline constexpr uint8_t Flag5 = 0x20;
inline constexpr uint8_t FlagV = 0x40;
inline constexpr uint8_t FlagN = 0x80;

// Uniform values in [0, 1) from a small, fast generator (splitmix64).
class Random {
 public:
  void Reseed(uint64_t value) { state_ = value; }
  uint64_t State() const { return state_; }  // Reseed(State()) continues the same draws
  double Next() { return static_cast<double>(NextBits()) * 0x1.0p-53; }
  // The integer part of Next() * n, computed exactly in integers for every n: the same
  // draw without a trip through floating point. The 85-bit product bits * n is taken
  // in two halves of bits, so nothing overflows.
  uint32_t Below(uint32_t n) { return Scale(NextBits(), n); }
  static uint32_t Scale(uint64_t bits, uint32_t n) {
    const uint64_t high = (bits >> 21) * n;              // below 2^64
    const uint64_t low = ((bits & 0x1FFFFF) * n) >> 21;  // below 2^32
    return static_cast<uint32_t>((high + low) >> 32);
  }

 private:
  // 53 uniform bits.
  uint64_t NextBits() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) >> 11;
  }

  uint64_t state_ = 0;
};

// Two planes of 257 x 257 palette indices, addressed (plane, x, y). Stored row by row.
struct FrameBufferPlanes {
  static constexpr int kSize = 257;
  std::array<uint8_t, 2 * kSize * kSize> cells{};

  uint8_t& operator()(int plane, int x, int y) { return cells[(plane * kSize + y) * kSize + x]; }
  uint8_t operator()(int plane, int x, int y) const {
    return cells[(plane * kSize + y) * kSize + x];
  }
};

// What the screen shows, as palette indices, and what changed since a frontend last
// took the picture: the columns of each row that were set, and whether the screen was
// erased whole first (a frontend whose surface is larger than the picture blacks out
// the rest too).
struct Picture {
  static constexpr int kSize = 257;
  struct Span {
    int16_t left = kSize, right = -1;  // columns left..right; none while left > right
    bool Empty() const { return left > right; }
  };
  std::array<uint8_t, kSize * kSize> pixels{};
  std::array<Span, kSize> changed{};
  bool erased = false;

  uint8_t operator()(int x, int y) const { return pixels[y * kSize + x]; }
  uint8_t* Row(int y) { return &pixels[y * kSize]; }
  const uint8_t* Row(int y) const { return &pixels[y * kSize]; }
  void Mark(int x, int y) {
    Span& s = changed[y];
    if (x < s.left) s.left = static_cast<int16_t>(x);
    if (x > s.right) s.right = static_cast<int16_t>(x);
  }
  void MarkAll() { changed.fill(Span{0, kSize - 1}); }
  // The frontend has shown every change.
  void Taken() {
    changed.fill(Span{});
    erased = false;
  }
};

// What both frame-buffer planes hold after a frame, so that the next frame redraws only
// the cells and objects that differ (video). Derived, never saved: whatever changes the
// planes or CharPixels other than a frame clears `valid`, and the next frame is drawn whole.
struct DrawnFrame {
  static constexpr int kCells = 30 * 32;
  static constexpr int kObjects = 16;
  bool valid = false;
  uint8_t tileRule = 0;
  std::array<uint8_t, kCells> cells{};                // the playfield bytes, as in Memory
  std::array<uint8_t, kObjects> picture{}, h{}, v{};  // each object's three table bytes
};

// Calls visit(k) for each set bit k, rising, of a set held as words (bit k % 64 of word
// k / 64), as the write marks below hold their rows and pages.
template <std::size_t N, class Visit>
void ForEachSetBit(const std::array<uint64_t, N>& words, Visit visit) {
  for (std::size_t word = 0; word < N; ++word) {
    for (uint64_t left = words[word]; left != 0; left &= left - 1)
      visit(64 * word + static_cast<std::size_t>(std::countr_zero(left)));
  }
}

// The frame buffer's pixels written since the rewind history last took the marks, so that
// its snapshot of a frame compares only those: for each row of each plane (plane 0's rows,
// then plane 1's), bit k for the pixels 8k to 8k + 7, bit 32 for the last pixel; and which
// rows were marked in either plane (bit y % 64 of word y / 64), so that the snapshot visits
// those alone. Every writer of the planes marks what it writes; a new machine has every
// pixel marked.
struct PlaneWriteMarks {
  static constexpr int kSize = FrameBufferPlanes::kSize;
  static constexpr int kRows = 2 * kSize;
  static constexpr uint64_t kWholeRow = (uint64_t{1} << 33) - 1;
  using RowSet = std::array<uint64_t, (kSize + 63) / 64>;
  std::array<uint64_t, kRows> rows = All();
  RowSet marked = AllRows();

  static constexpr std::array<uint64_t, kRows> All() {
    std::array<uint64_t, kRows> all{};
    all.fill(kWholeRow);
    return all;
  }
  static constexpr RowSet AllRows() {
    RowSet all{};
    for (int y = 0; y < kSize; ++y) all[y / 64] |= uint64_t{1} << (y % 64);
    return all;
  }
  void Mark(int plane, int y, uint64_t blocks) {
    const unsigned at = static_cast<unsigned>(plane * kSize + y) % kRows;
    rows[at] |= blocks;
    const unsigned row = at % kSize;
    marked[row / 64] |= uint64_t{1} << (row % 64);
  }
  void MarkAll() {
    rows = All();
    marked = AllRows();
  }
  // Only the marked rows hold marks: only they are cleared.
  void Clear() {
    ForEachSetBit(marked, [this](std::size_t y) {
      rows[y] = 0;
      rows[kSize + y] = 0;
    });
    marked.fill(0);
  }
};

// The cells of Memory written since the rewind history last took the marks, so that its
// snapshot of a frame compares only those: a bit for each page of 64 cells (a cache line),
// page k from cell 64k (bit k % 64 of word k / 64), the last page reaching to cell 65536. Every
// writer of Memory marks what it writes; whatever writes Memory or GfxRom wholesale (a
// board start, a ROM image, a state) marks all, GfxRom included. A new machine has
// everything marked.
struct MemoryWriteMarks {
  static constexpr uint32_t kPageCells = 64;
  static constexpr uint32_t kPages = 65536 / kPageCells;
  std::array<uint64_t, kPages / 64> pages = All();
  bool gfxRom = true;  // GfxRom too may have changed

  static constexpr std::array<uint64_t, kPages / 64> All() {
    std::array<uint64_t, kPages / 64> all{};
    all.fill(~uint64_t{0});
    return all;
  }
  static constexpr uint32_t PageOf(uint32_t cell) {
    return cell / kPageCells - (cell >> 16);  // cell 65536 is in the last page
  }
  void Mark(uint32_t cell) {
    const uint32_t page = PageOf(cell);
    pages[page / 64] |= uint64_t{1} << (page % 64);
  }
  bool Marked(uint32_t cell) const {
    const uint32_t page = PageOf(cell);
    return (pages[page / 64] >> (page % 64)) & 1;
  }
  void MarkAll() {
    pages = All();
    gfxRom = true;
  }
  void Clear() {
    pages.fill(0);
    gfxRom = false;
  }
};

struct BusWatch;  // debug/observed_step.cpp

struct Machine {
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- Processor ---------------------------------------------------------
  std::array<uint8_t, 65537> Memory{};  // cells 0..65536
  // The registers start on a 32-byte boundary so that none shares its low address bits
  // with Memory[0x100A]: the Dravella random byte is stored there every 8th instruction,
  // and a processor's store/load check on those bits would stall the reads of P and PC.
  alignas(32) int16_t AddrMask = 0;
  uint8_t A = 0, X = 0, Y = 0, SP = 0, P = 0;
  int32_t PC = 0;
  uint8_t Opcode = 0;
  int32_t EffAddr = 0;
  uint16_t PtrAddr = 0;
  uint8_t ZpPtr = 0;
  int32_t CycleCount = 0;
  int32_t InstrCount = 0;
  std::array<int16_t, 256> OpcodeCycles{};
  Random Rng;

  // --- Game and controls -------------------------------------------------
  std::array<uint32_t, 6> RomCrc{};  // CRC-32 of each ROM image of the last board start
  std::string CurrentGame;  // "dravella", "quenmoor" or empty; write it through SetCurrentGame
  Board CurrentBoard = Board::None;
  int16_t EmuRunning = 0;
  uint8_t StopRequested = 0;

  // Key latches: 1 from a key-down until the end of the frame in which the key is up.
  uint8_t KeyCtrl = 0, KeyLeft = 0, KeyUp = 0, KeyRight = 0, KeyDown = 0, Key1 = 0, Key3 = 0;
  uint8_t KeysHeld = 0;  // one bit per latch whose control is down now (boards/controls.h)

  // --- Video -------------------------------------------------------------
  std::array<uint8_t, 4097> GfxRom{};
  std::array<uint8_t, 16385> CharPixels{};
  FrameBufferPlanes FrameBuffer;
  uint8_t DrawPlane = 0;
  int16_t PlayfieldBase = 0, ObjPictureBase = 0, ObjXBase = 0, ObjYBase = 0;
  Picture Screen;                 // what the frontend is to show
  bool WholeFrameDue = false;     // the next frame goes to Screen whole, changed or not
  DrawnFrame Drawn;               // what the planes hold, for the next frame's render
  PlaneWriteMarks PlaneWrites;    // derived, never saved
  MemoryWriteMarks MemoryWrites;  // derived, never saved

  // --- Debugging ---------------------------------------------------------
  // Where the bus of a debugger's observed step reports (debug/observed_step.h), set only
  // while that step runs; the plain step never reads it.
  BusWatch* Watch = nullptr;

  void SetCurrentGame(std::string_view name) {
    CurrentGame = name;
    CurrentBoard = name == kDravellaName   ? Board::Dravella
                   : name == kQuenmoorName ? Board::Quenmoor
                                           : Board::None;
  }
};

// Index into Memory for any 32-bit address: cells 0..65536 as they are, anything
// else by its low 16 bits, the address a real bus would see.
inline uint32_t Cell(int32_t address) {
  const auto a = static_cast<uint32_t>(address);
  return a <= 0x10000u ? a : (a & 0xFFFFu);
}

// 32-bit additions that wrap instead of overflowing.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace brimtock
