// The window on a real X server: menus, caption, placement, keys from the X server's
// own key events, message boxes and the picture.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "boards/controls.h"
#include "frontends/qt/arcade.h"
#include "frontends/qt/debugger_window.h"
#include "machine.h"
#include "running_game.h"
#include "services/session.h"
#include "video/video.h"

namespace brimtock {

void PrintTo(const Arcade::KeyRole& role, std::ostream* os) {
  using Kind = Arcade::KeyRole::Kind;
  static constexpr const char* kControls[] = {"Ctrl", "Left", "Up", "Right", "Down", "1", "3"};
  switch (role.kind) {
    case Kind::None: *os << "none"; break;
    case Kind::Stop: *os << "stop"; break;
    case Kind::Rewind: *os << "rewind"; break;
    case Kind::Control: *os << "control " << kControls[static_cast<int>(role.control)]; break;
  }
}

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

TEST_F(WindowTest, MenuTreeHasItsCaptionsInOrderAndShortcuts) {
  struct Level {
    const char* menu;                // nullptr: the menu bar
    std::vector<const char*> items;  // object names, in order
    std::vector<QString> captions;
    std::vector<QString> shortcuts;  // none for every item when empty
  };
  const Level levels[] = {
      {nullptr,
       {"mnuMain", "mnuEmulation", "mnuView", "mnuAbout"},
       {"&Main", "&Emulation", "&View", "&About"},
       {}},
      {"mnuView",
       {"mnuFullscreen", "mnuScale", "mnuFit", "mnuSmoothScaling", "mnuScanlines", "mnuViewHyphen",
        "mnuStatusBar"},
       {"&Fullscreen", "&Scale", "F&it", "S&mooth Scaling", "Scan&lines", "", "Status &Bar"},
       {"F11", "", "", "", "", "", ""}},
      {"mnuScale",
       {"mnuScale1", "mnuScale2", "mnuScale3", "mnuScale4"},
       {"&1x", "&2x", "&3x", "&4x"},
       {}},
      {"mnuFit",
       {"mnuFitWhole", "mnuFitAspect"},
       {"&Whole Multiples", "&Largest with Its Aspect"},
       {}},
      {"mnuMain",
       {"mnuGames", "mnuResetDravella", "mnuRomFolder", "mnuHyphen", "mnuExit"},
       {"&Games", "&Reset", "ROM &Folder...", "", "&Exit"},
       {}},
      {"mnuGames", {"mnuDravella", "mnuQuenmoor"}, {"&Dravella", "&Quenmoor"}, {}},
      {"mnuEmulation",
       {"mnuViewCharSet", "mnuEmuStop", "mnuDebugger", "mnuReloadRoms", "mnuReloadOnChange",
        "mnuFullSpeed", "mnuEmuHyphen1", "mnuPause", "mnuPauseWhenInactive", "mnuFrameAdvance",
        "mnuEmuHyphen2", "mnuSaveState", "mnuLoadState", "mnuStateSlot", "mnuRewind",
        "mnuScreenshot", "mnuControls", "mnuRecordInput", "mnuPlayRecording"},
       {"&View Character Set", "&Stop", "&Debugger", "Reload RO&Ms", "Reload &When Files Change",
        "&Full Speed", "", "&Pause", "Pause When Inac&tive", "Frame &Advance", "", "Sav&e State",
        "&Load State", "State Sl&ot", "&Rewind (hold Backspace)", "Save Screens&hot",
        "Co&ntrols...", "Record &Input...", "Play Re&cording..."},
       {"", "", "Ctrl+D", "Ctrl+R", "", "", "", "P", "", "K", "", "F5", "F7", "", "", "F12", "", "",
        ""}},
      {"mnuStateSlot",
       {"mnuStateSlot0", "mnuStateSlot1", "mnuStateSlot2", "mnuStateSlot3", "mnuStateSlot4",
        "mnuStateSlot5", "mnuStateSlot6", "mnuStateSlot7", "mnuStateSlot8", "mnuStateSlot9",
        "mnuSlotHyphen", "mnuNextSlot", "mnuPreviousSlot"},
       {"&0", "&1", "&2", "&3", "&4", "&5", "&6", "&7", "&8", "&9", "", "&Next Slot",
        "&Previous Slot"},
       {"", "", "", "", "", "", "", "", "", "", "", "F6", "Shift+F6"}},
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
      const QString shortcut = level.shortcuts.empty() ? QString() : level.shortcuts[i];
      EXPECT_EQ(actions[i]->shortcut().toString(), shortcut) << level.items[i];
    }
  }
  EXPECT_TRUE(Item("mnuHyphen")->isSeparator());
  EXPECT_EQ(Item("mnuAbout")->menu(), nullptr);  // acts on click, opens nothing
  EXPECT_TRUE(Item("mnuFullSpeed")->isCheckable());
  EXPECT_FALSE(Item("mnuFullSpeed")->isChecked());
  EXPECT_TRUE(Item("mnuReloadOnChange")->isCheckable());
  EXPECT_FALSE(Item("mnuReloadOnChange")->isChecked());
  // The Pause key pauses too.
  EXPECT_EQ(Item("mnuPause")->shortcuts(), (QList<QKeySequence>{Qt::Key_P, Qt::Key_Pause}));
  EXPECT_TRUE(Item("mnuStateSlot0")->isChecked());
  EXPECT_EQ(Item("mnuFullscreen")->shortcuts(),
            (QList<QKeySequence>{Qt::Key_F11, Qt::ALT | Qt::Key_Return, Qt::ALT | Qt::Key_Enter}));
  EXPECT_TRUE(Item("mnuFitWhole")->isChecked());
  EXPECT_FALSE(Item("mnuStatusBar")->isChecked());
  for (const char* off : {"mnuPauseWhenInactive", "mnuSmoothScaling", "mnuScanlines"}) {
    EXPECT_TRUE(Item(off)->isCheckable()) << off;
    EXPECT_FALSE(Item(off)->isChecked()) << off;
  }
}

