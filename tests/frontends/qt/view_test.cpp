// The window's view choices on a real X server: the scales offered and ticked, smoothing
// and scanlines over the picture, the pause while another program has the focus, and
// what of them the settings file keeps.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "frontends/qt/arcade.h"
#include "machine.h"
#include "running_game.h"
#include "temp_dir.h"
#include "video/video.h"

namespace brimtock {
namespace {

bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<Arcade>(*machine);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  QAction* Item(const QString& name) const { return window->findChild<QAction*>(name); }

  // The Scale menu as the player opens it.
  void OpenScaleMenu() const { emit window->findChild<QMenu*>("mnuScale")->aboutToShow(); }

  // The picture as the screen paints it now.
  QImage Painted() const { return window->Screen()->grab().toImage(); }

  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  std::unique_ptr<Arcade> window;
};

// The screen leaves 1280 x 1024 to windows: 4x (972 x 1044 and the menu bar) is not
// offered, and each scale that is keeps the whole window inside the area.
TEST_F(ViewTest, OnlyTheScalesThatFitAreOfferedAndTheOneInUseIsTicked) {
  const QRect area = window->screen()->availableGeometry();
  ASSERT_EQ(area.height(), 1024) << "the test's screen";
  OpenScaleMenu();
  EXPECT_FALSE(Item("mnuScale4")->isVisible());
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(Item(QString("mnuScale%1").arg(k))->isVisible());
    Item(QString("mnuScale%1").arg(k))->trigger();
    ASSERT_TRUE(WaitFor([&] { return window->Screen()->size() == QSize(243 * k, 261 * k); }));
    EXPECT_TRUE(area.contains(window->frameGeometry()));
    OpenScaleMenu();
    for (int other = 1; other <= 4; ++other) {
      EXPECT_EQ(Item(QString("mnuScale%1").arg(other))->isChecked(), other == k) << other;
    }
  }
  // Between two whole multiples the picture stays at 1x; at its largest with its aspect
  // no scale is in use.
  window->resize(300, window->height() - window->Screen()->height() + 280);
  ASSERT_TRUE(WaitFor([&] { return window->Screen()->size() == QSize(300, 280); }));
  OpenScaleMenu();
  EXPECT_TRUE(Item("mnuScale1")->isChecked());
  Item("mnuFitAspect")->trigger();
  OpenScaleMenu();
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(Item(QString("mnuScale%1").arg(k))->isChecked()) << k;
}

// A block of lit pixels at (10, 20) to (13, 23); rows and columns in the picture's pixels.
TEST_F(ViewTest, ScanlinesDarkenTheLastRowOfEachEnlargedRowAndSmoothingBlends) {
  ClearScreen(*machine);
  for (int y = 20; y < 24; ++y) {
    for (int x = 10; x < 14; ++x) {
      machine->Screen.Row(y)[x] = 3;
      machine->Screen.Mark(x, y);
    }
  }
  window->RefreshScreen(machine->Screen);
  const QRgb lit = window->Screen()->Image().pixel(10, 20);
  const QRgb black = qRgb(0, 0, 0);
  ASSERT_NE(lit, black);
  const struct Case {
    int scale;
    bool scanlines, smooth;
    bool darkLine;  // the last row of an enlarged row inside the block is darker
    bool blended;   // colours other than lit and black at the block's edge
  } cases[] = {
      {1, false, false, false, false}, {2, false, false, false, false},
      {1, true, false, false, false},  {2, true, false, true, false},
      {3, true, false, true, false},   {3, false, true, false, true},
      {3, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.scale << "x scanlines " << c.scanlines << " smooth " << c.smooth);
    Item("mnuScanlines")->setChecked(c.scanlines);
    Item("mnuSmoothScaling")->setChecked(c.smooth);
    Item(QString("mnuScale%1").arg(c.scale))->trigger();
    ASSERT_TRUE(
        WaitFor([&] { return window->Screen()->size() == QSize(243 * c.scale, 261 * c.scale); }));
    const QImage painted = Painted();
    const int s = c.scale;
    // Inside the block: the first row of an enlarged row, and its last.
    const QRgb first = painted.pixel(11 * s, 21 * s), last = painted.pixel(11 * s, 22 * s - 1);
    EXPECT_EQ(first, lit);
    if (c.darkLine) {
      EXPECT_LT(qGreen(last), qGreen(lit) / 2);
    } else {
      EXPECT_EQ(last, lit);
    }
    bool blended = false;
    for (int x = 10 * s - 2; x <= 10 * s + 1; ++x) {
      const QRgb p = painted.pixel(x, 21 * s);
      blended = blended || (p != lit && p != black);
    }
    EXPECT_EQ(blended, c.blended);
    // The picture F12 saves stays the 1:1 image as drawn.
    EXPECT_EQ(window->Screen()->Image().size(), QSize(243, 261));
    EXPECT_EQ(window->Screen()->Image().pixel(11, 21), lit);
    EXPECT_EQ(window->Screen()->Image().pixel(9, 21), black);
  }
}

// A window of another X client, which takes the input focus as another program's window
// does; it goes when this ends.
class OtherProgram {
 public:
  OtherProgram() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~OtherProgram() { xcb_disconnect(connection_); }

