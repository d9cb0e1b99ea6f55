// The window on a real X server: menus, caption, placement, keys from the X server's
// own key events, message boxes and the picture.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "machine.h"
#include "shell/commands.h"
#include "shell/qt/arcade.h"

namespace brimtock {
namespace {

// Spins the event loop until the condition holds or about five seconds have passed.
bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<Arcade>(*machine);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  QAction* Item(const char* name) const {
    if (QMenu* menu = window->findChild<QMenu*>(name)) return menu->menuAction();
    return window->findChild<QAction*>(name);
  }

  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  std::unique_ptr<Arcade> window;
};

// --- Menus ---------------------------------------------------------------

TEST_F(WindowTest, MenuTreeHasItsCaptionsInOrderWithoutShortcuts) {
  struct Level {
    const char* menu;                // nullptr: the menu bar
    std::vector<const char*> items;  // object names, in order
    std::vector<QString> captions;
  };
  const Level levels[] = {
      {nullptr, {"mnuMain", "mnuEmulation", "mnuAbout"}, {"&Main", "&Emulation", "&About"}},
      {"mnuMain",
       {"mnuGames", "mnuResetDravella", "mnuHyphen", "mnuExit"},
       {"&Games", "&Reset", "", "&Exit"}},
      {"mnuGames", {"mnuDravella", "mnuQuenmoor"}, {"&Dravella", "&Quenmoor"}},
      {"mnuEmulation",
       {"mnuViewCharSet", "mnuEmuStop", "mnuFullSpeed"},
       {"&View Character Set", "&Stop", "&Full Speed"}},
  };
  for (const Level& level : levels) {
    SCOPED_TRACE(level.menu ? level.menu : "menu bar");
    QWidget* owner = level.menu ? static_cast<QWidget*>(window->findChild<QMenu*>(level.menu))
                                : window->menuBar();
    ASSERT_NE(owner, nullptr);
    const QList<QAction*> actions = owner->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(level.items.size()));
    for (std::size_t i = 0; i < level.items.size(); ++i) {
      EXPECT_EQ(actions[i], Item(level.items[i])) << level.items[i];
      EXPECT_EQ(actions[i]->text(), level.captions[i]) << level.items[i];
      EXPECT_TRUE(actions[i]->shortcut().isEmpty()) << level.items[i];
    }
  }
  EXPECT_TRUE(Item("mnuHyphen")->isSeparator());
  EXPECT_EQ(Item("mnuAbout")->menu(), nullptr);  // acts on click, opens nothing
  EXPECT_TRUE(Item("mnuFullSpeed")->isCheckable());
  EXPECT_FALSE(Item("mnuFullSpeed")->isChecked());
}

TEST_F(WindowTest, FullSpeedItemSwitchesTheCore) {
  Item("mnuFullSpeed")->trigger();
  EXPECT_TRUE(machine->FullSpeed);
  Item("mnuFullSpeed")->trigger();
  EXPECT_FALSE(machine->FullSpeed);
}

// --- Window --------------------------------------------------------------

TEST_F(WindowTest, CaptionClientAreaAndTitleBarButtons) {
  EXPECT_EQ(window->windowTitle(), "Brimtock Arcade Emulator v0.2");
  ArcadeScreen* screen = window->Screen();
  EXPECT_EQ(screen->objectName(), "ArcadeScreen");
  // The picture covers the whole client area: everything of the window below the menu bar.
  EXPECT_EQ(screen->geometry(), QRect(0, window->menuBar()->height(), 243, 261));
  EXPECT_EQ(window->size(), QSize(243, window->menuBar()->height() + 261));
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(WindowTest, CentredByTheClientAreaSize) {
  const QRect area = window->screen()->geometry();
  EXPECT_EQ(window->frameGeometry().topLeft(),
            QPoint(area.x() + (area.width() - 243) / 2, area.y() + (area.height() - 261) / 2));
}

// --- Message boxes ---------------------------------------------------------

struct ShownBox {
  bool seen = false;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
};

// Records the next modal message box and closes it with its OK button.
void CloseNextBox(ShownBox& shown) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, &shown] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown = {true, box->windowTitle(), box->text(), box->icon(),
             static_cast<int>(box->buttons().size())};
    poll->deleteLater();
    box->button(QMessageBox::Ok)->click();
  });
  poll->start(10);
}

