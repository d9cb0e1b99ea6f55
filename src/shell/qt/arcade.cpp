#include "shell/qt/arcade.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <thread>

namespace brimtock {

namespace {

constexpr const char* kCaption = "Brimtock Arcade Emulator v0.2";
constexpr const char* kAboutTitle = "Brimtock v0.2";
constexpr const char* kAboutText =
    "Brimtock Arcade Emulator v0.2\r\n"
    "Please read README.TXT for more details\r\n"
    "Thank you for using Brimtock v0.2";

// Events wait at most this long while a frame runs; a pass over the event queue
// costs about a microsecond, too much to pay after each of 5000 instructions.
constexpr auto kPumpInterval = std::chrono::microseconds(500);
// Reading the clock costs more than an instruction, so only every few calls read
// it; that many instructions take a microsecond or two.
constexpr int kCallsPerClockCheck = 32;

// X keycodes (evdev numbering, used by X servers and Wayland compositors on Linux)
// of the main keyboard's digits 1 and 3. The physical key decides, whatever the
// layout and the shift state make of it.
constexpr quint32 kNativeDigit1 = 10;
constexpr quint32 kNativeDigit3 = 12;

bool NativeCodesAreEvdev() {
  static const bool evdev = QGuiApplication::platformName() == QLatin1String("xcb") ||
                            QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  return evdev;
}

// Ctrl+C copies the box's title and text, as message boxes on Windows do: a player
// can paste the name of a missing file into a report.
class MessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      QGuiApplication::clipboard()->setText(windowTitle() + "\n\n" + text());
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
};

// The toolkit holds back a close request for a window under a modal box, and the
// program must end at once then too; so the request is also taken where it arrives
// from the X server.
class CloseRequestFilter : public QAbstractNativeEventFilter {
 public:
  CloseRequestFilter(QWidget& window, std::function<void()> close)
      : window_(window), close_(std::move(close)) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    xcb_connection_t* connection = x11->connection();
    constexpr std::string_view name = "WM_DELETE_WINDOW";
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, name.size(), name.data()), nullptr);
    if (reply) deleteWindow_ = reply->atom;
    std::free(reply);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (deleteWindow_ == XCB_ATOM_NONE || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format == 32 && client->data.data32[0] == deleteWindow_ &&
        client->window == window_.winId()) {
      close_();
    }
    return false;
  }

 private:
  QWidget& window_;
  std::function<void()> close_;
  xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
};

}  // namespace

Arcade::Arcade(Machine& m, std::filesystem::path romDirectory)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_(m),
      session_(m, *this),
      romDirectory_(std::move(romDirectory)),
      screen_(new ArcadeScreen(QApplication::palette("QMenu").color(QPalette::WindowText), this)) {
  setObjectName("Arcade");
  setWindowTitle(kCaption);
  screen_->setObjectName("ArcadeScreen");
  setCentralWidget(screen_);
  BuildMenus();

  // Key preview: the window sees every key before the screen, which then hands it
  // to the window's handler as well; the second call sets the same latch again.
  screen_->installEventFilter(this);
  screen_->forwardKey = [this](QKeyEvent* event) { HandleKey(event); };
  screen_->setFocus();

  resize(ArcadeScreen::kWidth,
         menuBar()->heightForWidth(ArcadeScreen::kWidth) + ArcadeScreen::kHeight);
  PlaceAtCentre();
  closeRequests_ = std::make_unique<CloseRequestFilter>(*this, [this] { ExitProgram(session_); });
  qApp->installNativeEventFilter(closeRequests_.get());
  pacing_.setTimerType(Qt::PreciseTimer);
  pacing_.setSingleShot(true);
}

