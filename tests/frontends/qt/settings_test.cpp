// The settings the window remembers: written when the player changes them, not
// otherwise, and read back with what cannot be used left at its default.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "frontends/qt/arcade.h"
#include "machine.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::TempDir;

class SettingsTest : public ::testing::Test {
 protected:
  void Open() {
    settings =
        std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
    window = std::make_unique<Arcade>(*machine);
    window->UseSettings(settings.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void Write(const std::string& text) const { std::ofstream(file) << text; }

  QAction* Item(const char* name) const { return window->findChild<QAction*>(name); }

  TempDir dir;
  std::filesystem::path file = dir.path() / "brimtock.ini";
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  std::unique_ptr<Arcade> window;
};

TEST_F(SettingsTest, ARunThatChangesNothingWritesNothing) {
  Open();
  window.reset();
  settings.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SettingsTest, EachChangeIsWrittenAndReadBack) {
  Open();
  Item("mnuStatusBar")->trigger();
  Item("mnuFitAspect")->trigger();
  Item("mnuFullSpeed")->trigger();
  Item("mnuReloadOnChange")->trigger();
  window.reset();
  settings.reset();
  QSettings written(QString::fromStdString(file.string()), QSettings::IniFormat);
  EXPECT_EQ(written.value("view/statusBar").toString(), "true");
  EXPECT_EQ(written.value("view/fit").toString(), "aspect");
  EXPECT_EQ(written.value("emulation/fullSpeed").toString(), "true");
  EXPECT_EQ(written.value("emulation/reloadOnChange").toString(), "true");
  EXPECT_FALSE(written.contains("window/geometry"));  // neither moved nor resized

  Open();
  EXPECT_TRUE(Item("mnuStatusBar")->isChecked());
  EXPECT_TRUE(window->statusBar()->isVisible());
  EXPECT_TRUE(Item("mnuFitAspect")->isChecked());
  EXPECT_TRUE(Item("mnuFullSpeed")->isChecked());
  EXPECT_TRUE(window->session().FullSpeed);
  EXPECT_TRUE(Item("mnuReloadOnChange")->isChecked());
}

// Rewind is on at a first start; a player who turned it off finds it off at the next.
TEST_F(SettingsTest, RewindIsOnUntilThePlayerTurnsItOff) {
  Open();
  EXPECT_TRUE(Item("mnuRewind")->isChecked());
  Item("mnuRewind")->trigger();
  window.reset();
  settings.reset();
  Open();
  EXPECT_FALSE(Item("mnuRewind")->isChecked());
}

TEST_F(SettingsTest, WhatCannotBeUsedFallsBackAndTheRestIsKept) {
  Write(
      "this line is no setting\n"
      "[view]\n"
      "statusBar=maybe\n"
      "fit=sideways\n"
      "[window]\n"
      "geometry=99999 99999 300 300\n"
      "[emulation]\n"
      "fullSpeed=true\n"
      "unknownKey=1\n"
      "[controls]\n"
      "keys=Left=A Right=A Up=W\n");
  Open();
  EXPECT_FALSE(Item("mnuStatusBar")->isChecked());
  EXPECT_TRUE(Item("mnuFitWhole")->isChecked());
  EXPECT_TRUE(Item("mnuFullSpeed")->isChecked());
  EXPECT_TRUE(window->screen()->geometry().intersects(window->geometry()));  // not far off
  // A bound twice: both fall back to the arrows; W for Up is kept.
  const auto role = [&](Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    return Arcade::RoleOf(press, window->bindings());
  };
  EXPECT_EQ(role(Qt::Key_A).kind, Arcade::KeyRole::Kind::None);
  EXPECT_EQ(role(Qt::Key_Left).control, Control::Left);
  EXPECT_EQ(role(Qt::Key_W).control, Control::Up);
  EXPECT_EQ(role(Qt::Key_Up).kind, Arcade::KeyRole::Kind::None);
}

// A place and size kept when the window fits in the area the screen leaves to windows;
// larger, in either direction, the window opens as at a first start: 3x on the test's
// 1280 x 1024 screen.
TEST_F(SettingsTest, AGeometryLargerThanTheScreenFallsBackToTheDefault) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect fits(area.x() + 10, area.y() + 10, 400, 300);
  const struct Case {
    const char* what;
    QRect geometry;
    bool kept;
  } cases[] = {
      {"smaller", fits, true},
      {"the whole area", area, true},
      {"one pixel wider", QRect(area.topLeft(), area.size() + QSize(1, 0)), false},
      {"one pixel taller", QRect(area.topLeft(), area.size() + QSize(0, 1)), false},
      {"16384 x 16384", QRect(area.topLeft(), QSize(16384, 16384)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect& r = c.geometry;
    // A file of its own: the toolkit keeps what it read of a file whose size and time
    // have not changed.
    file = dir.path() / (std::string(c.what) + ".ini");
    Write("[window]\ngeometry=" + std::to_string(r.x()) + " " + std::to_string(r.y()) + " " +
          std::to_string(r.width()) + " " + std::to_string(r.height()) + "\n");
    Open();
    if (c.kept) {
      EXPECT_EQ(window->geometry(), r);
    } else {
      EXPECT_EQ(window->size(), QSize(729, window->menuBar()->heightForWidth(729) + 783));
    }
    window.reset();
    settings.reset();
  }
}

}  // namespace
}  // namespace brimtock
