#pragma once
// The whole emulated system in one object: processor, address space, board
// settings, video state, controls and the run loop's bookkeeping. Every
// routine of the core works on a Machine; a test builds a fresh one.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host.h"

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
  double Next() { return static_cast<double>(NextBits()) * 0x1.0p-53; }
  // The integer part of Next() * n, computed exactly in integers: the same draw
  // without a trip through floating point.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((NextBits() * n) >> 53); }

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

// One suspended or running game loop: its budget of instructions per frame and
// what it still owes of the frame it is in.
struct LoopRecord {
  int32_t Budget = 0;
  int32_t Owed = 0;      // instructions still to run in the current frame
  bool InFrame = false;  // a frame has begun and has not been rendered yet
};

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

  // --- Shell -------------------------------------------------------------
  std::string CurrentGame;  // "dravella", "quenmoor" or empty; write it through SetCurrentGame
  Board CurrentBoard = Board::None;
  int16_t EmuRunning = 0;
  uint8_t StopRequested = 0;

  // Key latches: 1 from a key-down until the end of the frame in which the key is up.
  uint8_t KeyCtrl = 0, KeyLeft = 0, KeyUp = 0, KeyRight = 0, KeyDown = 0, Key1 = 0, Key3 = 0;
  uint8_t KeysHeld = 0;  // one bit per latch whose key is down now (see shell/keys.h)

  std::vector<LoopRecord> Loops;  // innermost last
  bool Driving = false;           // the loop driver is on the call stack
  bool FullSpeed = false;         // unpaced frames
  Host::Clock::time_point NextFrameDue{};

  // --- Video -------------------------------------------------------------
  std::array<uint8_t, 4097> GfxRom{};
  std::array<uint8_t, 16385> CharPixels{};
  FrameBufferPlanes FrameBuffer;
  uint8_t DrawPlane = 0;
  int16_t PlayfieldBase = 0, ObjPictureBase = 0, ObjXBase = 0, ObjYBase = 0;

  // --- Platform ----------------------------------------------------------
  Host* host = &idleHost_;

  void SetCurrentGame(std::string_view name) {
    CurrentGame = name;
    CurrentBoard = name == kDravellaName   ? Board::Dravella
                   : name == kQuenmoorName ? Board::Quenmoor
                                           : Board::None;
  }

 private:
  Host idleHost_;  // draws nothing, finds no files; replaced by the window or a test host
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
