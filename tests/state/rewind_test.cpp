// The rewind history over the demo games: each step back gives exactly the state and the
// picture of the frame before, as far back as the history holds, and play goes on from
// there as it went the first time.

#include "services/rewind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "boards/bus.h"
#include "demo_play.h"
#include "services/state.h"
#include "video/video.h"

namespace brimtock {
namespace {

using testing::Play;
using testing::ScriptedControls;
using testing::StartDemo;

constexpr uint64_t kSeed = 0xBACC;

// A frame of the script, then its state and picture.
struct Kept {
  std::vector<uint8_t> state;
  std::array<uint8_t, Picture::kSize * Picture::kSize> screen;
};

Kept PlayAndPush(Machine& m, Board game, int frame, RewindHistory& history) {
  Play(m, game, frame, frame + 1);
  history.Push(m);
  return {SaveState(m), m.Screen.pixels};
}

void ExpectShows(const Machine& m, const Kept& k) {
  EXPECT_TRUE(SaveState(m) == k.state);
  EXPECT_TRUE(m.Screen.pixels == k.screen);
  for (int y = 0; y < Picture::kSize; ++y) {
    EXPECT_FALSE(m.Screen.changed[y].Empty()) << y;
    EXPECT_EQ(m.Screen.changed[y].right - m.Screen.changed[y].left, Picture::kSize - 1) << y;
  }
}

TEST(Rewind, StepsBackOneFrameAtATimeToTheOldest) {
  for (const Board game : {Board::Dravella, Board::Quenmoor}) {
    SCOPED_TRACE(DescriptionOf(game).name);
    auto m = StartDemo(game, kSeed);
    Play(*m, game, 0, 60);  // into the game
    RewindHistory history;
    std::vector<Kept> kept;
    for (int frame = 60; frame < 100; ++frame)
      kept.push_back(PlayAndPush(*m, game, frame, history));
    EXPECT_EQ(history.Depth(), 39);
    for (int k = 38; k >= 0; --k) {
      SCOPED_TRACE(k);
      m->Screen.Taken();
      ASSERT_TRUE(history.StepBack(*m));
      ExpectShows(*m, kept[k]);
    }
    EXPECT_EQ(history.Depth(), 0);
    EXPECT_FALSE(history.StepBack(*m));
    EXPECT_TRUE(SaveState(*m) == kept[0].state);
  }
}

TEST(Rewind, KeepsAsManyStepsAsItsCapacity) {
  auto m = StartDemo(Board::Dravella, kSeed);
  RewindHistory history(5);
  std::vector<Kept> kept;
  for (int frame = 0; frame < 12; ++frame)
    kept.push_back(PlayAndPush(*m, Board::Dravella, frame, history));
  EXPECT_EQ(history.Depth(), 5);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(history.StepBack(*m)) << i;
  ExpectShows(*m, kept[6]);
  const std::vector<uint8_t> oldest = SaveState(*m);
  EXPECT_FALSE(history.StepBack(*m));
  EXPECT_TRUE(SaveState(*m) == oldest);
}

// After steps back the same controls give the same frames again; a push on another path
// forgets the frames undone, and steps back along the new path and then the old one.
TEST(Rewind, GoesOnFromAStepBackAndForgetsTheFramesUndone) {
  const Board game = Board::Quenmoor;
  auto m = StartDemo(game, kSeed);
  RewindHistory history;
  std::vector<Kept> kept;  // kept[i] is frame 40 + i
  for (int frame = 40; frame < 61; ++frame) kept.push_back(PlayAndPush(*m, game, frame, history));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(history.StepBack(*m));
  ExpectShows(*m, kept[15]);
  for (int frame = 56; frame < 61; ++frame) {
    Play(*m, game, frame, frame + 1);
    EXPECT_TRUE(SaveState(*m) == kept[frame - 40].state) << frame;
    history.Push(*m);
  }
  EXPECT_EQ(history.Depth(), 20);

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(history.StepBack(*m));
  ExpectShows(*m, kept[17]);
  SetControl(*m, Control::Left, false);
  SetControl(*m, Control::Right, false);
  ASSERT_TRUE(RunFrame(*m));  // frame 58, without the script's controls
  EXPECT_FALSE(SaveState(*m) == kept[18].state);
  history.Push(*m);
  EXPECT_EQ(history.Depth(), 18);
  ASSERT_TRUE(history.StepBack(*m));
  ExpectShows(*m, kept[17]);
  ASSERT_TRUE(history.StepBack(*m));
  ExpectShows(*m, kept[16]);
}

// A step back puts back the board and the digests too: a new game started since the last
// push is left for the state before.
TEST(Rewind, StepBackPutsBackTheBoardOfItsStates) {
  auto m = StartDemo(Board::Dravella, kSeed);
  RewindHistory history;
  const auto characters = m->CharPixels;
  const Kept first = PlayAndPush(*m, Board::Dravella, 0, history);
  PlayAndPush(*m, Board::Dravella, 1, history);
  StartBoard(*m, Board::Quenmoor, testing::DemoRoms(Board::Quenmoor), kSeed);
  m->CharPixels.fill(0);  // the demos share their characters; other sets would not
  ASSERT_TRUE(history.StepBack(*m));
  EXPECT_EQ(m->CurrentBoard, Board::Dravella);
  EXPECT_EQ(m->RomCrc, RomDigests(testing::DemoRoms(Board::Dravella)));
  EXPECT_TRUE(m->CharPixels == characters);
  ExpectShows(*m, first);
  Play(*m, Board::Dravella, 1, 2);  // runs on the Dravella bus again
}

// A machine loaded from a state taken at that frame: what every step back must give.
std::unique_ptr<Machine> Loaded(Board game, const Kept& k) {
  auto m = StartDemo(game, kSeed);
  EXPECT_EQ(LoadState(*m, k.state), "");
  return m;
}

// The machine has gone on from the newest push in ways a push never saw: frames not pushed,
// the character set on the planes, memory, a register and GfxRom changed by hand (with its
// characters decoded). A step back of N puts back every field and the picture of the frame
// N pushes back, on both demos.
TEST(Rewind, StepBackPutsBackEveryFieldWhateverTheMachineDidSince) {
  struct Case {
    const char* name;
    void (*since)(Machine&, Board);
  };
  const Case cases[] = {
      {"nothing", [](Machine&, Board) {}},
      {"frames not pushed", [](Machine& m, Board game) { Play(m, game, 200, 230); }},
      {"the character set", [](Machine& m, Board) { ShowCharset(m); }},
      {"memory and a register",
       [](Machine& m, Board) {
         m.Memory[0x0010] ^= 0x5A;
         m.Memory[0x10000] ^= 0x01;
         m.A ^= 0xFF;
         m.Rng.Reseed(1);
       }},
      {"GfxRom",
       [](Machine& m, Board) {
         m.GfxRom[100] ^= 0xFF;
         DecodeCharset(m);
       }},
  };
  for (const Board game : {Board::Dravella, Board::Quenmoor}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(DescriptionOf(game).name) + ", " + c.name);
      auto m = StartDemo(game, kSeed);
      Play(*m, game, 0, 90);
      RewindHistory history;
      std::vector<Kept> kept;  // kept[i] is frame 90 + i
      for (int frame = 90; frame < 150; ++frame)
        kept.push_back(PlayAndPush(*m, game, frame, history));
      c.since(*m, game);
      for (const int back : {1, 7, 59}) {
        SCOPED_TRACE(back);
        while (history.Depth() > 59 - back) ASSERT_TRUE(history.StepBack(*m));
        const auto expected = Loaded(game, kept[59 - back]);
        testing::ExpectSameMachine(*m, *expected);
        ExpectShows(*m, kept[59 - back]);
      }
    }
  }
}