// An access key used twice in one menu only moves the highlight between its items, and
// neither runs: every menu of the window and of the debugger has each letter once.
TEST_F(WindowTest, NoMenuHasAnAccessKeyTwice) {
  DebuggerWindow debugger(window->session(), [] {});
  std::vector<QWidget*> menus;
  for (QWidget* top : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(&debugger)}) {
    for (QMenuBar* bar : top->findChildren<QMenuBar*>()) menus.push_back(bar);
    for (QMenu* menu : top->findChildren<QMenu*>()) menus.push_back(menu);
  }
  ASSERT_GE(menus.size(), 10u);
  for (QWidget* menu : menus) {
    std::map<int, QString> byKey;
    for (QAction* action : menu->actions()) {
      const QKeySequence key = QKeySequence::mnemonic(action->text());
      if (key.isEmpty()) continue;
      const auto [first, fresh] = byKey.emplace(key[0].key(), action->text());
      EXPECT_TRUE(fresh) << menu->objectName().toStdString() << ": \""
                         << first->second.toStdString() << "\" and \""
                         << action->text().toStdString() << "\"";
    }
  }
}

// Alt+E, then V: the character set is shown and the menu closes.
TEST_F(WindowTest, AltEThenVViewsTheCharacterSet) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  bool viewed = false;
  QObject::connect(Item("mnuViewCharSet"), &QAction::triggered, [&] { viewed = true; });
  QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
  ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_V);
  EXPECT_TRUE(WaitFor([&] { return viewed; }));
  EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
}

// --- A first start --------------------------------------------------------

