// Cost of one frame: the renderer on a busy picture, and each board's whole frame
// (its instruction budget, one event pump per instruction, the render).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "cpu/cpu.h"
#include "machine.h"
#include "shell/commands.h"
#include "video/video.h"

namespace brimtock {
namespace {

struct BoardLayout {
  std::string_view game;
  int16_t addrMask;
  int16_t playfield, pictures, xs, ys;
  uint16_t programStart;
  uint16_t port;
};

constexpr BoardLayout kDravella{kDravellaName, 0x3FFF, 0x0400, 0x07C0,
                                0x07D0,        0x07E0, 0x2000, 0x0C03};
constexpr BoardLayout kQuenmoor{kQuenmoorName, 0x7FFF, 0x1000, 0x13C0,
                                0x13D0,        0x13E0, 0x4000, 0x2010};

// Random characters, a random playfield and 16 visible motion objects.
void BusyPicture(Machine& m, const BoardLayout& board) {
  std::mt19937 random(1234);
  m.SetCurrentGame(board.game);
  m.AddrMask = board.addrMask;
  m.PlayfieldBase = board.playfield, m.ObjPictureBase = board.pictures;
  m.ObjXBase = board.xs, m.ObjYBase = board.ys;
  for (auto& b : m.GfxRom) b = static_cast<uint8_t>(random());
  DecodeCharset(m);
  for (int i = 0; i < 960; ++i) m.Memory[board.playfield + i] = static_cast<uint8_t>(random());
  for (int j = 0; j < 16; ++j) {
    m.Memory[board.pictures + j] = static_cast<uint8_t>(random());
    m.Memory[board.xs + j] = static_cast<uint8_t>(random());
    m.Memory[board.ys + j] = static_cast<uint8_t>(random() % 248);
  }
  m.DrawPlane = 1;
}

// A game-like loop: bumps every byte of the first 256 playfield cells, reads the
// joystick port on the way, then moves object 0 one step and starts over.
//   SEI / again: LDX #0 / next: LDA pf,X / ADC #1 / STA pf,X / LDA port / INX / BNE next
//   INC x0 / JMP again
void LoadProgram(Machine& m, const BoardLayout& board) {
  const uint16_t s = board.programStart;
  const uint8_t pfLo = board.playfield & 0xFF, pfHi = board.playfield >> 8;
  const uint8_t code[] = {
      0x78,  // SEI
      0xA2,
      0x00,  // LDX #0
      0xBD,
      pfLo,
      pfHi,  // LDA playfield,X
      0x69,
      0x01,  // ADC #1
      0x9D,
      pfLo,
      pfHi,  // STA playfield,X
      0xAD,
      uint8_t(board.port & 0xFF),
      uint8_t(board.port >> 8),  // LDA port
      0xE8,                      // INX
      0xD0,
      0xF2,  // BNE next
      0xEE,
      uint8_t(board.xs & 0xFF),
      uint8_t(board.xs >> 8),  // INC object 0's H
      0x4C,
      uint8_t((s + 1) & 0xFF),
      uint8_t((s + 1) >> 8),  // JMP again
  };
  for (std::size_t i = 0; i < sizeof code; ++i) m.Memory[s + i] = code[i];
  const uint16_t vector = board.addrMask & 0xFFFC;
  m.Memory[vector] = s & 0xFF;
  m.Memory[vector + 1] = s >> 8;
  BuildOpcodeTable(m);
  ResetCpu(m);
  m.EmuRunning = 1;
}

void BM_RenderFrameBusy(benchmark::State& state) {
  Machine m;  // its own host draws nothing: the cost measured is the core's
  BusyPicture(m, kDravella);
  for (auto _ : state) {
    for (int j = 0; j < 16; ++j) ++m.Memory[kDravella.xs + j];              // every object moves
    for (int i = 0; i < 960; i += 30) ++m.Memory[kDravella.playfield + i];  // 32 tiles change
    RenderFrame(m);
  }
}
BENCHMARK(BM_RenderFrameBusy)->Unit(benchmark::kMicrosecond);

void BM_WholeFrame(benchmark::State& state, const BoardLayout& board, int budget) {
  Machine m;
  BusyPicture(m, board);
  LoadProgram(m, board);
  for (auto _ : state) {
    for (int i = 0; i < budget; ++i) {
      ExecuteOne(m);
      m.host->PumpEvents();
    }
    RenderFrame(m);
    ClearKeyLatches(m);
  }
  benchmark::DoNotOptimize(m.Memory[board.playfield]);
}
BENCHMARK_CAPTURE(BM_WholeFrame, Dravella, kDravella, 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeFrame, Quenmoor, kQuenmoor, 5000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brimtock
