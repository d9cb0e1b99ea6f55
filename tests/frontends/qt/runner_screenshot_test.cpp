// brimtock-run's picture against the window's: the window runs a demo with a fixed seed,
// pauses, and saves its screenshot (F12); brimtock-run, started without a display, runs
// the same number of frames with the same seed and writes its PNG. Both hold the same
// pixels.

#include <gtest/gtest.h>

#include <QAction>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "boards/controls.h"
#include "frontends/qt/arcade.h"
#include "machine.h"
#include "services/session.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::TempDir;

constexpr uint64_t kSeed = 4242;

void Trigger(Arcade& window, const char* item) {
  QAction* action = window.findChild<QAction*>(item);
  ASSERT_NE(action, nullptr) << item;
  action->trigger();
}

// The one PNG the window saved into <Pictures>/Brimtock.
QImage SavedScreenshot(const std::filesystem::path& home) {
  const std::filesystem::path folder = home / "Pictures" / "Brimtock";
  std::vector<std::filesystem::path> shots;
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      shots.push_back(entry.path());
  }
  EXPECT_EQ(shots.size(), 1u);
  return shots.empty() ? QImage() : QImage(QString::fromStdString(shots.front().string()));
}

TEST(RunnerScreenshot, TheRunnersPictureIsTheWindowsScreenshotOnBothDemos) {
  struct Case {
    Board game;
    const char* name;
  };
  for (const Case c : {Case{Board::Dravella, "dravella"}, Case{Board::Quenmoor, "quenmoor"}}) {
    SCOPED_TRACE(c.name);
    TempDir home;
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    auto machine = std::make_unique<Machine>();
    auto window = std::make_unique<Arcade>(*machine, BRIMTOCK_DEMO_DIR);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // Well into the title, where the picture moves from frame to frame.
    int64_t frames = 0;
    QTimer::singleShot(1500, window.get(), [&] { Trigger(*window, "mnuPause"); });
    QTimer::singleShot(1700, window.get(), [&] {
      frames = window->session().FramesRun;
      Trigger(*window, "mnuScreenshot");
      RequestStop(*machine);
    });
    StartGame(window->session(), c.game, kSeed);
    ASSERT_GT(frames, 30);
    const QImage shown = SavedScreenshot(home.path());
    ASSERT_FALSE(shown.isNull());
    window.reset();

    const QString picture = QString::fromStdString((home.path() / "run.png").string());
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(name);
    run.setProcessEnvironment(environment);
    run.start(BRIMTOCK_RUN,
              {c.name, "--rompath", BRIMTOCK_DEMO_DIR, "--frames", QString::number(frames),
               "--seed", QString::number(kSeed), "--screenshot", picture});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QImage written(picture);
    ASSERT_EQ(written.size(), shown.size());
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32),
              shown.convertToFormat(QImage::Format_RGB32));

    // Ten frames on, the parade has moved: the comparison sees which frame it is.
    ASSERT_EQ(QProcess::execute(BRIMTOCK_RUN, {c.name, "--rompath", BRIMTOCK_DEMO_DIR, "--frames",
                                               QString::number(frames + 10), "--seed",
                                               QString::number(kSeed), "--screenshot", picture}),
              0);
    EXPECT_NE(QImage(picture).convertToFormat(QImage::Format_RGB32),
              shown.convertToFormat(QImage::Format_RGB32));
  }
}

}  // namespace
}  // namespace brimtock