// A start with no ROM set in any place the program looks: the picture names the demo
// sets when they are installed (in the data folders), and the ROM Folder; the Demo
// submenu starts each installed set from its own folder.
TEST(FirstStart, WithNoRomSetTheHintNamesTheDemosAndTheRomFolder) {
  const struct Case {
    const char* what;
    bool setBeside;      // a set beside the program
    bool demoInstalled;  // a Dravella demo set in <data>/brimtock/demo
    QString hint;
  } cases[] = {
      {"a set beside the program", true, true, "Choose a game from Main > Games"},
      {"no set, the demos installed", false, true,
       "No ROM set was found.\nTry Main > Games > Demo,\nor choose Main > ROM Folder..."},
      {"no set, no demos", false, false,
       "No ROM set was found.\nChoose the folder of yours\nin Main > ROM Folder..."},
  };
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME"), dataDirs = qgetenv("XDG_DATA_DIRS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir beside, data, demo;
    if (c.setBeside) testing::WriteCountingRoms(beside);
    if (c.demoInstalled) {
      testing::WriteCountingRoms(demo);
      std::filesystem::create_directories(data.path() / "brimtock");
      std::filesystem::create_directory_symlink(demo.path(), data.path() / "brimtock" / "demo");
    }
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((beside.path() / "none").string()));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(data.path().string()));
    Machine machine;
    Arcade window(machine, beside.path());
    EXPECT_EQ(window.Screen()->Hint().toStdString(), c.hint.toStdString());
    auto* demos = window.findChild<QMenu*>("mnuDemo");
    ASSERT_EQ(demos != nullptr, c.demoInstalled);
    if (!demos) continue;
    // Only the board whose set is there.
    ASSERT_EQ(demos->actions().size(), 1);
    EXPECT_EQ(demos->actions().front()->objectName(), "mnuDravellaDemo");
    if (c.setBeside) continue;
    int32_t ran = 0;
    QTimer::singleShot(300, &window, [&] {
      ran = machine.InstrCount;
      RequestStop(machine);
    });
    demos->actions().front()->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return machine.StopRequested == 1; }, 5000));
    EXPECT_EQ(machine.CurrentBoard, Board::Dravella);
    EXPECT_GT(ran, 1024) << "the demo set's program did not run";
  }
  qputenv("XDG_DATA_HOME", dataHome);
  qputenv("XDG_DATA_DIRS", dataDirs);
}

// --- View ----------------------------------------------------------------

TEST_F(WindowTest, ScaleItemsResizeThePictureAreaAndTheStatusBarAddsALineBelowIt) {
  for (int k : {2, 3, 1}) {
    SCOPED_TRACE(k);
    Item(QString("mnuScale%1").arg(k).toUtf8().constData())->trigger();
    ASSERT_TRUE(WaitFor([&] { return window->Screen()->size() == QSize(243 * k, 261 * k); }));
  }
  Item("mnuStatusBar")->trigger();
  ASSERT_TRUE(WaitFor([&] { return window->statusBar()->isVisible(); }));
  EXPECT_TRUE(WaitFor([&] { return window->Screen()->size() == QSize(243, 261); }));
  auto* status = window->findChild<QLabel*>("StatusText");
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->text().startsWith("No game · no game · ")) << status->text().toStdString();
  Item("mnuStatusBar")->trigger();
  EXPECT_TRUE(
      WaitFor([&] { return window->size() == QSize(243, window->menuBar()->height() + 261); }));
}

TEST_F(WindowTest, FullscreenCoversTheScreenAndComesBackToItsSize) {
  const QRect before = window->geometry();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window->Screen(), Qt::Key_F11);
  EXPECT_TRUE(Item("mnuFullscreen")->isChecked());
  EXPECT_TRUE(WaitFor([&] { return window->geometry() == window->screen()->geometry(); }));
  QTest::keyClick(window->Screen(), Qt::Key_Escape);  // the game's key: it stays
  QTest::qWait(100);
  EXPECT_EQ(window->geometry(), window->screen()->geometry());
  QTest::keyClick(window->Screen(), Qt::Key_Return, Qt::AltModifier);
  EXPECT_FALSE(Item("mnuFullscreen")->isChecked());
  EXPECT_TRUE(WaitFor([&] { return window->geometry() == before; }));
}

