// What the debugger costs a frame, over the game-like program of the frame benchmark
// (asm/frame.s): the plain RunFrame that a frontend runs while nothing is to be checked,
// the debugger's own run loop with no breakpoint and with one that is never hit, and
// the traced frame writing its lines to a sink that keeps only their length.

#include "debug/debugger.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "asm/program.h"
#include "debug/trace.h"
#include "machine.h"
#include "services/frame.h"

namespace brimtock {
namespace {

const char* ProgramOf(Board game) {
  return game == Board::Dravella ? BRIMTOCK_DRAVELLA_PROGRAM : BRIMTOCK_QUENMOOR_PROGRAM;
}

std::unique_ptr<Machine> Started(benchmark::State& state, Board game) {
  auto m = std::make_unique<Machine>();
  if (const std::string problem = bench::StartProgram(*m, game, ProgramOf(game));
      !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return nullptr;
  }
  return m;
}

void BM_PlainFrame(benchmark::State& state, Board game) {
  auto m = Started(state, game);
  if (!m) return;
  for (auto _ : state) benchmark::DoNotOptimize(RunFrame(*m));
}
BENCHMARK_CAPTURE(BM_PlainFrame, Dravella, Board::Dravella)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainFrame, Quenmoor, Board::Quenmoor)->Unit(benchmark::kMicrosecond);

// breakpoints: 0 or 1 (at an address the program never reaches).
void BM_DebuggerFrame(benchmark::State& state, Board game) {
  auto m = Started(state, game);
  if (!m) return;
  Debugger debugger;
  if (state.range(0) > 0) debugger.ToggleBreakpoint(0x10000);
  for (auto _ : state) {
    if (debugger.RunFrame(*m).reason != DebugStop::Reason::Done) {
      state.SkipWithError("the frame stopped");
      break;
    }
  }
}
BENCHMARK_CAPTURE(BM_DebuggerFrame, Dravella, Board::Dravella)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DebuggerFrame, Quenmoor, Board::Quenmoor)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_TracedFrame(benchmark::State& state, Board game) {
  auto m = Started(state, game);
  if (!m) return;
  std::size_t written = 0;
  const TraceSink sink = [&](std::string_view line) { written += line.size(); };
  for (auto _ : state) benchmark::DoNotOptimize(RunFrameTraced(*m, sink));
  state.SetBytesProcessed(static_cast<int64_t>(written));
}
BENCHMARK_CAPTURE(BM_TracedFrame, Dravella, Board::Dravella)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TracedFrame, Quenmoor, Board::Quenmoor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brimtock
