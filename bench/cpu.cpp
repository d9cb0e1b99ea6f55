// Emulated instructions per second: ExecuteOne over a small program with loads,
// stores, arithmetic, branches, a subroutine and the periodic interrupt, on each board.

#include "cpu/cpu.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "machine.h"

namespace brimtock {
namespace {

// The program at `base`, assembled by hand:
//        ldx #0
// loop:  lda $0200,x / clc / adc #3 / sta $0300,x / eor $10 / sta $10
//        jsr sub / inx / cpx #$40 / bne loop / inc $11 / jmp base / nop / nop
// sub:   ldy #4 / wait: dey / bne wait / asl $12 / lda ($20),y / and #$7F / rts
// irq:   rti
std::vector<uint8_t> Program(int32_t base) {
  const auto lo = [](int32_t a) { return static_cast<uint8_t>(a); };
  const auto hi = [](int32_t a) { return static_cast<uint8_t>(a >> 8); };
  const int32_t sub = base + 30;
  // clang-format off
  return {
      0xA2, 0x00,                     // ldx #0
      0xBD, 0x00, 0x02,               // loop: lda $0200,x
      0x18,                           // clc
      0x69, 0x03,                     // adc #3
      0x9D, 0x00, 0x03,               // sta $0300,x
      0x45, 0x10,                     // eor $10
      0x85, 0x10,                     // sta $10
      0x20, lo(sub), hi(sub),         // jsr sub
      0xE8,                           // inx
      0xE0, 0x40,                     // cpx #$40
      0xD0, 0xEB,                     // bne loop
      0xE6, 0x11,                     // inc $11
      0x4C, lo(base), hi(base),       // jmp base
      0xEA, 0xEA,                     // nop nop
      0xA0, 0x04,                     // sub: ldy #4
      0x88,                           // wait: dey
      0xD0, 0xFD,                     // bne wait
      0x06, 0x12,                     // asl $12
      0xB1, 0x20,                     // lda ($20),y
      0x29, 0x7F,                     // and #$7F
      0x60,                           // rts
      0x40,                           // irq: rti
  };
  // clang-format on
}

std::unique_ptr<Machine> Board(const char* game, int16_t mask, int32_t base) {
  auto m = std::make_unique<Machine>();
  m->SetCurrentGame(game);
  m->AddrMask = mask;
  const std::vector<uint8_t> program = Program(base);
  for (size_t i = 0; i < program.size(); ++i) m->Memory[base + i] = program[i];
  const int32_t irq = base + static_cast<int32_t>(program.size()) - 1;
  const int32_t vectors = mask & 0xFFFC;
  m->Memory[vectors] = static_cast<uint8_t>(base);
  m->Memory[vectors + 1] = static_cast<uint8_t>(base >> 8);
  m->Memory[vectors + 2] = static_cast<uint8_t>(irq);
  m->Memory[vectors + 3] = static_cast<uint8_t>(irq >> 8);
  m->Memory[0x20] = 0x00;  // the subroutine's pointer: $0200
  m->Memory[0x21] = 0x02;
  BuildOpcodeTable(*m);
  ResetCpu(*m);
  m->EmuRunning = 1;
  return m;
}

void RunBoard(benchmark::State& state, std::unique_ptr<Machine> m) {
  constexpr int kBatch = 1024;
  const int32_t start = m->PC;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) ExecuteOne(*m);
    benchmark::DoNotOptimize(m->A);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  // The program loops within its own few dozen bytes, interrupts included.
  if (m->PC < start || m->PC >= start + static_cast<int32_t>(Program(start).size()))
    state.SkipWithError("the program left its code");
}

void BM_ExecuteOneDravella(benchmark::State& state) {
  RunBoard(state, Board("dravella", 0x3FFF, 0x2000));
}

void BM_ExecuteOneQuenmoor(benchmark::State& state) {
  RunBoard(state, Board("quenmoor", 0x7FFF, 0x4000));
}

BENCHMARK(BM_ExecuteOneDravella);
BENCHMARK(BM_ExecuteOneQuenmoor);

}  // namespace
}  // namespace brimtock