// Whatever changed the machine between two pushes, each step back gives the state saved at
// its push byte for byte (memory, registers, counters, generator, latches, both planes), on
// both boards and through a history that has dropped its oldest states: what frames drew,
// the character set drawn over one plane (the two planes then differ), an object drawn by
// hand, the last cell of memory and the last pixel of a row written by hand, an older state
// loaded, the board started again, and a ROM cell the program incremented (the increment
// changes the cell itself, past the board's write handler).
TEST(Rewind, EveryStepBackGivesTheStateOfItsPushWhateverChangedBetween) {
  using Older = const std::vector<uint8_t>&;
  struct Case {
    const char* name;
    void (*between)(Machine&, Older);
  };
  const Case cases[] = {
      {"frames alone", [](Machine&, Older) {}},
      {"the character set", [](Machine& m, Older) { ShowCharset(m); }},
      {"an object drawn",
       [](Machine& m, Older) {
         const auto planes = m.FrameBuffer.cells;
         for (int picture = 0; picture < 0x80 && m.FrameBuffer.cells == planes; ++picture)
           DrawObject(m, static_cast<uint8_t>(picture), 100, 60);
         EXPECT_FALSE(m.FrameBuffer.cells == planes);
       }},
      {"an older state loaded",
       [](Machine& m, Older older) { EXPECT_EQ(LoadState(m, older), ""); }},
      {"the board started again",
       [](Machine& m, Older) {
         const Board game = m.CurrentBoard;
         StartBoard(m, game, testing::DemoRoms(game), kSeed + 1);
         MemoryRomSource noSaves;
         ASSERT_TRUE(BeginRun(m, noSaves, kSeed + 1));
       }},
      {"the last cell of memory and of a row written",
       [](Machine& m, Older) {
         // Past the last whole word of their parts: the memory's last page is 65 cells, a
         // row of a plane 257 pixels.
         m.Memory.back() ^= 0x5A;
         m.MemoryWrites.Mark(65536);
         constexpr int kRow = FrameBufferPlanes::kSize;
         for (int plane = 0; plane < 2; ++plane) {
           m.FrameBuffer.cells[(plane * kRow + 100) * kRow + kRow - 1] ^= 3;
           m.PlaneWrites.Mark(plane, 100, uint64_t{1} << 32);
         }
       }},
      {"a ROM cell incremented",
       [](Machine& m, Older) {
         const int32_t pc = m.PC;
         const uint8_t incAbsolute[] = {0xEE, 0x00, 0x30};  // INC $3000
         std::copy(std::begin(incAbsolute), std::end(incAbsolute), &m.Memory[0x0300]);
         m.MemoryWrites.Mark(0x0300);  // written by hand, as a debugger would
         m.PC = 0x0300;
         ExecuteOne(m);
         m.PC = pc;
       }},
  };
  constexpr int kCapacity = 100;
  for (const Board game : {Board::Dravella, Board::Quenmoor}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(DescriptionOf(game).name) + ", " + c.name);
      auto m = StartDemo(game, kSeed);
      Play(*m, game, 0, 60);
      const std::vector<uint8_t> older = SaveState(*m);
      RewindHistory history(kCapacity);
      std::vector<std::vector<uint8_t>> kept;  // the state at each push
      for (int frame = 60; frame < 200; ++frame) {
        Play(*m, game, frame, frame + 1);
        if (frame % 25 == 0) c.between(*m, older);
        history.Push(*m);
        kept.push_back(SaveState(*m));
      }
      ASSERT_EQ(history.Depth(), kCapacity);
      for (int back = 1; back <= kCapacity; ++back) {
        ASSERT_TRUE(history.StepBack(*m));
        ASSERT_TRUE(SaveState(*m) == kept[kept.size() - 1 - back]) << back << " back";
      }
      EXPECT_FALSE(history.StepBack(*m));
      auto expected = StartDemo(game, kSeed);
      ASSERT_EQ(LoadState(*expected, kept[kept.size() - 1 - kCapacity]), "");
      testing::ExpectSameMachine(*m, *expected);
    }
  }
}