void Arcade::ConfigureToolkit() {
  // A frame changes a few small areas of the picture. Through shared memory the
  // toolkit waits for a reply from the X server before each repaint, which costs
  // more than sending those areas over the connection. A player's own setting wins.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

Arcade::~Arcade() { qApp->removeNativeEventFilter(closeRequests_.get()); }

void Arcade::BuildMenus() {
  QMenuBar* bar = menuBar();

  QMenu* main = bar->addMenu("&Main");
  main->setObjectName("mnuMain");
  QMenu* games = main->addMenu("&Games");
  games->setObjectName("mnuGames");
  AddCommand(games, "mnuDravella", "&Dravella", [this] { StartGame(session_, Game::Dravella); });
  AddCommand(games, "mnuQuenmoor", "&Quenmoor", [this] { StartGame(session_, Game::Quenmoor); });
  AddCommand(main, "mnuResetDravella", "&Reset", [this] { ResetGame(session_); });
  main->addSeparator()->setObjectName("mnuHyphen");
  QAction* exit = main->addAction("&Exit");
  exit->setObjectName("mnuExit");
  connect(exit, &QAction::triggered, this, [this] { ExitProgram(session_); });

  QMenu* emulation = bar->addMenu("&Emulation");
  emulation->setObjectName("mnuEmulation");
  AddCommand(emulation, "mnuViewCharSet", "&View Character Set",
             [this] { ViewCharacterSet(session_); });
  AddCommand(emulation, "mnuEmuStop", "&Stop", [this] { StopGame(session_); });
  QAction* fullSpeed = emulation->addAction("&Full Speed");
  fullSpeed->setObjectName("mnuFullSpeed");
  fullSpeed->setCheckable(true);
  fullSpeed->setChecked(session_.FullSpeed);
  fullSpeed_ = fullSpeed;
  connect(fullSpeed, &QAction::toggled, this, [this](bool on) { SetFullSpeed(session_, on); });

  // Window keys as shortcuts: they never reach the game, and a held key acts once.
  emulation->addSeparator();
  QAction* pause = emulation->addAction("&Pause");
  pause->setObjectName("mnuPause");
  pause->setCheckable(true);
  pause->setShortcuts({QKeySequence(Qt::Key_P), QKeySequence(Qt::Key_Pause)});
  pause->setAutoRepeat(false);
  pause_ = pause;
  connect(pause, &QAction::triggered, this, [this](bool on) {
    SetPaused(session_, on);
    UpdateCaption();
  });
  QAction* advance = emulation->addAction("Frame &Advance");
  advance->setObjectName("mnuFrameAdvance");
  advance->setShortcut(QKeySequence(Qt::Key_K));
  connect(advance, &QAction::triggered, this, [this] { AdvanceFrame(session_); });

  // A menu-bar item of its own: a click acts at once and opens nothing.
  QAction* about = bar->addAction("&About");
  about->setObjectName("mnuAbout");
  connect(about, &QAction::triggered, this,
          [this] { QTimer::singleShot(0, this, [this] { ShowAbout(); }); });
}

// The command runs after the menu has closed: a game started here drives its loop
// from this call, and one started while a game runs arrives inside PumpEvents.
QAction* Arcade::AddCommand(QMenu* menu, const char* name, const QString& caption,
                            std::function<void()> command) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  connect(action, &QAction::triggered, this, [this, command = std::move(command)] {
    QTimer::singleShot(0, this, [this, command] {
      command();
      UpdateCaption();
    });
  });
  return action;
}

void Arcade::Apply(const Options& options) {
  session_.FixedSeed = options.seed;
  if (options.fullSpeed) fullSpeed_->setChecked(true);
  if (options.game) {
    const Game game = *options.game;
    QTimer::singleShot(0, this, [this, game] { StartGame(session_, game); });
  }
}

// The program's name, then what applies now.
void Arcade::UpdateCaption() {
  QString caption = kCaption;
  if (session_.Paused) caption += " - Paused";
  if (pause_->isChecked() != session_.Paused) pause_->setChecked(session_.Paused);
  if (caption != windowTitle()) setWindowTitle(caption);
}

void Arcade::ShowAbout() { ShowMessage(kAboutText, kAboutTitle, MessageIcon::Information); }

