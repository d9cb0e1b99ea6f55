// Stress and soak, run by `make soak`: thousands of nested game starts unwound by one
// Escape, then a long run of each demo game at full speed. Resident memory comes from
// /proc/self/status and is reported before and after; the program fails when the
// loops unwind out of order, when loop records pile up, or when memory grows.
//
// brimtock_soak [--nested N] [--frames N] [--roms DIR]
//   --nested  nested starts (default 10000)
//   --frames  frames of each demo (default 1000000)
//   --roms    directory of the demo ROM sets (default: the build's demo folder)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boards/controls.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "machine.h"
#include "services/host.h"
#include "services/posix_file_system.h"
#include "services/session.h"

namespace brimtock {
namespace {

// Resident set size in kB, or -1 where /proc is not there.
long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A host that costs next to nothing per pump and keeps nothing per frame: the soak
// measures the emulator, not its test host. Files come from the real file system.
class SoakHost : public Host {
 public:
  explicit SoakHost(std::filesystem::path roms) : roms_(std::move(roms)) {}

  std::function<void()> onPump;   // after every instruction
  std::function<void()> onFrame;  // after every frame shown
  int64_t pumps = 0;
  int64_t frames = 0;
  int64_t marksOutside = 0;  // change marks reaching outside the picture

  void PumpEvents() override {
    ++pumps;
    if (onPump) onPump();
  }
  void RefreshScreen(const Picture& picture) override {
    for (const Picture::Span& span : picture.changed) {
      if (!span.Empty() && (span.left < 0 || span.right >= Picture::kSize)) ++marksOutside;
    }
    ++frames;
    if (onFrame) onFrame();
  }
  void ShowMessage(const std::string& text, const std::string&, MessageIcon) override {
    std::fprintf(stderr, "soak: unexpected message: %s\n", text.c_str());
    std::exit(1);
  }
  [[noreturn]] void EndProgram() override {
    std::fprintf(stderr, "soak: the program ended\n");
    std::exit(1);
  }
  std::filesystem::path ExecutableDirectory() override { return roms_; }

 private:
  std::filesystem::path roms_;
};

int failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "soak: FAILED: %s\n", what);
    ++failures;
  }
}

// Memory may settle by a few pages; a leak per start or per frame shows as far more.
constexpr long kRssSlackKb = 1024;

// Starts `count` games, the first from no loop and each further one from inside the
// loop of the one before, alternating the boards; then Escape. Each loop has run `kBefore`
// instructions of its first frame when the next one starts, so while unwinding the innermost loop
// must finish first with its budget less kBefore, then each outer one in turn.
void NestedStarts(const std::filesystem::path& roms, int count) {
  constexpr int kBefore = 7;
  auto m = std::make_unique<Machine>();
  SoakHost host(roms);
  PosixFileSystem files;
  Session s(*m, host, files);
  SetFullSpeed(s, true);

  std::vector<int32_t> budgets;  // of each loop, outermost first
  std::vector<int32_t> frameEnds;
  budgets.reserve(count);
  frameEnds.reserve(count);
  const long rssBefore = ResidentKilobytes();
  long rssDeep = 0;
  std::size_t deepest = 0;
  int32_t escapedAt = 0;
  int64_t sinceStart = 0;

  host.onPump = [&] {
    if (++sinceStart < kBefore) return;
    if (static_cast<int>(budgets.size()) < count) {
      sinceStart = 0;
      const bool dravella = budgets.size() % 2 == 0;
      budgets.push_back(dravella ? kDravella.instructionsPerFrame : kQuenmoor.instructionsPerFrame);
      StartGame(s, dravella ? Board::Dravella : Board::Quenmoor);
    } else if (!m->StopRequested) {
      deepest = s.Loops.size();
      rssDeep = ResidentKilobytes();
      escapedAt = m->InstrCount;
      RequestStop(*m);  // Escape
    }
  };
  host.onFrame = [&] { frameEnds.push_back(m->InstrCount); };

  // The first start is the outermost loop; it returns when every loop has ended.
  const auto t0 = std::chrono::steady_clock::now();
  budgets.push_back(kDravella.instructionsPerFrame);
  StartGame(s, Board::Dravella);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long rssAfter = ResidentKilobytes();

  Expect(deepest == static_cast<std::size_t>(count), "every start nested one level deeper");
  Expect(s.Loops.empty(), "no loop left after the unwinding");
  Expect(frameEnds.size() == budgets.size(), "each loop rendered one frame while unwinding");
  // Frame k of the unwinding belongs to loop n - 1 - k and ran the rest of its budget.
  bool inOrder = frameEnds.size() == budgets.size();
  for (std::size_t k = 0; inOrder && k < frameEnds.size(); ++k) {
    const int32_t ran = frameEnds[k] - (k == 0 ? escapedAt : frameEnds[k - 1]);
    inOrder = ran == budgets[budgets.size() - 1 - k] - kBefore;
  }
  Expect(inOrder, "the loops unwound innermost first, each finishing its own frame");
  Expect(rssAfter - rssBefore < kRssSlackKb, "memory flat across the nested starts");
  std::printf("nested starts: %d deep, unwound in order: %s, %.1f s\n", count,
              inOrder ? "yes" : "no", seconds);
  std::printf("  VmRSS %ld kB before, %ld kB at the deepest, %ld kB after\n", rssBefore, rssDeep,
              rssAfter);
}

