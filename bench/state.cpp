// Save states and the rewind history on the demo games: a state saved and loaded, the
// cost of a push at each frame and of a step back, and how much ten seconds of play
// leave in the history (counters: bytes in all, bytes per second of play).

#include "services/state.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boards/controls.h"
#include "machine.h"
#include "services/frame.h"
#include "services/recording.h"
#include "services/rewind.h"

namespace brimtock {
namespace {

constexpr uint64_t kSeed = 0xBE4C;
constexpr int kFramesPerSecond = 60;
constexpr int kTenSeconds = 10 * kFramesPerSecond;

// The game's demo set started and its run begun; empty, or what went wrong.
std::string StartDemo(Machine& m, Board game) {
  MemoryRomSource source;
  for (const RomImage& rom : DescriptionOf(game).roms) {
    std::ifstream in(std::filesystem::path(BRIMTOCK_DEMO_DIR) / rom.name, std::ios::binary);
    if (!in) return "no demo image " + std::string(rom.name);
    source.Add(rom.name, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  }
  const RomSet roms = LoadGame(game, source);
  if (!roms.ok()) return "the demo set did not load";
  StartBoard(m, game, roms, kSeed);
  MemoryRomSource noSaves;
  if (!BeginRun(m, noSaves, kSeed)) return "the run did not begin";
  return {};
}

// A player: starts the game, sweeps the ship from side to side and fires every 15 frames.
void Controls(Machine& m, Board game, int frame) {
  const bool dravella = game == Board::Dravella;
  if (frame == 20) SetControl(m, dravella ? Control::One : Control::Right, true);
  if (frame == 23) SetControl(m, dravella ? Control::One : Control::Right, false);
  if (frame < 40) return;
  const int sweep = (frame - 40) % 200;
  SetControl(m, Control::Left, sweep < 90);
  SetControl(m, Control::Right, sweep >= 100 && sweep < 190);
  SetControl(m, dravella ? Control::Ctrl : Control::Up, frame % 15 == 0);
}

// A game some way into play, and the frame it has reached.
struct Playing {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  Board game;
  int frame = 0;

  explicit Playing(Board g) : game(g) {}
  std::string Start(int frames) {
    if (std::string problem = StartDemo(*m, game); !problem.empty()) return problem;
    while (frame < frames) {
      if (!Frame()) return "a frame did not run";
    }
    return {};
  }
  bool Frame() {
    Controls(*m, game, frame++);
    return RunFrame(*m);
  }
};

void BM_SaveState(benchmark::State& state, Board game) {
  Playing p(game);
  if (const std::string problem = p.Start(300); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  for (auto _ : state) {
    std::vector<uint8_t> file = SaveState(*p.m);
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStateFileSize));
}
BENCHMARK_CAPTURE(BM_SaveState, Dravella, Board::Dravella)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SaveState, Quenmoor, Board::Quenmoor)->Unit(benchmark::kMicrosecond);

// The checks, the payload, the characters decoded and the picture put on the screen.
void BM_LoadState(benchmark::State& state, Board game) {
  Playing p(game);
  if (const std::string problem = p.Start(300); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const std::vector<uint8_t> file = SaveState(*p.m);
  p.Frame();
  for (auto _ : state) {
    const std::string reason = LoadState(*p.m, file);
    if (!reason.empty()) {
      state.SkipWithError(reason.c_str());
      break;
    }
    benchmark::DoNotOptimize(p.m->Screen.pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStateFileSize));
}
BENCHMARK_CAPTURE(BM_LoadState, Dravella, Board::Dravella)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadState, Quenmoor, Board::Quenmoor)->Unit(benchmark::kMicrosecond);

// One push after each frame of play; the frames themselves are not timed. The push alone is
// timed by the wall clock around it: pausing the benchmark's timers each time would cost
// more than the push.
void BM_RewindPush(benchmark::State& state, Board game) {
  Playing p(game);
  if (const std::string problem = p.Start(100); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  RewindHistory history;
  history.Push(*p.m);
  for (auto _ : state) {
    if (!p.Frame()) {
      state.SkipWithError("a frame did not run");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    history.Push(*p.m);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK_CAPTURE(BM_RewindPush, Dravella, Board::Dravella)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RewindPush, Quenmoor, Board::Quenmoor)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One step back out of a full history, refilled (untimed) when it runs dry.
void BM_RewindStepBack(benchmark::State& state, Board game) {
  Playing p(game);
  if (const std::string problem = p.Start(100); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  RewindHistory history;
  for (auto _ : state) {
    if (history.Depth() == 0) {
      state.PauseTiming();
      for (int i = 0; i <= kTenSeconds; ++i) {
        p.Frame();
        history.Push(*p.m);
      }
      state.ResumeTiming();
    }
    history.StepBack(*p.m);
  }
}
BENCHMARK_CAPTURE(BM_RewindStepBack, Dravella, Board::Dravella)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RewindStepBack, Quenmoor, Board::Quenmoor)->Unit(benchmark::kMicrosecond);

// Ten seconds of play from the start of a game, a push after every frame: the time is the frames'
// and the pushes', the counters what the history holds at the end. Without pushes
// (BM_TenSecondsNoRewind), the same frames alone: full speed with rewind off.
void TenSeconds(benchmark::State& state, Board game, bool rewind) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    Playing p(game);
    if (const std::string problem = p.Start(60); !problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
    RewindHistory history(kTenSeconds);
    for (int i = 0; i <= kTenSeconds; ++i) {
      if (!p.Frame()) {
        state.SkipWithError("a frame did not run");
        return;
      }
      if (rewind) history.Push(*p.m);
    }
    bytes = history.Bytes();
  }
  if (!rewind) return;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_second"] = static_cast<double>(bytes) / 10;
}
void BM_RewindTenSeconds(benchmark::State& state, Board game) { TenSeconds(state, game, true); }
void BM_TenSecondsNoRewind(benchmark::State& state, Board game) { TenSeconds(state, game, false); }
BENCHMARK_CAPTURE(BM_RewindTenSeconds, Dravella, Board::Dravella)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RewindTenSeconds, Quenmoor, Board::Quenmoor)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TenSecondsNoRewind, Dravella, Board::Dravella)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TenSecondsNoRewind, Quenmoor, Board::Quenmoor)->Unit(benchmark::kMillisecond);

}  // namespace
// A recording of ten seconds of play, with the player's controls, played back headless
// as fast as it goes: frames per second of playback.
void BM_PlaybackFullSpeed(benchmark::State& state, Board game) {
  Machine probe;
  if (std::string problem = StartDemo(probe, game); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  Recording r;
  r.header.board = probe.CurrentBoard;
  r.header.romCrc = probe.RomCrc;
  r.header.seed = kSeed;
  r.frames = kTenSeconds;
  // The controls Controls() sets, as the recorded changes at each boundary.
  Machine recorder;
  StartDemo(recorder, game);
  for (int frame = 0; frame < kTenSeconds; ++frame) {
    const uint8_t before = recorder.KeysHeld;
    Controls(recorder, game, frame);
    for (const ControlLatch& l : kControlLatches) {
      const bool was = before & l.heldBit, now = recorder.KeysHeld & l.heldBit;
      if (was != now)
        r.events.push_back(
            {static_cast<uint32_t>(frame), RecordedEvent::Control, l.control, now, 0});
    }
    RunFrame(recorder);
  }
  MemoryRomSource roms;
  for (const RomImage& rom : DescriptionOf(game).roms) {
    std::ifstream in(std::filesystem::path(BRIMTOCK_DEMO_DIR) / rom.name, std::ios::binary);
    roms.Add(rom.name, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  }
  auto m = std::make_unique<Machine>();
  int64_t frames = 0;
  for (auto _ : state) {
    const std::string problem = PlayBack(*m, r, roms, [&](const Machine&, uint32_t) { ++frames; });
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_PlaybackFullSpeed, Dravella, Board::Dravella)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlaybackFullSpeed, Quenmoor, Board::Quenmoor)->Unit(benchmark::kMillisecond);

}  // namespace brimtock
