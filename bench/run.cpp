// brimtock-run on the demo sets: whole runs as the program makes them (the set found and
// loaded, the frames run unpaced, one press in the middle), counted in frames a second,
// to hold against the window's frames a second at full speed (scripts/window-figures).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/run/headless_run.h"
#include "frontends/run/run_options.h"
#include "services/posix_file_system.h"

namespace brimtock {
namespace {

constexpr int kFrames = 3000;

void RunDemo(benchmark::State& state, const char* game) {
  const std::string frames = std::to_string(kFrames);
  const std::vector<std::string_view> words = {
      "brimtock-run", game,   "--rompath", BRIMTOCK_DEMO_DIR,
      "--frames",     frames, "--press",   "1500:right:200"};
  const ParsedRunLine line = ParseRunLine(words);
  if (line.exit) {
    state.SkipWithError(line.err.c_str());
    return;
  }
  PosixFileSystem files;
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    if (RunHeadless(line.options, files, "/nonexistent", sink, sink) != 0) {
      state.SkipWithError("the demo run failed");
      break;
    }
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(RunDemo, dravella, "dravella")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunDemo, quenmoor, "quenmoor")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brimtock