// A history given another machine than the one whose marks of written pixels it took
// compares that machine whole: marks another history cleared say nothing of this one.
TEST(Rewind, AnotherMachineOfTheSameGameIsComparedWhole) {
  const Board game = Board::Quenmoor;
  auto a = StartDemo(game, kSeed);
  auto b = StartDemo(game, kSeed);
  Play(*a, game, 0, 100);
  Play(*b, game, 0, 40);
  RewindHistory elsewhere;
  elsewhere.Push(*b);
  RewindHistory history;
  history.Push(*a);
  history.Push(*b);
  const std::vector<uint8_t> pushed = SaveState(*b);
  Play(*b, game, 40, 41);
  history.Push(*b);
  ASSERT_TRUE(history.StepBack(*b));
  EXPECT_TRUE(SaveState(*b) == pushed);
}

TEST(Rewind, AnotherGameBeginsANewHistory) {
  auto m = StartDemo(Board::Dravella, kSeed);
  RewindHistory history;
  for (int frame = 0; frame < 3; ++frame) PlayAndPush(*m, Board::Dravella, frame, history);
  EXPECT_EQ(history.Depth(), 2);
  auto q = StartDemo(Board::Quenmoor, kSeed);
  const Kept only = PlayAndPush(*q, Board::Quenmoor, 0, history);
  EXPECT_EQ(history.Depth(), 0);
  EXPECT_FALSE(history.StepBack(*q));
  EXPECT_TRUE(SaveState(*q) == only.state);
}

