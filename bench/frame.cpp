// Cost of one frame: the renderer on a busy picture, and each board's whole frame
// through RunFrame (its instruction budget over a game-like program, asm/frame.s,
// then the render).

#include "services/frame.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "asm/program.h"
#include "machine.h"
#include "video/video.h"

namespace brimtock {
namespace {

constexpr int kPlayfieldCells = 960;
constexpr int kObjects = 16;

const char* ProgramOf(Board game) {
  return game == Board::Dravella ? BRIMTOCK_DRAVELLA_PROGRAM : BRIMTOCK_QUENMOOR_PROGRAM;
}

// The game's program running over random characters, a random playfield and 16
// visible motion objects. Returns what went wrong, or an empty text.
std::string StartBusy(Machine& m, Board game) {
  std::mt19937 random(1234);
  std::array<uint8_t, std::tuple_size_v<decltype(Machine::GfxRom)>> gfx;
  for (auto& b : gfx) b = static_cast<uint8_t>(random());
  if (std::string problem = bench::StartProgram(m, game, ProgramOf(game), gfx); !problem.empty())
    return problem;
  const BoardDescription& board = DescriptionOf(game);
  for (int i = 0; i < kPlayfieldCells; ++i)
    m.Memory[board.playfieldBase + i] = static_cast<uint8_t>(random());
  for (int j = 0; j < kObjects; ++j) {
    m.Memory[board.objPictureBase + j] = static_cast<uint8_t>(random());
    m.Memory[board.objXBase + j] = static_cast<uint8_t>(random());
    m.Memory[board.objYBase + j] = static_cast<uint8_t>(random() % 248);
  }
  return {};
}

void BM_RenderFrameBusy(benchmark::State& state) {
  auto m = std::make_unique<Machine>();
  if (const std::string problem = StartBusy(*m, Board::Dravella); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const BoardDescription& board = kDravella;
  for (auto _ : state) {
    for (int j = 0; j < kObjects; ++j) ++m->Memory[board.objXBase + j];  // every object moves
    for (int i = 0; i < kPlayfieldCells; i += 30)
      ++m->Memory[board.playfieldBase + i];  // 32 tiles change
    RenderFrame(*m);
  }
}
BENCHMARK(BM_RenderFrameBusy)->Unit(benchmark::kMicrosecond);

// A frame as most frames of a game are: a few tiles change and two objects move.
void BM_RenderFrameFewChanges(benchmark::State& state) {
  auto m = std::make_unique<Machine>();
  if (const std::string problem = StartBusy(*m, Board::Dravella); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const BoardDescription& board = kDravella;
  int n = 0;
  for (auto _ : state) {
    ++m->Memory[board.objXBase + n % kObjects];
    ++m->Memory[board.objYBase + (n + 7) % kObjects];
    for (int k = 0; k < 3; ++k)
      ++m->Memory[board.playfieldBase + (n * 37 + k * 311) % kPlayfieldCells];
    ++n;
    RenderFrame(*m);
  }
}
BENCHMARK(BM_RenderFrameFewChanges)->Unit(benchmark::kMicrosecond);

void BM_WholeFrame(benchmark::State& state, Board game) {
  auto m = std::make_unique<Machine>();
  if (const std::string problem = StartBusy(*m, game); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  for (auto _ : state) {
    if (!RunFrame(*m)) {
      state.SkipWithError("RunFrame ran no frame");
      break;
    }
  }
  benchmark::DoNotOptimize(m->Memory[DescriptionOf(game).playfieldBase]);
}
BENCHMARK_CAPTURE(BM_WholeFrame, Dravella, Board::Dravella)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeFrame, Quenmoor, Board::Quenmoor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brimtock