void Arcade::PlaceAtCentre() {
  // Centred by the client area's size, not the frame's: the frame and the menu bar
  // push the window slightly right of and below the exact centre.
  const QRect area = QGuiApplication::primaryScreen()->geometry();
  move(area.x() + (area.width() - ArcadeScreen::kWidth) / 2,
       area.y() + (area.height() - ArcadeScreen::kHeight) / 2);
}

Arcade::KeyRole Arcade::RoleOf(const QKeyEvent& event) {
  const auto control = [](Control c) { return KeyRole{KeyRole::Kind::Control, c}; };
  switch (event.key()) {
    case Qt::Key_Control: return control(Control::Ctrl);
    case Qt::Key_Escape: return KeyRole{KeyRole::Kind::Stop};
    case Qt::Key_Left: return control(Control::Left);
    case Qt::Key_Up: return control(Control::Up);
    case Qt::Key_Right: return control(Control::Right);
    case Qt::Key_Down: return control(Control::Down);
    default: break;
  }
  if (event.modifiers() & Qt::KeypadModifier) return {};  // the keypad's digits are not the game's
  if (NativeCodesAreEvdev() && event.nativeScanCode() != 0) {
    switch (event.nativeScanCode()) {
      case kNativeDigit1: return control(Control::One);
      case kNativeDigit3: return control(Control::Three);
      default: return {};
    }
  }
  switch (event.key()) {
    case Qt::Key_1: return control(Control::One);
    case Qt::Key_3: return control(Control::Three);
    default: return {};
  }
}

void Arcade::HandleKey(QKeyEvent* event) {
  const KeyRole role = RoleOf(*event);
  const bool press = event->type() == QEvent::KeyPress;
  switch (role.kind) {
    case KeyRole::Kind::None: return;
    case KeyRole::Kind::Stop:
      if (press) RequestStop(m_);
      return;
    case KeyRole::Kind::Control:
      // The platform's auto-repeat sends a release before each repeated press while
      // the key stays down; only a real release lets go of the control.
      if (press) {
        SetControl(m_, role.control, true);
      } else if (!event->isAutoRepeat()) {
        SetControl(m_, role.control, false);
      }
      return;
  }
}

bool Arcade::eventFilter(QObject* watched, QEvent* event) {
  if (watched == screen_ &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    HandleKey(static_cast<QKeyEvent*>(event));
  }
  return QMainWindow::eventFilter(watched, event);
}

void Arcade::closeEvent(QCloseEvent*) { ExitProgram(session_); }

void Arcade::PumpEvents() {
  if (--callsUntilClockCheck_ > 0) return;
  callsUntilClockCheck_ = kCallsPerClockCheck;
  if (Clock::now() - lastPass_ < kPumpInterval) return;
  QCoreApplication::processEvents();
  lastPass_ = Clock::now();
}

void Arcade::ShowFrame(const Picture& picture) {
  screen_->Show(picture);
  UpdateCaption();
}

void Arcade::WaitUntil(Clock::time_point due) {
  UpdateCaption();
  for (Clock::time_point now = Clock::now(); now < due; now = Clock::now()) {
    const auto whole = std::chrono::floor<std::chrono::milliseconds>(due - now);
    if (whole.count() == 0) {
      // Timers count whole milliseconds; the last fraction is slept off, and the
      // events it held back are handled straight after.
      std::this_thread::sleep_until(due);
      QCoreApplication::processEvents();
      break;
    }
    // The timer only wakes the event loop; events that come first are handled
    // and the wait goes on.
    if (!pacing_.isActive()) pacing_.start(whole);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  pacing_.stop();
  lastPass_ = Clock::now();
}

void Arcade::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) {
  // Lines come separated by CR LF; they are shown, and copied, with LF alone.
  QString shown = QString::fromStdString(text);
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  MessageBox box(icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                 QString::fromStdString(title), shown, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void Arcade::EndProgram() { std::_Exit(0); }

std::filesystem::path Arcade::ExecutableDirectory() {
  if (!romDirectory_.empty()) return romDirectory_;
  return std::filesystem::path(
      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
}

}  // namespace brimtock