struct Demo {
  const char* name;
  Board game;
  Control start;  // starts a game from the title
  Control fire;
};

// One long game: the player starts, moves to and fro and fires, and starts again
// whenever the game has gone back to its title.
void LongRun(const std::filesystem::path& roms, const Demo& demo, int64_t frames) {
  auto m = std::make_unique<Machine>();
  SoakHost host(roms);
  PosixFileSystem files;
  Session s(*m, host, files);
  SetFullSpeed(s, true);

  constexpr int64_t kWarmUp = 1000;  // frames before the first reading counts
  long rssStart = 0, rssWarm = 0;
  std::size_t capacity = 0;
  std::size_t mostLoops = 0;
  bool loopsFlat = true;
  auto t0 = std::chrono::steady_clock::now();

  host.onFrame = [&] {
    const int64_t f = host.frames;
    loopsFlat &= s.Loops.size() == 1 && s.Loops.capacity() == capacity;
    mostLoops = std::max(mostLoops, s.Loops.size());
    if (f == 1) {
      rssStart = ResidentKilobytes();
      t0 = std::chrono::steady_clock::now();
    }
    if (f == kWarmUp) rssWarm = ResidentKilobytes();
    if (f == frames) {
      RequestStop(*m);  // Escape
      return;
    }
    const int64_t phase = f % 600;
    if (phase == 10) SetControl(*m, demo.start, true);
    if (phase == 12) SetControl(*m, demo.start, false);
    if (phase == 100) SetControl(*m, Control::Left, true);
    if (phase == 250) SetControl(*m, Control::Left, false);
    if (phase == 260) SetControl(*m, Control::Right, true);
    if (phase == 400) SetControl(*m, Control::Right, false);
    if (phase % 16 == 0) SetControl(*m, demo.fire, true);
    if (phase % 16 == 2) SetControl(*m, demo.fire, false);
  };
  host.onPump = [&] {
    // The capacity the loop settled on with its first record.
    if (capacity == 0) capacity = s.Loops.capacity();
  };

  StartGame(s, demo.game);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long rssEnd = ResidentKilobytes();

  Expect(host.frames == frames, "every frame ran");
  Expect(loopsFlat, "one loop record the whole run, its storage unchanged");
  Expect(host.marksOutside == 0, "every change mark inside the picture");
  Expect(frames < kWarmUp || rssEnd - rssWarm < kRssSlackKb, "memory flat over the run");
  std::printf("%s: %lld frames at full speed in %.1f s (%.1f us a frame)\n", demo.name,
              static_cast<long long>(frames), seconds, seconds * 1e6 / static_cast<double>(frames));
  std::printf(
      "  VmRSS %ld kB at the first frame, %ld kB at frame %lld, %ld kB at the end;"
      " at most %zu loop record(s)\n",
      rssStart, rssWarm, static_cast<long long>(kWarmUp), rssEnd, mostLoops);
}

int Main(int argc, char** argv) {
  int nested = 10000;
  int64_t frames = 1000000;
  std::filesystem::path roms = BRIMTOCK_DEMO_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--nested") {
      nested = std::atoi(argv[i + 1]);
    } else if (flag == "--frames") {
      frames = std::atoll(argv[i + 1]);
    } else if (flag == "--roms") {
      roms = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: brimtock_soak [--nested N] [--frames N] [--roms DIR]\n");
      return 2;
    }
  }
  for (const char* name : {"136001.307", "136013.104"}) {
    if (!std::filesystem::is_regular_file(roms / name)) {
      std::fprintf(stderr, "soak: no demo ROM set in %s (build the demo first)\n",
                   roms.string().c_str());
      return 2;
    }
  }

  NestedStarts(roms, nested);
  const Demo demos[] = {
      {"Dravella", Board::Dravella, Control::One, Control::Ctrl},
      {"Quenmoor", Board::Quenmoor, Control::Down, Control::Up},
  };
  for (const Demo& demo : demos) LongRun(roms, demo, frames);
  std::printf("%s\n", failures == 0 ? "soak: all checks passed" : "soak: FAILED");
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace brimtock

int main(int argc, char** argv) { return brimtock::Main(argc, argv); }
