// The settings the window remembers: written when the player changes them, not
// otherwise, and read back with what cannot be used left at its default.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "machine.h"
#include "shell/qt/arcade.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::TempDir;

// Runs the real window against an INI file in a temporary directory and checks what is stored
// there and what is taken from it. A test may first write the file by hand, then opens the window
// on it, triggers menu items or reads their state. Ending a run means destroying the window before
// the settings object it was given by raw pointer; after that the file can be examined or a second
// run opened on it.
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

  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // following Open reads it.
  void Write(const std::string& text) const { std::ofstream(file) << text; }

  QAction* Item(const char* name) const { return window->findChild<QAction*>(name); }

  TempDir dir;
  std::filesystem::path file = dir.path() / "brimtock.ini";
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  // Declared last, so it is destroyed first, while the machine and settings it was given still
  // exist.
  std::unique_ptr<Arcade> window;
};

TEST_F(SettingsTest, ARunThatChangesNothingWritesNothing) {
  Open();
  window.reset();
  // QSettings writes pending changes out when destroyed, so only from here on does a missing file
  // prove that nothing was set.
  settings.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SettingsTest, EachChangeIsWrittenAndReadBack) {
  Open();
  // The three items start unchecked, so one trigger each is a real change.
  Item("mnuStatusBar")->trigger();
  Item("mnuFitAspect")->trigger();
  Item("mnuFullSpeed")->trigger();
  window.reset();
  settings.reset();
  QSettings written(QString::fromStdString(file.string()), QSettings::IniFormat);
  EXPECT_EQ(written.value("view/statusBar").toString(), "true");
  EXPECT_EQ(written.value("view/fit").toString(), "aspect");
  EXPECT_EQ(written.value("emulation/fullSpeed").toString(), "true");
  EXPECT_FALSE(written.contains("window/geometry"));  // neither moved nor resized

  Open();
  EXPECT_TRUE(Item("mnuStatusBar")->isChecked());
  EXPECT_TRUE(window->statusBar()->isVisible());
  EXPECT_TRUE(Item("mnuFitAspect")->isChecked());
  EXPECT_TRUE(Item("mnuFullSpeed")->isChecked());
  EXPECT_TRUE(window->session().FullSpeed);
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
  // Neither "maybe" nor "sideways" is a known value, so the defaults apply: status bar hidden,
  // whole-number fit.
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
  // A usable binding replaces the default key instead of adding to it, so with W taken for Up the
  // arrow does nothing.
  EXPECT_EQ(role(Qt::Key_Up).kind, Arcade::KeyRole::Kind::None);
}

}  // namespace
}  // namespace brimtock