  ::testing::AssertionResult TakeFocus() {
    if (xcb_connection_has_error(connection_)) return ::testing::AssertionFailure() << "no X";
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection_, window);
    return Focus(window);
  }

  // As a window manager hands the focus back when the player clicks the window.
  ::testing::AssertionResult GiveBack(WId to) { return Focus(static_cast<xcb_window_t>(to)); }

 private:
  ::testing::AssertionResult Focus(xcb_window_t window) {
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window,
                                                 XCB_CURRENT_TIME));
    const bool ok = error == nullptr;
    std::free(error);
    if (!ok) return ::testing::AssertionFailure() << "the focus was refused";
    return ::testing::AssertionSuccess();
  }

  xcb_connection_t* connection_;
};

class InactiveTest : public testing::RunningGame {};

TEST_F(InactiveTest, PauseWhenInactivePausesWhileAnotherProgramHasTheFocus) {
  const struct Case {
    const char* what;
    bool option;
    bool pausedBefore;  // by the player
    bool pausedAway, pausedBack;
  } cases[] = {
      {"off", false, false, false, false},
      {"on", true, false, true, false},
      {"on, paused by the player", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window->findChild<QAction*>("mnuPauseWhenInactive")->setChecked(c.option);
    bool away = false, back = false;
    int32_t count = 0;
    OtherProgram other;
    Play({
        [&] {
          if (c.pausedBefore) window->findChild<QAction*>("mnuPause")->trigger();
          EXPECT_TRUE(other.TakeFocus());
        },
        [&] {
          EXPECT_TRUE(WaitFor([] { return QGuiApplication::focusWindow() == nullptr; }));
          away = window->session().Paused;
          count = machine->InstrCount;
        },
        [&] {
          if (away) {
            EXPECT_EQ(machine->InstrCount, count) << "paused: no frame runs";
          }
          EXPECT_TRUE(other.GiveBack(window->winId()));
          EXPECT_TRUE(WaitFor([] { return QGuiApplication::focusWindow() != nullptr; }));
          back = window->session().Paused;
          if (back) SetPaused(window->session(), false);
        },
    });
    EXPECT_EQ(away, c.pausedAway);
    EXPECT_EQ(back, c.pausedBack);
  }
}

class ViewSettingsTest : public ::testing::Test {
 protected:
  void Open(const std::string& text) {
    std::ofstream(file) << text;
    settings =
        std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
    window = std::make_unique<Arcade>(*machine);
    window->UseSettings(settings.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  testing::TempDir dir;
  std::filesystem::path file = dir.path() / "brimtock.ini";
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  std::unique_ptr<Arcade> window;
};

TEST_F(ViewSettingsTest, TheChoicesAreReadBackAndWhatCannotBeUsedIsOff) {
  const struct Case {
    const char* text;
    bool on;
  } cases[] = {
      {"[view]\nsmoothScaling=true\nscanlines=true\n[emulation]\npauseWhenInactive=true\n", true},
      {"[view]\nsmoothScaling=yes\nscanlines=1\n[emulation]\npauseWhenInactive=\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    file = dir.path() / (std::to_string(&c - cases) + ".ini");
    Open(c.text);
    for (const char* item : {"mnuSmoothScaling", "mnuScanlines", "mnuPauseWhenInactive"}) {
      EXPECT_EQ(window->findChild<QAction*>(item)->isChecked(), c.on) << item;
    }
    window.reset();
    settings.reset();
  }
  // Each change is written.
  file = dir.path() / "changed.ini";
  Open("");
  for (const char* item : {"mnuSmoothScaling", "mnuScanlines", "mnuPauseWhenInactive"})
    window->findChild<QAction*>(item)->trigger();
  window->findChild<QAction*>("mnuScale2")->trigger();
  window.reset();
  settings.reset();
  const QSettings written(QString::fromStdString(file.string()), QSettings::IniFormat);
  EXPECT_EQ(written.value("view/smoothScaling").toString(), "true");
  EXPECT_EQ(written.value("view/scanlines").toString(), "true");
  EXPECT_EQ(written.value("emulation/pauseWhenInactive").toString(), "true");
  EXPECT_EQ(written.value("view/scale").toString(), "2");
}

// A scale the player chose comes back with the place; one that cannot be used leaves the
// saved size as it was.
TEST_F(ViewSettingsTest, TheChosenScaleComesBackAtTheSavedPlace) {
  const struct Case {
    const char* scale;
    QSize picture;  // empty: the window keeps the saved 300 x 300
  } cases[] = {
      {"2", {486, 522}},
      {"3", {729, 783}},
      {"4", {}},  // too large for the screen
      {"seven", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    file = dir.path() / (std::string(c.scale) + ".ini");
    // The saved height is wrong for any scale: the scale decides.
    Open(std::string("[window]\ngeometry=40 30 300 300\n[view]\nscale=") + c.scale + "\n");
    EXPECT_EQ(window->pos(), QPoint(40, 30));
    if (c.picture.isEmpty()) {
      EXPECT_EQ(window->size(), QSize(300, 300));
    } else {
      EXPECT_TRUE(WaitFor([&] { return window->Screen()->size() == c.picture; }))
          << window->Screen()->width() << " x " << window->Screen()->height();
    }
    window.reset();
    settings.reset();
  }
}

}  // namespace
}  // namespace brimtock