TEST_F(WindowTest, FullSpeedItemSwitchesTheCore) {
  Item("mnuFullSpeed")->trigger();
  EXPECT_TRUE(window->session().FullSpeed);
  Item("mnuFullSpeed")->trigger();
  EXPECT_FALSE(window->session().FullSpeed);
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

using Role = Arcade::KeyRole;
constexpr Role kStop{Role::Kind::Stop};
constexpr Role RoleFor(Control c) { return {Role::Kind::Control, c}; }

// The roles of the key presses the picture receives, leaving out keys of no role
// (Num Lock and Shift pressed on the way, and keys the game does not use) and a
// role that repeats the one before: xdotool presses Control_L along with Control_R.
class RoleRecorder : public QObject {
 public:
  explicit RoleRecorder(QWidget* target) { target->installEventFilter(this); }
  std::vector<Role> roles;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const Role role = Arcade::RoleOf(*static_cast<QKeyEvent*>(event));
      if (role != Role{} && (roles.empty() || roles.back() != role)) roles.push_back(role);
    }
    return false;
  }
};

class KeyTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(window->Screen()->hasFocus());
  }
  void ReleaseAll() {
    ReleaseAllKeys(*machine);
    machine->StopRequested = 0;
  }
  // Whether each control's latch is set, in the order of Control.
  std::vector<bool> LatchesSet() const {
    std::vector<bool> set;
    for (const ControlLatch& l : kControlLatches) set.push_back((*machine).*l.latch != 0);
    return set;
  }
};

