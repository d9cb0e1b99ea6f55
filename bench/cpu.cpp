// Emulated instructions per second on each board's bus, over a small program with
// loads, stores, arithmetic, branches, a subroutine and the periodic interrupt
// (asm/cpu.s).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "asm/program.h"
#include "machine.h"
#include "services/frame.h"

namespace brimtock {
namespace {

// The program's pointer in zero page, and the table it points at.
constexpr int32_t kPointer = 0x20;
constexpr uint16_t kTable = 0x0200;

// A vector at the top of the board's address space: 0 reset, 1 interrupt.
int32_t Vector(const Machine& m, int which) {
  const int32_t at = (m.AddrMask & 0xFFFC) + 2 * which;
  return m.Memory[at] | (m.Memory[at + 1] << 8);
}

void RunBoard(benchmark::State& state, Board game, const char* path) {
  constexpr int32_t kBatch = 1024;
  auto m = std::make_unique<Machine>();
  if (const std::string problem = bench::StartProgram(*m, game, path); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  m->Memory[kPointer] = kTable & 0xFF;
  m->Memory[kPointer + 1] = kTable >> 8;
  const int32_t counted = m->InstrCount;
  for (auto _ : state) {
    RunInstructions(*m, kBatch);
    benchmark::DoNotOptimize(m->A);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  // Every instruction ran, within the program: from its first byte, the reset's
  // target, to its last, the interrupt handler's RTI.
  const auto ran = static_cast<uint32_t>(m->InstrCount) - static_cast<uint32_t>(counted);
  if (ran != static_cast<uint32_t>(state.iterations() * kBatch)) {
    state.SkipWithError("instructions were not run");
  } else if (m->PC < Vector(*m, 0) || m->PC > Vector(*m, 1)) {
    state.SkipWithError("the program left its code");
  }
}

void BM_ExecuteOneDravella(benchmark::State& state) {
  RunBoard(state, Board::Dravella, BRIMTOCK_DRAVELLA_PROGRAM);
}

void BM_ExecuteOneQuenmoor(benchmark::State& state) {
  RunBoard(state, Board::Quenmoor, BRIMTOCK_QUENMOOR_PROGRAM);
}

BENCHMARK(BM_ExecuteOneDravella);
BENCHMARK(BM_ExecuteOneQuenmoor);

}  // namespace
}  // namespace brimtock
