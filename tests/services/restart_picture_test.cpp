// The picture after Reset and after starting the running game again: the screen is
// erased, and the game's picture has to come back on it even where it has not
// changed since the frame before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "scripted_host.h"
#include "services/session.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::Action;
using testing::EscapeNow;
using testing::ScriptedHost;
using testing::TempDir;

// What the host had after each frame it was shown.
struct ShownFrame {
  bool erased = false;
  int rowsMarkedWhole = 0;  // rows whose changed span covers all 257 columns
  int64_t pixels = 0;       // pixels within the changed spans
  std::vector<Rgb> screen;  // the host's image once the frame was taken in
};

class FrameRecorder : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;

  void RefreshScreen(const Picture& picture) override {
    const int64_t before = pixelsSent;
    ScriptedHost::RefreshScreen(picture);
    ShownFrame f;
    f.erased = picture.erased;
    for (const Picture::Span& span : picture.changed) {
      f.rowsMarkedWhole += span.left == 0 && span.right == Picture::kSize - 1;
    }
    f.pixels = pixelsSent - before;
    for (int y = 0; y < kScreenSize; ++y) {
      for (int x = 0; x < kScreenSize; ++x) f.screen.push_back(Pixel(x, y));
    }
    frames.push_back(std::move(f));
  }

  std::vector<ShownFrame> frames;
};

// Every image of the board filled with NOP (0xEA): the processor runs NOPs from any
// vector and never writes the video memory, and every character is the same stripes
// of values 3 and 0, so every frame draws the same picture, which is not black.
struct SameFrameGame {
  explicit SameFrameGame(const BoardDescription& board) {
    for (const RomImage& rom : board.roms) {
      dir.Write(rom.name, std::vector<uint8_t>(static_cast<std::size_t>(rom.size), 0xEA));
    }
    host.executableDirectory = dir.path();
    SetFullSpeed(host.session, true);
  }

  TempDir dir;
  Machine m;
  FrameRecorder host{m};
};

TEST(RestartPicture, ResetAndAStartOfTheSameGameShowItsWholePictureAgain) {
  struct Case {
    const char* what;
    Board game;
    Action command;
  };
  const Case kCases[] = {
      {"Dravella, Reset", Board::Dravella, ResetGame},
      {"Dravella, started again", Board::Dravella,
       [](Session& s) { StartGame(s, Board::Dravella); }},
      {"Quenmoor, Reset", Board::Quenmoor, ResetGame},
      {"Quenmoor, started again", Board::Quenmoor,
       [](Session& s) { StartGame(s, Board::Quenmoor); }},
  };
  constexpr int64_t kWhole = int64_t{Picture::kSize} * Picture::kSize;
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.what);
    SameFrameGame g(DescriptionOf(tc.game));
    const int64_t budget = DescriptionOf(tc.game).instructionsPerFrame;
    std::size_t framesBefore = 0;
    // In the fourth frame; Escape in the second frame of the command's own loop.
    g.host.AtPump(3 * budget + 100, [&](Session& s) {
      framesBefore = g.host.frames.size();
      tc.command(s);
    });
    g.host.AtPump(5 * budget, EscapeNow);
    StartGame(g.host.session, tc.game);
    ASSERT_TRUE(g.host.ScriptDone());
    ASSERT_EQ(framesBefore, 3u);
    ASSERT_GT(g.host.frames.size(), framesBefore);
    const std::vector<ShownFrame>& frames = g.host.frames;

    // The game's picture, built up by the first frame, which is sent whole.
    const std::vector<Rgb>& picture = frames[0].screen;
    EXPECT_TRUE(frames[0].erased);
    EXPECT_EQ(frames[0].pixels, kWhole);
    EXPECT_FALSE(std::ranges::all_of(picture, [](Rgb c) { return c == Rgb{}; }));
    // The frames after it send nothing: nothing changes.
    EXPECT_EQ(frames[1].pixels, 0);
    EXPECT_EQ(frames[2].pixels, 0);
    EXPECT_EQ(frames[2].screen, picture);

    // The command erased the screen; its first frame brings the whole picture back.
    const ShownFrame& after = frames[framesBefore];
    EXPECT_TRUE(after.erased);
    EXPECT_EQ(after.rowsMarkedWhole, Picture::kSize);
    EXPECT_EQ(after.pixels, kWhole);
    EXPECT_TRUE(after.screen == picture) << "the screen after the command is not the picture";
    EXPECT_FALSE(g.host.ScreenAll(Rgb{}));
  }
}

}  // namespace
}  // namespace brimtock