// The keys as the X server delivers them: the role the window gives each, and the
// latch the game then reads.
TEST_F(KeyTest, RolesOfTheKeysByPhysicalKey) {
  struct Case {
    const char* keys;         // xdotool key names, Escape after them
    std::vector<Role> roles;  // of the presses with a role, Escape's last
  } cases[] = {
      {"Control_L", {RoleFor(Control::Ctrl), kStop}},
      {"Control_R", {RoleFor(Control::Ctrl), kStop}},
      {"Left", {RoleFor(Control::Left), kStop}},
      {"Up", {RoleFor(Control::Up), kStop}},
      {"Right", {RoleFor(Control::Right), kStop}},
      {"Down", {RoleFor(Control::Down), kStop}},
      {"1", {RoleFor(Control::One), kStop}},
      {"shift+1", {RoleFor(Control::One), kStop}},
      {"3", {RoleFor(Control::Three), kStop}},
      {"shift+3", {RoleFor(Control::Three), kStop}},
      {"KP_1", {kStop}},
      {"KP_3", {kStop}},
      {"KP_End", {kStop}},
      {"2", {kStop}},
      {"a", {kStop}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ReleaseAll();
    RoleRecorder recorder(window->Screen());
    // Escape comes last: once its stop request is seen, the keys before it have arrived.
    Xdotool({"key", c.keys, "Escape"});
    ASSERT_TRUE(WaitFor([&] { return machine->StopRequested == 1; }));
    EXPECT_EQ(recorder.roles, c.roles);
    std::vector<bool> expected(kControlCount, false);
    for (const Role& role : c.roles) {
      if (role.kind == Role::Kind::Control) expected[static_cast<int>(role.control)] = true;
    }
    EXPECT_EQ(LatchesSet(), expected);
    // Every key has been let go again: the frame end clears what the keys set.
    ClearKeyLatches(*machine);
    EXPECT_EQ(LatchesSet(), std::vector<bool>(kControlCount, false));
  }
}

// Keys the US layout of the test's X server cannot produce: the digits' own physical
// keys decide under any layout, a digit elsewhere or on the keypad is no control,
// and an event without a scan code (made by software) goes by its key.
TEST(KeyRoles, DigitsByPhysicalKeyUnderOtherLayouts) {
  constexpr quint32 kKey1 = 10, kKey2 = 11, kKey3 = 12, kKeypad1 = 87;
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode;
    Role role;
  } cases[] = {
      {"& on the 1 key", Qt::Key_Ampersand, Qt::NoModifier, kKey1, RoleFor(Control::One)},
      {"\" on the 3 key", Qt::Key_QuoteDbl, Qt::NoModifier, kKey3, RoleFor(Control::Three)},
      {"1 on the 2 key", Qt::Key_1, Qt::NoModifier, kKey2, Role{}},
      {"1 on the keypad", Qt::Key_1, Qt::KeypadModifier, kKeypad1, Role{}},
      {"3 without a scan code", Qt::Key_3, Qt::NoModifier, 0, RoleFor(Control::Three)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0);
    EXPECT_EQ(Arcade::RoleOf(event), c.role);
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

constexpr uint8_t kLit = 3;  // palette value of kGrabCyan
constexpr QRgb kGrabCyan = qRgb(0, 128, 128), kGrabBlack = qRgb(0, 0, 0);

// What the X server shows of the picture surface, once the pixel at (x, y) of the
// grab has the colour the frame should bring there.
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

// Frames made in the machine's screen and handed to the window as the run loop hands
// them: only the marked pixels are new.
void Light(Machine& m, int x, int y) {
  m.Screen.Row(y)[x] = kLit;
  m.Screen.Mark(x, y);
}
void RefreshScreen(Arcade& window, Machine& m) {
  window.RefreshScreen(m.Screen);
  m.Screen.Taken();
}

TEST_F(WindowTest, PictureStartsInMenuTextColourAndShowsDrawnPixels) {
  const QColor menuText = QApplication::palette("QMenu").color(QPalette::WindowText);
  EXPECT_EQ(OnScreen(*window, 100, 100, menuText.rgb()).pixel(100, 100), menuText.rgb());

  ClearScreen(*machine);
  Light(*machine, 10, 20);
  Light(*machine, 242, 256);  // the last pixel of the picture's last row in the client area
  Light(*machine, 256, 256);  // beyond the client area: clipped
  RefreshScreen(*window, *machine);
  const QImage picture = OnScreen(*window, 10, 20, kGrabCyan);
  ASSERT_EQ(picture.size(), QSize(243, 261));
  EXPECT_EQ(picture.pixel(10, 20), kGrabCyan);
  EXPECT_EQ(picture.pixel(11, 20), kGrabBlack);
  EXPECT_EQ(picture.pixel(10, 21), kGrabBlack);
  EXPECT_EQ(picture.pixel(242, 256), kGrabCyan);
  EXPECT_EQ(picture.pixel(242, 260), kGrabBlack);  // below the picture's rows: erased
  EXPECT_EQ(picture.pixel(0, 0), kGrabBlack);

  // Changes far apart, at the top and near the bottom, reach the screen from one
  // frame after the picture has settled.
  Light(*machine, 5, 3);
  Light(*machine, 120, 16);
  Light(*machine, 200, 250);
  RefreshScreen(*window, *machine);
  const QImage apart = OnScreen(*window, 200, 250, kGrabCyan);
  EXPECT_EQ(apart.pixel(5, 3), kGrabCyan);
  EXPECT_EQ(apart.pixel(120, 16), kGrabCyan);
  EXPECT_EQ(apart.pixel(120, 100), kGrabBlack);
}

TEST_F(WindowTest, ChangesWithinARowReachTheScreenAndTheUnchangedPixelsBetweenStay) {
  // Each frame lights its pixels; the earlier frames' pixels stay lit under the later
  // ones, also where a later frame marks them again unchanged, between its changes.
  const std::vector<std::vector<QPoint>> frames = {
      {{100, 40}, {8, 47}},
      {{0, 40}, {242, 40}, {100, 40}, {120, 45}, {7, 47}, {16, 47}},  // both ends, one band
      {{239, 33}, {240, 33}, {31, 32}, {32, 32}, {100, 40}},  // on either side of a column edge
  };
  ClearScreen(*machine);
  RefreshScreen(*window, *machine);
  std::vector<QPoint> lit;
  for (const auto& frame : frames) {
    for (const QPoint p : frame) {
      Light(*machine, p.x(), p.y());
      lit.push_back(p);
    }
    RefreshScreen(*window, *machine);
    const QImage picture = OnScreen(*window, frame.front().x(), frame.front().y(), kGrabCyan);
    for (const QPoint p : lit) {
      SCOPED_TRACE(::testing::Message() << p.x() << "," << p.y());
      EXPECT_EQ(picture.pixel(p), kGrabCyan);
    }
    EXPECT_EQ(picture.pixel(50, 40), kGrabBlack);
    EXPECT_EQ(picture.pixel(241, 40), kGrabBlack);
  }
}

TEST_F(WindowTest, PictureComesBackWholeWhereAnotherWindowCoveredIt) {
  ClearScreen(*machine);
  RefreshScreen(*window, *machine);
  QApplication::processEvents();  // the repaint that taking the hint away asks for
  // Two frames after the first, each sent alone, as a paced game's frames are: farther
  // apart than the few milliseconds within which the window gathers frames into one paint.
  QTest::qSleep(20);
  Light(*machine, 30, 40);
  RefreshScreen(*window, *machine);
  OnScreen(*window, 30, 40, kGrabCyan);
  QTest::qSleep(20);
  Light(*machine, 200, 220);
  RefreshScreen(*window, *machine);
  OnScreen(*window, 200, 220, kGrabCyan);

  // A window of white over the whole picture, then gone: the X server has the picture
  // drawn again from what the toolkit holds.
  QWidget cover(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
  QPalette white;
  white.setColor(QPalette::Window, Qt::white);
  cover.setPalette(white);
  cover.setAutoFillBackground(true);
  const ArcadeScreen& screen = *window->Screen();
  cover.setGeometry(QRect(screen.mapToGlobal(QPoint()), screen.size()));
  cover.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
  ASSERT_EQ(OnScreen(*window, 30, 40, qRgb(255, 255, 255)).pixel(30, 40), qRgb(255, 255, 255));
  cover.hide();

  const QImage picture = OnScreen(*window, 200, 220, kGrabCyan);
  EXPECT_EQ(picture.pixel(30, 40), kGrabCyan);
  EXPECT_EQ(picture.pixel(200, 220), kGrabCyan);
  EXPECT_EQ(picture.pixel(100, 100), kGrabBlack);
}

TEST_F(WindowTest, ResizedFramePicksTheLargestWholeScaleCentredOnBlack) {
  struct Case {
    int width, height;  // of the client area
    int scale, left, top;
  } cases[] = {
      {243, 261, 1, 0, 0}, {300, 280, 1, 28, 9},   {486, 522, 2, 0, 0},
      {500, 530, 2, 7, 4}, {800, 600, 2, 157, 39}, {729, 783, 3, 0, 0},
  };
  ClearScreen(*machine);
  int px = 10;  // a fresh pixel for each size, two apart, so its neighbours stay black
  Light(*machine, px, 20);
  RefreshScreen(*window, *machine);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    window->resize(c.width, window->menuBar()->height() + c.height);
    ASSERT_TRUE(WaitFor([&] { return window->Screen()->size() == QSize(c.width, c.height); }));
    // The resize repaints the whole picture at its new scale first.
    OnScreen(*window, c.left + px * c.scale, c.top + 20 * c.scale, kGrabCyan);
    px += 2;
    Light(*machine, px, 20);
    RefreshScreen(*window, *machine);  // the frame alone has to bring it to its scaled place
    const int x = c.left + px * c.scale, y = c.top + 20 * c.scale;
    const QImage picture = OnScreen(*window, x, y, kGrabCyan);
    EXPECT_EQ(picture.pixel(x, y), kGrabCyan);
    EXPECT_EQ(picture.pixel(x + c.scale - 1, y + c.scale - 1), kGrabCyan);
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
  // As the run loop calls it: between a frame's instructions, a frame's worth of calls.
  for (int call = 0; call < 1024 && !ran; ++call) window->PumpEvents();
  EXPECT_TRUE(ran);
}

TEST_F(WindowTest, WaitReturnsAtItsDeadlineAndHandlesEventsMeanwhile) {
  Host& host = *window;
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
