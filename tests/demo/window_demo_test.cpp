// The real program with the demo ROM sets, in a copy of the build's demo folder, on
// an X server: the games chosen by their access keys, the picture read from a grab
// of the window.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <optional>

#include "demo_screen.h"
#include "program_session.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::TempDir;
using testing::Xdotool;

const QRgb kBlue = qRgb(0, 0, 128), kGreen = qRgb(0, 128, 0), kCyan = qRgb(0, 128, 128);

// The title's colour bars: four cells each of blue, green and cyan, from cell (7, 17).
constexpr int kBarsX = 56, kBarsY = 136, kBarWidth = 32;
constexpr int kShipRowTop = 224, kShipRowBottom = 231, kPlayfieldWidth = 240;

// Where the emulated picture lies in a grab: its top-left corner and its scale.
struct Placement {
  int x = 0, y = 0, scale = 1;
};

int RunLength(const QImage& image, int x, int y, QRgb colour) {
  int n = 0;
  while (x + n < image.width() && image.pixel(x + n, y) == colour) ++n;
  return n;
}

// Finds the colour bars of the title: a run of blue, then as long a run of green,
// then of cyan, on one line.
std::optional<Placement> FindTitleBars(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != kBlue || (x > 0 && image.pixel(x - 1, y) == kBlue)) continue;
      const int blue = RunLength(image, x, y, kBlue);
      if (blue < kBarWidth || blue % kBarWidth != 0) continue;
      if (RunLength(image, x + blue, y, kGreen) != blue) continue;
      if (RunLength(image, x + 2 * blue, y, kCyan) != blue) continue;
      const int scale = blue / kBarWidth;
      return Placement{x - kBarsX * scale, y - kBarsY * scale, scale};
    }
  }
  return std::nullopt;
}

// The leftmost lit column of the ship's rows, in picture pixels; -1 if none is lit.
int ShipLeftEdge(const QImage& image, const Placement& at) {
  for (int x = 0; x < kPlayfieldWidth; ++x) {
    for (int y = kShipRowTop; y <= kShipRowBottom; ++y) {
      if (image.pixel(at.x + x * at.scale, at.y + y * at.scale) != qRgb(0, 0, 0)) return x;
    }
  }
  return -1;
}

int PaletteColoursIn(const QImage& image) {
  int seen = 0;
  for (QRgb colour : {kBlue, kGreen, kCyan}) {
    bool found = false;
    for (int y = 0; y < image.height() && !found; ++y) {
      for (int x = 0; x < image.width() && !found; ++x) found = image.pixel(x, y) == colour;
    }
    seen += found;
  }
  return seen;
}

class DemoWindowTest : public ::testing::Test, protected testing::ProgramSession {
 protected:
  // A copy of the demo folder: the program and both ROM sets, nothing else.
  void Start() {
    for (const auto& entry : std::filesystem::directory_iterator(testing::DemoDirectory())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("1360") || name == "brimtock") {
        std::filesystem::copy_file(entry.path(), dir.path() / name);
      }
    }
    ProgramSession::Start(dir.path() / "brimtock");
  }

  QImage Grab() {
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.toULongLong())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  TempDir dir;
};

TEST_F(DemoWindowTest, EachGameShowsItsTitleAndItsShipFollowsTheCursorKeys) {
  struct Case {
    const char* game;
    const char* accessKey;
    const char* startKey;
  };
  const Case kCases[] = {{"Dravella", "d", "1"}, {"Quenmoor", "q", "Down"}};
  Start();
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.game);
    Type({"alt+m", "g", tc.accessKey});
    QTest::qWait(1000);
    const QImage title = Grab();
    EXPECT_EQ(PaletteColoursIn(title), 3) << "the picture shows all three colours";
    const std::optional<Placement> at = FindTitleBars(title);
    ASSERT_TRUE(at) << "no title on the screen";

    Type({tc.startKey});
    QTest::qWait(500);
    const int before = ShipLeftEdge(Grab(), *at);
    ASSERT_TRUE(Xdotool({"keydown", "Right"}));
    QTest::qWait(700);
    ASSERT_TRUE(Xdotool({"keyup", "Right"}));
    QTest::qWait(300);
    const int after = ShipLeftEdge(Grab(), *at);
    EXPECT_GE(before, 0) << "no ship in its row";
    EXPECT_GT(after, before) << "the ship did not move right";
  }
  Type({"alt+m", "e"});
  EXPECT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

}  // namespace
}  // namespace brimtock

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
