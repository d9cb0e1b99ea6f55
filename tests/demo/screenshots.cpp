// demo_screenshots <folder>: plays each demo headless and saves its title and a
// moment of play as PNG pictures, two screen pixels to each emulated one.

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <string>

#include "demo_screen.h"

namespace {

using brimtock::Board;
using brimtock::Control;
using brimtock::Session;
using brimtock::testing::DemoSession;
using brimtock::testing::Press;
using brimtock::testing::Release;
using brimtock::testing::Tap;

constexpr int kWidth = 240, kHeight = 256, kScale = 2;

// Reads the session's picture as it is at the moment of the call, so it has to be called at the
// frame that is wanted.
QImage Picture(const DemoSession& s) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const brimtock::Rgb c = s.host.Pixel(x, y);
      image.setPixel(x, y, qRgb(c.r, c.g, c.b));
    }
  }
  // Fast transformation copies the nearest pixel, so at a whole-number scale each emulated pixel
  // becomes a solid 2 by 2 block with no blended colours. The result is 480 by 512.
  return image.scaled(kWidth * kScale, kHeight * kScale, Qt::IgnoreAspectRatio,
                      Qt::FastTransformation);
}

// The file member is a stem: "dravella" gives dravella-title.png and dravella-play.png.
struct Shot {
  const char* file;
  Board game;
  Control startKey, fireKey;
};

bool Save(const QImage& image, const std::filesystem::path& path) {
  if (image.save(QString::fromStdString(path.string()), "PNG")) return true;
  std::fprintf(stderr, "%s: cannot write the picture\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_screenshots <folder>\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  // With the error argument a failure does not throw; a folder that could not be made shows up
  // when Save fails.
  std::filesystem::create_directories(folder, error);
  const Shot shots[] = {
      {"dravella", Board::Dravella, Control::One, Control::Ctrl},
      {"quenmoor", Board::Quenmoor, Control::Down, Control::Up},
  };
  bool ok = true;
  for (const Shot& shot : shots) {
    DemoSession s(shot.game);
    // The callbacks hold these by reference, so they must outlive the Run call that fills them.
    QImage title, play;
    s.AtFrame(90, [&](Session&) { title = Picture(s); });
    s.AtFrame(100, Tap(shot.startKey));
    // Right is held for 40 frames; fire has no release and stays down through the second picture.
    s.AtFrame(110, Press(Control::Right));
    s.AtFrame(150, Release(Control::Right));
    s.AtFrame(150, Press(shot.fireKey));
    s.AtFrame(400, [&](Session&) { play = Picture(s); });
    // One more than the last scheduled frame, 400.
    s.Run(401);
    // Save stands before ok so that an earlier failure does not keep later pictures from being
    // written.
    ok = Save(title, folder / (std::string(shot.file) + "-title.png")) && ok;
    ok = Save(play, folder / (std::string(shot.file) + "-play.png")) && ok;
  }
  return ok ? 0 : 1;
}
