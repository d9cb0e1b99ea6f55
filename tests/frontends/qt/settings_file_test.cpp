// The settings file without a window or a display: what each value reads as, what a
// value that cannot be used falls back to, and that only a change writes the file.

#include <gtest/gtest.h>

#include <QList>
#include <QRect>
#include <QSettings>
#include <QString>
#include <filesystem>
#include <optional>

#include "frontends/qt/settings.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::TempDir;

class SettingsFileTest : public ::testing::Test {
 protected:
  QString Path() const { return QString::fromStdString((dir.path() / "brimtock.ini").string()); }

  TempDir dir;
  QSettings file{Path(), QSettings::IniFormat};
};

// The screen leaves 0,0 1920 x 1040 to windows.
TEST_F(SettingsFileTest, AGeometryIsKeptOnlyWhereTheWindowCanBeSeenAndReached) {
  const QList<QRect> areas{QRect(0, 0, 1920, 1040)};
  struct Case {
    const char* text;
    std::optional<QRect> read;
  };
  // clang-format off
  const Case cases[] = {
      {"100 80 486 522",    QRect(100, 80, 486, 522)},
      {"  100   80 486 522 ", QRect(100, 80, 486, 522)},
      {"-400 10 486 522",   QRect(-400, 10, 486, 522)},  // 86 pixels of its title bar on the screen
      {"-430 10 486 522",   std::nullopt},                // 56: out of reach
      {"100 1030 486 522",  std::nullopt},                // its title bar below the area
      {"0 0 1921 600",      std::nullopt},                // wider than the area
      {"0 0 242 600",       std::nullopt},                // narrower than the picture
      {"0 0 486 260",       std::nullopt},                // lower than the picture
      {"100 80 486",        std::nullopt},
      {"100 80 486 522 9",  std::nullopt},
      {"a 80 486 522",      std::nullopt},
      {"",                  std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    file.setValue("window/geometry", c.text);
    EXPECT_EQ(Settings(&file).Geometry(areas), c.read);
  }
  EXPECT_EQ(Settings(&file).Geometry({}), std::nullopt);  // no screen at all
}

TEST_F(SettingsFileTest, OnlyTrueOrFalseSwitchesAndEverythingElseIsItsDefault) {
  struct Case {
    const char* text;
    bool read;
  };
  const Case cases[] = {{"true", true}, {" TRUE ", true}, {"false", false},
                        {"yes", false}, {"1", false},     {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    file.setValue("emulation/fullSpeed", c.text);
    file.setValue("view/statusBar", c.text);
    EXPECT_EQ(Settings(&file).FullSpeed(), c.read);
    EXPECT_EQ(Settings(&file).StatusBar(), c.read);
  }
  file.setValue("view/fit", "Aspect");
  EXPECT_FALSE(Settings(&file).AspectFit());
}

// Rewind alone is on by default: without a file, without its key or with a value that is
// neither true nor false; a kept false stays off.
TEST_F(SettingsFileTest, RewindIsOnUnlessKeptOff) {
  EXPECT_TRUE(Settings().Rewind());
  EXPECT_TRUE(Settings(&file).Rewind());
  const struct {
    const char* text;
    bool read;
  } cases[] = {{"false", false}, {"true", true}, {"yes", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    file.setValue("emulation/rewind", c.text);
    EXPECT_EQ(Settings(&file).Rewind(), c.read);
  }
}

TEST_F(SettingsFileTest, EachChangeIsInTheFileAtOnceAndReadsBack) {
  std::filesystem::create_directory(dir.path() / "recordings");
  const QString recordings = QString::fromStdString((dir.path() / "recordings").string());
  KeyBindings keys;
  ASSERT_TRUE(keys.Bind(KeyBindings::Action::Left, {Qt::Key_A}).empty());
  {
    QSettings written(Path(), QSettings::IniFormat);
    Settings s(&written);
    s.SetGeometry(QRect(10, 20, 486, 522));
    s.SetAspectFit(true);
    s.SetStatusBar(true);
    s.SetFullSpeed(true);
    s.SetFullscreen(true);
    s.SetRewind(false);  // on by default
    s.SetRomFolder("/home/p/roms");
    s.SetRecordingFolder(recordings);
    s.SetBindings(keys);
  }
  QSettings again(Path(), QSettings::IniFormat);
  const Settings read(&again);
  EXPECT_EQ(read.Geometry({QRect(0, 0, 1920, 1040)}), QRect(10, 20, 486, 522));
  EXPECT_TRUE(read.AspectFit());
  EXPECT_TRUE(read.StatusBar());
  EXPECT_TRUE(read.FullSpeed());
  EXPECT_TRUE(read.Fullscreen());
  EXPECT_FALSE(read.Rewind());
  EXPECT_EQ(read.RomFolder(), "/home/p/roms");
  EXPECT_EQ(read.RecordingFolder(), recordings);
  EXPECT_EQ(read.Bindings(), keys);
  EXPECT_EQ(again.value("controls/keys").toString(), keys.ToText());
}

TEST_F(SettingsFileTest, ReadingWritesNothingAndAFolderThatHasGoneIsNoFolder) {
  file.setValue("recordings/folder", QString::fromStdString((dir.path() / "gone").string()));
  file.sync();
  const auto written = std::filesystem::last_write_time(dir.path() / "brimtock.ini");
  const Settings s(&file);
  EXPECT_TRUE(s.RecordingFolder().isEmpty());
  EXPECT_EQ(s.Bindings(), std::nullopt);
  (void)s.Geometry({QRect(0, 0, 1920, 1040)});
  file.sync();
  EXPECT_EQ(std::filesystem::last_write_time(dir.path() / "brimtock.ini"), written);
}

// A window without a settings file (the tests') reads the defaults and keeps nothing.
TEST_F(SettingsFileTest, WithoutAFileEverythingIsItsDefaultAndNothingIsKept) {
  Settings none;
  none.SetFullSpeed(true);
  EXPECT_FALSE(none.Kept());
  EXPECT_FALSE(none.FullSpeed());
  EXPECT_EQ(none.Geometry({QRect(0, 0, 1920, 1040)}), std::nullopt);
  EXPECT_EQ(none.Bindings(), std::nullopt);
  EXPECT_TRUE(none.RomFolder().isEmpty());
}

}  // namespace
}  // namespace brimtock
