// The render that redraws only what changed against the one that draws everything: a
// machine rendered each frame the usual way and a shadow rendered whole from the same
// memory and characters must hold the same planes, screen and marks after every frame,
// whatever happened between frames (a board start, a state load, rewind steps, the
// character set view, memory written behind the render's back).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "boards/board.h"
#include "boards/run.h"
#include "services/frame.h"
#include "services/rewind.h"
#include "services/state.h"
#include "state/demo_play.h"
#include "video/video.h"

namespace brimtock {
namespace {

constexpr int kCells = 30 * 32;
constexpr int kObjects = 16;

TileRule RuleOf(const Machine& m) {
  const BoardDescription* d = BoardOf(m.CurrentBoard);
  return d ? d->tileRule : TileRule::Offset64;
}

// The shadow takes everything the picture is made of from the machine.
void Mirror(const Machine& from, Machine& to) {
  to.Memory = from.Memory;
  to.CharPixels = from.CharPixels;
  to.PlayfieldBase = from.PlayfieldBase;
  to.ObjPictureBase = from.ObjPictureBase;
  to.ObjXBase = from.ObjXBase;
  to.ObjYBase = from.ObjYBase;
}

// After an event outside a frame: the shadow starts again from the machine's planes and
// screen, so only the frames after it are compared.
void Resync(const Machine& from, Machine& to) {
  Mirror(from, to);
  to.FrameBuffer = from.FrameBuffer;
  to.DrawPlane = from.DrawPlane;
  to.Screen = from.Screen;
  to.WholeFrameDue = from.WholeFrameDue;
}

void ExpectSamePicture(const Machine& a, const Machine& b, const char* when, int frame) {
  SCOPED_TRACE(::testing::Message() << when << ", frame " << frame);
  EXPECT_EQ(a.DrawPlane, b.DrawPlane);
  EXPECT_EQ(a.WholeFrameDue, b.WholeFrameDue);
  EXPECT_TRUE(a.FrameBuffer.cells == b.FrameBuffer.cells) << "planes differ";
  EXPECT_TRUE(a.Screen.pixels == b.Screen.pixels) << "screen differs";
  EXPECT_EQ(a.Screen.erased, b.Screen.erased);
  for (int y = 0; y < Picture::kSize; ++y) {
    ASSERT_EQ(a.Screen.changed[y].left, b.Screen.changed[y].left) << "row " << y;
    ASSERT_EQ(a.Screen.changed[y].right, b.Screen.changed[y].right) << "row " << y;
  }
}

// Every pixel of either plane that differs from `before` lies in a block of eight marked
// for the rewind history, which compares only marked blocks.
void ExpectChangesMarked(const FrameBufferPlanes& before, const Machine& m, const char* when,
                         int frame) {
  constexpr int kSize = FrameBufferPlanes::kSize;
  for (int plane = 0; plane < 2; ++plane) {
    for (int y = 0; y < kSize; ++y) {
      const uint8_t* was = &before.cells[(plane * kSize + y) * kSize];
      const uint8_t* now = &m.FrameBuffer.cells[(plane * kSize + y) * kSize];
      if (std::memcmp(was, now, kSize) == 0) continue;
      const uint64_t marked = m.PlaneWrites.rows[plane * kSize + y];
      for (int x = 0; x < kSize; ++x) {
        if (was[x] != now[x] && ((marked >> (x / 8)) & 1) == 0) {
          ADD_FAILURE() << when << ", frame " << frame << ": plane " << plane << " pixel (" << x
                        << ", " << y << ") changed unmarked";
          return;
        }
      }
    }
  }
}

// The shadow's frame: the whole render over the memory the machine's frame ended with.
void ShadowFrame(const Machine& m, bool wholeFrameDue, Machine& shadow) {
  Mirror(m, shadow);
  shadow.WholeFrameDue = wholeFrameDue;
  RenderWholeFrame(shadow, RuleOf(m));
}

// Plays the demo frame by frame with the events of `Event` between frames.
enum class Event { None, Charset, BoardStart, StateLoad, RewindSteps, MemoryBehind };

void PlayAndCompare(Board game, Event event) {
  std::unique_ptr<Machine> m = testing::StartDemo(game, 7);
  auto shadow = std::make_unique<Machine>();
  Resync(*m, *shadow);
  RewindHistory history(120);
  std::vector<uint8_t> saved;
  std::mt19937 random(99);
  for (int frame = 0; frame < 400; ++frame) {
    if (frame % 50 == 49) {
      switch (event) {
        case Event::None: break;
        case Event::Charset: ShowCharset(*m); break;
        case Event::BoardStart: StartBoard(*m, game, testing::DemoRoms(game), 3); break;
        case Event::StateLoad:
          if (saved.empty()) {
            saved = SaveState(*m);
          } else {
            ASSERT_EQ(LoadState(*m, saved), "");
          }
          break;
        case Event::RewindSteps:
          for (int k = 0; k < 7; ++k) history.StepBack(*m);
          break;
        case Event::MemoryBehind:
          // Stores that do not go through the bus, as the processor's pushes do.
          for (int k = 0; k < 40; ++k) m->Memory[m->PlayfieldBase + random() % kCells] ^= 0x41;
          m->Memory[m->ObjXBase + 3] += 9;
          break;
      }
      Resync(*m, *shadow);
      m->Screen.Taken();
      shadow->Screen.Taken();
    }
    testing::ScriptedControls(*m, game, frame);
    const bool due = m->WholeFrameDue;
    const auto planes = std::make_unique<FrameBufferPlanes>(m->FrameBuffer);
    ASSERT_TRUE(RunFrame(*m));
    ShadowFrame(*m, due, *shadow);
    ExpectSamePicture(*m, *shadow, "demo", frame);
    ExpectChangesMarked(*planes, *m, "demo", frame);
    if (::testing::Test::HasFailure()) return;
    m->Screen.Taken();
    shadow->Screen.Taken();
    history.Push(*m);
  }
}

TEST(RenderChanges, MatchesTheWholeRenderOverTheDemos) {
  const Event events[] = {Event::None,      Event::Charset,     Event::BoardStart,
                          Event::StateLoad, Event::RewindSteps, Event::MemoryBehind};
  for (Board game : {Board::Dravella, Board::Quenmoor}) {
    for (Event event : events) {
      SCOPED_TRACE(::testing::Message()
                   << "board " << static_cast<int>(game) << ", event " << static_cast<int>(event));
      PlayAndCompare(game, event);
      if (HasFailure()) return;
    }
  }
}

// Random pictures: each frame changes a random number of cells (none, a few, all) and
// objects, placed anywhere (wrapping, clipped, hidden, mirrored: the first frames take one
// object through every column, both ways round), with now and then
// new characters, the character set view or an erased screen in between.
TEST(RenderChanges, MatchesTheWholeRenderOverRandomMemory) {
  for (Board game : {Board::Dravella, Board::Quenmoor}) {
    SCOPED_TRACE(static_cast<int>(game));
    std::unique_ptr<Machine> m = testing::StartDemo(game, 5);
    auto shadow = std::make_unique<Machine>();
    std::mt19937 random(static_cast<unsigned>(game) * 31 + 1);
    for (auto& b : m->GfxRom) b = static_cast<uint8_t>(random());
    DecodeCharset(*m);
    Resync(*m, *shadow);
    for (int frame = 0; frame < 3000; ++frame) {
      if (frame < 512) {  // first object 0 through every H, unflipped then flipped
        m->Memory[m->ObjPictureBase] = frame < 256 ? 0x05 : 0x85;
        m->Memory[m->ObjXBase] = static_cast<uint8_t>(frame);
        m->Memory[m->ObjYBase] = static_cast<uint8_t>(3 * frame);
      }
      const int cells = std::vector<int>{0, 1, 3, 20, kCells}[random() % 5];
      for (int k = 0; k < cells; ++k)
        m->Memory[m->PlayfieldBase + random() % kCells] = static_cast<uint8_t>(random());
      const int objects = static_cast<int>(random() % 4);
      for (int k = 0; k < objects; ++k) {
        const int j = static_cast<int>(random() % kObjects);
        const int table = static_cast<int>(random() % 3);
        const int base = table == 0 ? m->ObjPictureBase : table == 1 ? m->ObjXBase : m->ObjYBase;
        m->Memory[base + j] = static_cast<uint8_t>(random());
      }
      const unsigned roll = random() % 200;
      if (roll == 0) {
        for (auto& b : m->GfxRom) b = static_cast<uint8_t>(random());
        DecodeCharset(*m);
      } else if (roll == 1) {
        ShowCharset(*m);
      } else if (roll == 2) {
        ClearScreen(*m);
      }
      if (roll < 3) Resync(*m, *shadow);
      const bool due = m->WholeFrameDue;
      const auto planes = std::make_unique<FrameBufferPlanes>(m->FrameBuffer);
      m->PlaneWrites.Clear();  // as the rewind history does when it takes the marks
      RenderFrame(*m);
      ShadowFrame(*m, due, *shadow);
      ExpectSamePicture(*m, *shadow, "random", frame);
      ExpectChangesMarked(*planes, *m, "random", frame);
      if (HasFailure()) return;
      if (random() % 3 != 0) {  // a frontend takes the picture now and then, not every frame
        m->Screen.Taken();
        shadow->Screen.Taken();
      }
    }
  }
}

// A frame with nothing changed redraws nothing: a pixel put into both planes behind the
// render's back stays, which the whole render would overwrite. (That is why anything that
// writes the planes outside a frame must forget the drawn frame.)
TEST(RenderChanges, AnUnchangedFrameLeavesThePlanesAloneAndForgettingRedrawsThem) {
  std::unique_ptr<Machine> m = testing::StartDemo(Board::Quenmoor, 5);
  RenderFrame(*m);
  RenderFrame(*m);
  m->FrameBuffer(0, 100, 100) = m->FrameBuffer(1, 100, 100) ^ 3;
  m->FrameBuffer(1, 100, 100) = m->FrameBuffer(0, 100, 100);
  const uint8_t planted = m->FrameBuffer(0, 100, 100);
  RenderFrame(*m);
  EXPECT_EQ(m->FrameBuffer(0, 100, 100), planted);
  ForgetDrawnFrame(*m);
  RenderFrame(*m);
  EXPECT_NE(m->FrameBuffer(0, 100, 100), planted);
  EXPECT_EQ(m->FrameBuffer(0, 100, 100), m->FrameBuffer(1, 100, 100));
}

}  // namespace
}  // namespace brimtock