TEST_F(WindowTest, MessageBoxesOfTheMenus) {
  struct Case {
    const char* item;
    QString title;
    QMessageBox::Icon icon;
    QString text;
  } cases[] = {
      {"mnuAbout", "Brimtock v0.2", QMessageBox::Information,
       "Brimtock Arcade Emulator v0.2\nPlease read README.TXT for more details\n"
       "Thank you for using Brimtock v0.2"},
      {"mnuEmuStop", "Dravella", QMessageBox::NoIcon, "Exit Address=$0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ShownBox shown;
    CloseNextBox(shown);
    QAction* item = Item(c.item);
    if (window->menuBar()->actions().contains(item)) {
      // A click on the bar: the box comes up at once, no menu opens.
      QTest::mouseClick(window->menuBar(), Qt::LeftButton, {},
                        window->menuBar()->actionGeometry(item).center());
    } else {
      item->trigger();
    }
    ASSERT_TRUE(WaitFor([&] { return shown.seen; }));
    EXPECT_EQ(shown.title, c.title);
    EXPECT_EQ(shown.icon, c.icon);
    EXPECT_EQ(shown.text, c.text);  // three lines, no stray carriage return
    EXPECT_EQ(shown.buttons, 1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
}

// --- Keys ----------------------------------------------------------------

// Presses keys on the X server itself, as a keyboard would.
void Xdotool(const QStringList& arguments) {
  ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

struct Latches {
  uint8_t ctrl, left, up, right, down, one, three;
  friend bool operator==(const Latches&, const Latches&) = default;
};
Latches Read(const Machine& m) {
  return {m.KeyCtrl, m.KeyLeft, m.KeyUp, m.KeyRight, m.KeyDown, m.Key1, m.Key3};
}
void PrintTo(const Latches& l, std::ostream* os) {
  *os << "ctrl " << +l.ctrl << " left " << +l.left << " up " << +l.up << " right " << +l.right
      << " down " << +l.down << " 1:" << +l.one << " 3:" << +l.three;
}

class KeyTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(window->Screen()->hasFocus());
  }
  void ReleaseAll() {
    machine->KeysHeld = 0;
    ClearKeyLatches(*machine);
    machine->StopRequested = 0;
  }
};

TEST_F(KeyTest, KeyMapByPhysicalKey) {
  struct Case {
    const char* keys;  // xdotool key names
    Latches expected;
  } cases[] = {
      {"Control_L", {1, 0, 0, 0, 0, 0, 0}}, {"Control_R", {1, 0, 0, 0, 0, 0, 0}},
      {"Left", {0, 1, 0, 0, 0, 0, 0}},      {"Up", {0, 0, 1, 0, 0, 0, 0}},
      {"Right", {0, 0, 0, 1, 0, 0, 0}},     {"Down", {0, 0, 0, 0, 1, 0, 0}},
      {"1", {0, 0, 0, 0, 0, 1, 0}},         {"shift+1", {0, 0, 0, 0, 0, 1, 0}},
      {"3", {0, 0, 0, 0, 0, 0, 1}},         {"shift+3", {0, 0, 0, 0, 0, 0, 1}},
      {"KP_1", {0, 0, 0, 0, 0, 0, 0}},      {"KP_3", {0, 0, 0, 0, 0, 0, 0}},
      {"KP_End", {0, 0, 0, 0, 0, 0, 0}},    {"2", {0, 0, 0, 0, 0, 0, 0}},
      {"a", {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ReleaseAll();
    // Escape comes last: once its stop request is seen, the keys before it have arrived.
    Xdotool({"key", c.keys, "Escape"});
    ASSERT_TRUE(WaitFor([&] { return machine->StopRequested == 1; }));
    EXPECT_EQ(Read(*machine), c.expected);
    // Every key has been let go again: the frame end clears what the keys set.
    ClearKeyLatches(*machine);
    EXPECT_EQ(Read(*machine), Latches{});
  }
}

TEST_F(KeyTest, HeldKeyStaysDownUntilItsRealRelease) {
  ReleaseAll();
  Xdotool({"keydown", "Left"});
  ASSERT_TRUE(WaitFor([&] { return machine->KeyLeft == 1; }));
  ClearKeyLatches(*machine);
  EXPECT_EQ(machine->KeyLeft, 1) << "a held key reads pressed in the next frame";

  // The release half of an auto-repeat pair is not a release.
  QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(window->Screen(), &repeatRelease);
  ClearKeyLatches(*machine);
  EXPECT_EQ(machine->KeyLeft, 1);

  Xdotool({"keyup", "Left", "key", "Escape"});
  ASSERT_TRUE(WaitFor([&] { return machine->StopRequested == 1; }));
  EXPECT_EQ(machine->KeyLeft, 1) << "a release keeps the latch until the frame ends";
  ClearKeyLatches(*machine);
  EXPECT_EQ(machine->KeyLeft, 0);
}

// --- Picture -------------------------------------------------------------

constexpr Rgb kRed{255, 0, 0};
constexpr QRgb kGrabRed = qRgb(255, 0, 0), kGrabBlack = qRgb(0, 0, 0);

// What the X server shows of the picture surface, once the pixel at (x, y) of the
// grab has the colour the refresh should bring there.
QImage OnScreen(const Arcade& window, int x, int y, QRgb colour) {
  const ArcadeScreen& screen = *window.Screen();
  auto grab = [&] {
    return window.screen()
        ->grabWindow(window.winId(), screen.x(), screen.y(), screen.width(), screen.height())
        .toImage();
  };
  WaitFor([&] { return grab().pixel(x, y) == colour; });
  return grab();
}

TEST_F(WindowTest, PictureStartsInMenuTextColourAndShowsDrawnPixels) {
  const QColor menuText = QApplication::palette("QMenu").color(QPalette::WindowText);
  EXPECT_EQ(OnScreen(*window, 100, 100, menuText.rgb()).pixel(100, 100), menuText.rgb());

  Host& host = *machine->host;
  ASSERT_EQ(&host, static_cast<Host*>(window.get()));
  host.ClearScreen();
  host.SetScreenPixel(10, 20, kRed);
  host.SetScreenPixel(242, 260, kRed);  // the last pixel the client area shows
  host.SetScreenPixel(256, 256, kRed);  // beyond it: clipped
  host.SetScreenPixel(-1, 0, kRed);
  host.RefreshScreen();
  const QImage picture = OnScreen(*window, 10, 20, kGrabRed);
  ASSERT_EQ(picture.size(), QSize(243, 261));
  EXPECT_EQ(picture.pixel(10, 20), kGrabRed);
  EXPECT_EQ(picture.pixel(11, 20), kGrabBlack);
  EXPECT_EQ(picture.pixel(10, 21), kGrabBlack);
  EXPECT_EQ(picture.pixel(242, 260), kGrabRed);
  EXPECT_EQ(picture.pixel(0, 0), kGrabBlack);

  // Changes far apart, at the top and near the bottom, reach the screen from one
  // refresh after the picture has settled.
  host.SetScreenPixel(5, 3, kRed);
  host.SetScreenPixel(120, 16, kRed);
  host.SetScreenPixel(200, 250, kRed);
  host.RefreshScreen();
  const QImage apart = OnScreen(*window, 200, 250, kGrabRed);
  EXPECT_EQ(apart.pixel(5, 3), kGrabRed);
  EXPECT_EQ(apart.pixel(120, 16), kGrabRed);
  EXPECT_EQ(apart.pixel(120, 100), kGrabBlack);
}

TEST_F(WindowTest, ResizedFramePicksTheLargestWholeScaleCentredOnBlack) {
  struct Case {
    int width, height;  // of the client area
    int scale, left, top;
  } cases[] = {
      {243, 261, 1, 0, 0}, {300, 280, 1, 28, 9},   {486, 522, 2, 0, 0},
      {500, 530, 2, 7, 4}, {800, 600, 2, 157, 39}, {729, 783, 3, 0, 0},
  };
  Host& host = *machine->host;
  host.ClearScreen();
  int px = 10;  // a fresh pixel for each size, two apart, so its neighbours stay black
  host.SetScreenPixel(px, 20, kRed);
  host.RefreshScreen();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    window->resize(c.width, window->menuBar()->height() + c.height);
    ASSERT_TRUE(WaitFor([&] { return window->Screen()->size() == QSize(c.width, c.height); }));
    // The resize repaints the whole picture at its new scale first.
    OnScreen(*window, c.left + px * c.scale, c.top + 20 * c.scale, kGrabRed);
    px += 2;
    host.SetScreenPixel(px, 20, kRed);
    host.RefreshScreen();  // the refresh alone has to bring it to its scaled place
    const int x = c.left + px * c.scale, y = c.top + 20 * c.scale;
    const QImage picture = OnScreen(*window, x, y, kGrabRed);
    EXPECT_EQ(picture.pixel(x, y), kGrabRed);
    EXPECT_EQ(picture.pixel(x + c.scale - 1, y + c.scale - 1), kGrabRed);
    EXPECT_EQ(picture.pixel(x + c.scale, y), kGrabBlack);
    EXPECT_EQ(picture.pixel(x - 1, y), kGrabBlack);
    EXPECT_EQ(picture.pixel(x, y + c.scale), kGrabBlack);
    if (c.left > 0 || c.top > 0) {
      EXPECT_EQ(picture.pixel(0, 0), kGrabBlack);  // the border
    }
  }
}

// --- Event pump and pacing ---------------------------------------------------

TEST_F(WindowTest, PumpRunsPendingHandlersBetweenInstructions) {
  QTest::qWait(2);  // longer than the pump's interval since its last pass
  bool ran = false;
  QMetaObject::invokeMethod(
      window.get(), [&] { ran = true; }, Qt::QueuedConnection);
  // As the run loop calls it: once after each of a frame's instructions.
  for (int instruction = 0; instruction < 1024 && !ran; ++instruction) machine->host->PumpEvents();
  EXPECT_TRUE(ran);
}

TEST_F(WindowTest, WaitReturnsAtItsDeadlineAndHandlesEventsMeanwhile) {
  Host& host = *machine->host;
  bool ran = false;
  QTimer::singleShot(5, window.get(), [&] { ran = true; });
  const Host::Clock::time_point due = host.Now() + std::chrono::milliseconds(30);
  host.WaitUntil(due);
  EXPECT_GE(host.Now(), due);
  EXPECT_TRUE(ran);
  host.WaitUntil(due - std::chrono::seconds(1));  // already past: returns
}

}  // namespace
}  // namespace brimtock

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
