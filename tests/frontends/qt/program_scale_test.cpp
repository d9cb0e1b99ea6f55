// The real program on X servers of the test's own, with screens of several sizes and a
// settings folder of its own: the scale of a first start, and the scale and place the
// next start brings back.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <map>

#include "program_session.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::TempDir;

// An Xvfb server with one screen of the given size, ended with this.
class PrivateScreen {
 public:
  PrivateScreen(int width, int height) {
    // The server writes its display number to its standard output once it takes clients.
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                           QString("%1x%2x24").arg(width).arg(height), "-nolisten", "tcp"});
    if (!server_.waitForStarted()) return;
    for (int tries = 0; tries < 100 && !server_.canReadLine(); ++tries)
      server_.waitForReadyRead(100);
    const QString number = QString::fromLocal8Bit(server_.readLine()).trimmed();
    if (!number.isEmpty()) display_ = ":" + number;
  }
  ~PrivateScreen() {
    server_.kill();
    server_.waitForFinished();
  }
  const QString& Display() const { return display_; }

 private:
  QProcess server_;
  QString display_;
};

// The program under a display and a settings folder; its window found by its caption.
class Program {
 public:
  Program(const QString& display, const std::filesystem::path& config) {
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("DISPLAY", display);
    env_.insert("QT_QPA_PLATFORM", "xcb");
    env_.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
    program_.setProcessEnvironment(env_);
    program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program_.start(BRIMTOCK_PROGRAM, {});
    if (!program_.waitForStarted()) return;
    QString found;
    Xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid",
             QString::number(program_.processId()), "--name", "^Brimtock Arcade Emulator v0.2$"},
            &found);
    window_ = found.section('\n', 0, 0);
    QTest::qWait(500);  // the window's first frames and its menus settle
  }
  ~Program() {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished();
    }
  }

  bool Shown() const { return !window_.isEmpty(); }

  // x, y, width and height of the window on the X server.
  QRect Geometry() {
    QString shell;
    Xdotool({"getwindowgeometry", "--shell", window_}, &shell);
    std::map<QString, int> v;
    for (const QString& line : shell.split('\n'))
      v[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    return QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
  }

  bool Xdotool(const QStringList& arguments, QString* printed = nullptr) {
    return testing::Xdotool(arguments, printed, &env_);
  }

  // Keys to the window, one after the other, each after the last has had its effect.
  void Type(const QStringList& keys) {
    Xdotool({"windowfocus", "--sync", window_});
    for (const QString& key : keys) {
      Xdotool({"key", key});
      QTest::qWait(200);
    }
  }

  ::testing::AssertionResult Ended() {
    if (program_.state() != QProcess::NotRunning && !program_.waitForFinished(10000)) {
      return ::testing::AssertionFailure() << "still running";
    }
    if (program_.exitCode() != 0) {
      return ::testing::AssertionFailure() << "ended with " << program_.exitCode();
    }
    return ::testing::AssertionSuccess();
  }

 private:
  QProcessEnvironment env_;
  QProcess program_;
  QString window_;
};

// The menu bar's row is what the window has above the picture.
::testing::AssertionResult PictureAt(const QRect& window, int scale) {
  const int bar = window.height() - 261 * scale;
  if (window.width() == 243 * scale && bar > 0 && bar < 60) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << window.width() << " x " << window.height() << " for " << scale << "x";
}

TEST(FirstStart, OpensAtTheLargestScaleThatFitsTheScreenAtMost3x) {
  const struct Case {
    int width, height;
    int scale;
  } cases[] = {
      {1920, 1200, 3},
      {1280, 1024, 3},
      {1024, 768, 2},
      {640, 480, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    PrivateScreen screen(c.width, c.height);
    ASSERT_FALSE(screen.Display().isEmpty()) << "Xvfb did not start";
    TempDir config;
    Program program(screen.Display(), config.path());
    ASSERT_TRUE(program.Shown());
    const QRect window = program.Geometry();
    EXPECT_TRUE(PictureAt(window, c.scale));
    EXPECT_TRUE(QRect(0, 0, c.width, c.height).contains(window));
  }
}

// After 3x and Exit the next start shows 3x; after 2x and a move, 2x at that place.
TEST(NextStart, BringsBackTheChosenScaleAndThePlace) {
  PrivateScreen screen(1280, 1024);
  ASSERT_FALSE(screen.Display().isEmpty()) << "Xvfb did not start";
  TempDir config;
  const struct Step {
    const char* scaleKey;
    QPoint moveTo;  // (-1, -1): not moved
  } steps[] = {
      {"3", {-1, -1}},
      {"2", {40, 30}},
      {"3", {-1, -1}},
  };
  QRect last;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.scaleKey);
    {
      Program program(screen.Display(), config.path());
      ASSERT_TRUE(program.Shown());
      program.Type({"alt+v", "s", s.scaleKey});
      if (s.moveTo.x() >= 0) {
        QString id;
        program.Xdotool({"search", "--onlyvisible", "--name", "^Brimtock Arcade Emulator v0.2$"},
                        &id);
        program.Xdotool({"windowmove", "--sync", id.section('\n', 0, 0),
                         QString::number(s.moveTo.x()), QString::number(s.moveTo.y())});
        QTest::qWait(200);
      }
      last = program.Geometry();
      EXPECT_TRUE(PictureAt(last, QString(s.scaleKey).toInt()));
      program.Type({"alt+m", "e"});
      ASSERT_TRUE(program.Ended());
    }
    Program again(screen.Display(), config.path());
    ASSERT_TRUE(again.Shown());
    EXPECT_EQ(again.Geometry(), last);
    again.Type({"alt+m", "e"});
    ASSERT_TRUE(again.Ended());
  }
  const QSettings written(
      QString::fromStdString((config.path() / "brimtock" / "brimtock.ini").string()),
      QSettings::IniFormat);
  EXPECT_EQ(written.value("view/scale").toString(), "3");
}

}  // namespace
}  // namespace brimtock