TEST(Rewind, HoldsNothingUntilAPushAndAfterClear) {
  RewindHistory history;
  EXPECT_EQ(history.Bytes(), 0u);
  auto m = StartDemo(Board::Dravella, kSeed);
  const std::vector<uint8_t> state = SaveState(*m);
  EXPECT_FALSE(history.StepBack(*m));
  EXPECT_TRUE(SaveState(*m) == state);
  for (int frame = 0; frame < 3; ++frame) PlayAndPush(*m, Board::Dravella, frame, history);
  EXPECT_GT(history.Bytes(), kStatePayloadSize);
  history.Clear();
  EXPECT_EQ(history.Bytes(), 0u);
  EXPECT_EQ(history.Depth(), 0);
  EXPECT_FALSE(history.StepBack(*m));
}

// The store against a plain list of the same steps, through pushes and pops at both ends:
// steps of a few bytes, none, one that fills the rest of a block exactly, and one larger
// than a block. Every step keeps its bytes, and the store holds blocks only while it holds
// steps.
TEST(StepStore, KeepsEveryStepAsPushedWhereverItsBlockEnds) {
  constexpr std::size_t kBlock = 64 * 1024;
  StepStore store;
  std::deque<std::vector<uint8_t>> model;
  uint8_t fill = 0;
  const auto push = [&](std::size_t n) {
    std::vector<uint8_t> step(n);
    for (uint8_t& b : step) b = ++fill;
    store.PushBack(step);
    model.push_back(step);
  };
  const auto expectSame = [&] {
    ASSERT_EQ(store.Size(), model.size());
    if (model.empty()) return;
    const std::span<const uint8_t> back = store.Back();
    EXPECT_TRUE(std::equal(back.begin(), back.end(), model.back().begin(), model.back().end()));
  };
  // clang-format off
  struct Op { char what; std::size_t n; };  // 'p'ush n bytes, pop 'b'ack or 'f'ront
  const Op ops[] = {
      {'p', 300}, {'p', 0}, {'p', kBlock - 300}, {'p', 7}, {'p', 3 * kBlock}, {'p', 12},
      {'b', 0}, {'b', 0}, {'p', 40}, {'f', 0}, {'f', 0}, {'f', 0}, {'b', 0}, {'p', 5},
      {'f', 0}, {'f', 0}, {'p', kBlock}, {'p', 1}, {'b', 0}, {'f', 0},
  };
  // clang-format on
  for (const Op& op : ops) {
    SCOPED_TRACE(std::string(1, op.what) + " " + std::to_string(op.n));
    if (op.what == 'p') push(op.n);
    if (op.what == 'b') {
      // Each step popped from the back gives its own bytes first.
      expectSame();
      store.PopBack();
      model.pop_back();
    }
    if (op.what == 'f') {
      store.PopFront();
      model.pop_front();
    }
    expectSame();
    EXPECT_EQ(store.Bytes() == 0, model.empty());
  }
}

}  // namespace
}  // namespace brimtock
