#pragma once
// The real program started as a player starts it, in a directory of its own, and
// driven through the X server: found by its caption, typed at with xdotool.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>
#include <filesystem>

namespace brimtock::testing {

// With a game, its name and what applies follow, each after " - ".
inline constexpr const char* kWindowCaption = "^Brimtock Arcade Emulator v0.2( - .*)?$";

// Runs xdotool, in environment when one is given (another X server's DISPLAY); false if it
// failed or hung. Its output goes to printed.
inline bool Xdotool(const QStringList& arguments, QString* printed = nullptr,
                    const QProcessEnvironment* environment = nullptr) {
  QProcess xdotool;
  if (environment) xdotool.setProcessEnvironment(*environment);
  xdotool.start("xdotool", arguments);
  if (!xdotool.waitForFinished(10000)) {
    xdotool.kill();
    xdotool.waitForFinished();
    return false;
  }
  if (printed) *printed = QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
  return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

class ProgramSession {
 public:
  ~ProgramSession() {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished();
    }
  }

  // Starts the program at path with the arguments, in its own directory, and focuses its
  // window.
  void Start(const std::filesystem::path& path, const QStringList& arguments = {}) {
    program.setWorkingDirectory(QString::fromStdString(path.parent_path().string()));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromStdString(path.string()), arguments);
    ASSERT_TRUE(program.waitForStarted());
    window = FindWindow(kWindowCaption);
    ASSERT_FALSE(window.isEmpty()) << "the window did not appear";
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", window}));
  }

  // The first visible window of the program whose name matches the pattern.
  QString FindWindow(const char* title) {
    const QString pid = QString::number(program.processId());
    QString found;
    Xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid", pid, "--name", title}, &found);
    return found.section('\n', 0, 0);
  }

  // Types keys one after another, each after the previous one has had its effect.
  void Type(const QStringList& keys) {
    for (const QString& key : keys) {
      Xdotool({"key", key});
      QTest::qWait(150);
    }
  }

  // The program has ended by itself, as a program that ends normally does.
  ::testing::AssertionResult Ended() {
    if (program.state() != QProcess::NotRunning && !program.waitForFinished(10000)) {
      return ::testing::AssertionFailure() << "still running";
    }
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
      return ::testing::AssertionFailure()
             << "ended with status " << program.exitStatus() << ", code " << program.exitCode();
    }
    return ::testing::AssertionSuccess();
  }

  QProcess program;
  QString window;  // X window id of the main window, in decimal
};

}  // namespace brimtock::testing
