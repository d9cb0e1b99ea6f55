// Measures the window running each game, with rewind off and on: processor time while
// paced at 60 frames per second, the intervals between presented frames, and frames per
// second at full speed. First, what pacing alone costs on the machine, with no window.
// Usage: window_figures <directory with both ROM sets>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "frontends/qt/arcade.h"
#include "machine.h"
#include "services/session.h"

namespace brimtock {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr auto kWarmUp = std::chrono::seconds(1);
constexpr auto kCpuSpan = std::chrono::seconds(10);
constexpr auto kFrameSpan = std::chrono::milliseconds(10'500);
constexpr auto kFullSpeedSpan = std::chrono::seconds(3);
constexpr int kPacedFrames = 600;

// Processor time of this process so far, all its threads, user plus system, to the
// nanosecond: the kernel's counts in whole ticks (/proc) would round 10 s of a paced window
// to a tenth of a percent of a core.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Processor time, in % of a core, of 5 s paced at 60 frames per second with nothing in a
// frame but its sleep and, where `bytes` is not 0, one write of that many bytes to another
// process that reads them (as the X server reads a frame's changed parts).
double PacedFloor(std::size_t bytes) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
  const pid_t reader = fork();
  if (reader < 0) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  if (reader == 0) {
    close(ends[0]);
    std::vector<char> sink(1 << 16);
    while (read(ends[1], sink.data(), sink.size()) > 0) {
    }
    _exit(0);
  }
  close(ends[1]);
  const std::vector<char> frame(bytes, 1);
  constexpr int kFrames = 300;
  constexpr auto kPeriod = std::chrono::nanoseconds(16'666'667);
  Clock::time_point due = Clock::now();
  const double start = CpuSeconds();
  for (int i = 0; i < kFrames; ++i) {
    due += kPeriod;
    std::this_thread::sleep_until(due);
    if (bytes != 0 && send(ends[0], frame.data(), frame.size(), MSG_NOSIGNAL) < 0) break;
  }
  const double used = CpuSeconds() - start;
  close(ends[0]);
  waitpid(reader, nullptr, 0);
  return 100.0 * used / (kFrames * std::chrono::duration<double>(kPeriod).count());
}

// The window, counting the frames it is handed and timing when each one is handed
// over; the repaint follows at the next pass over the event queue.
class MeasuredArcade : public Arcade {
 public:
  using Arcade::Arcade;
  void RefreshScreen(const Picture& picture) override {
    ++frames;
    if (recording) presented.push_back(Clock::now());
    Arcade::RefreshScreen(picture);
  }
  long frames = 0;
  std::vector<Clock::time_point> presented;
  bool recording = false;
};

struct Figures {
  double cpuPercent = 0;
  double meanMs = 0, deviationMs = 0, longestMs = 0;
  std::size_t intervals = 0;
  double fullSpeedFps = 0;
};

// Rewind is switched as the player switches it, through its menu item.
void SetRewind(MeasuredArcade& window, bool on) {
  auto* item = window.findChild<QAction*>("mnuRewind");
  if (!item) {
    std::fprintf(stderr, "window_figures: the window has no Rewind item\n");
    std::_Exit(1);
  }
  item->setChecked(on);
}

Figures Measure(MeasuredArcade& window, Board game, bool rewind) {
  SetRewind(window, rewind);
  Session& s = window.session();
  Figures figures;
  double cpuStart = 0;
  Clock::time_point wallStart;
  long framesStart = 0;
  Clock::time_point fullStart;

  // Every step runs from the event pump of the game's own loop.
  auto after = [&](Clock::duration delay, std::function<void()> step) {
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(delay),
                       Qt::PreciseTimer, &window, std::move(step));
  };
  after(kWarmUp, [&] {
    cpuStart = CpuSeconds();
    wallStart = Clock::now();
    window.presented.clear();
    window.recording = true;
  });
  after(kWarmUp + kCpuSpan, [&] {
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    figures.cpuPercent = 100.0 * (CpuSeconds() - cpuStart) / wall;
  });
  // 600 intervals take 10 s and a frame; the half second more leaves room for it.
  after(kWarmUp + kFrameSpan, [&] {
    window.recording = false;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < window.presented.size() && gaps.size() < kPacedFrames; ++i) {
      gaps.push_back(Ms(window.presented[i] - window.presented[i - 1]).count());
    }
    figures.intervals = gaps.size();
    if (!gaps.empty()) {
      figures.meanMs = std::accumulate(gaps.begin(), gaps.end(), 0.0) / gaps.size();
      double squares = 0;
      for (double g : gaps) squares += (g - figures.meanMs) * (g - figures.meanMs);
      figures.deviationMs = std::sqrt(squares / gaps.size());
      figures.longestMs = *std::max_element(gaps.begin(), gaps.end());
    }
    SetFullSpeed(s, true);
    framesStart = window.frames;
    fullStart = Clock::now();
  });
  after(kWarmUp + kFrameSpan + kFullSpeedSpan, [&] {
    const double wall = std::chrono::duration<double>(Clock::now() - fullStart).count();
    figures.fullSpeedFps = static_cast<double>(window.frames - framesStart) / wall;
    SetFullSpeed(s, false);
    RequestStop(s.m);  // the loop ends at its frame boundary and StartGame returns
  });
  StartGame(s, game);
  return figures;
}

}  // namespace
}  // namespace brimtock

int main(int argc, char** argv) {
  const auto usage = [&] {
    std::fprintf(stderr, "usage: %s <directory with both ROM sets>\n", argv[0]);
    return 2;
  };
  if (argc < 2) return usage();
  // Before the toolkit starts any thread: the floor forks its reader.
  const double sleepOnly = brimtock::PacedFloor(0);
  const double sleepAndWrite = brimtock::PacedFloor(14'000);
  brimtock::Arcade::ConfigureToolkit();
  QApplication app(argc, argv);
  if (argc != 2) return usage();  // after the toolkit has taken its own options
  auto machine = std::make_unique<brimtock::Machine>();
  brimtock::MeasuredArcade window(*machine, argv[1]);
  window.show();
  QApplication::processEvents();

  const struct {
    const char* name;
    brimtock::Board game;
  } boards[] = {{"Dravella", brimtock::Board::Dravella}, {"Quenmoor", brimtock::Board::Quenmoor}};
  std::printf(
      "pacing alone, no window: %.2f %% of a core; with a write of 14 KB a frame to "
      "another process: %.2f %%\n",
      sleepOnly, sleepAndWrite);
  std::printf("%-9s %-6s %10s %28s %14s\n", "board", "rewind", "paced CPU", "frame interval ms",
              "full speed");
  std::printf("%-9s %-6s %10s %9s %9s %9s %14s\n", "", "", "% of core", "mean", "std dev",
              "longest", "frames/s");
  for (const auto& board : boards) {
    for (const bool rewind : {false, true}) {
      const brimtock::Figures f = brimtock::Measure(window, board.game, rewind);
      std::printf("%-9s %-6s %10.2f %9.3f %9.3f %9.3f %14.0f   (%zu intervals)\n", board.name,
                  rewind ? "on" : "off", f.cpuPercent, f.meanMs, f.deviationMs, f.longestMs,
                  f.fullSpeedFps, f.intervals);
      std::fflush(stdout);
    }
  }
  std::_Exit(0);
}
