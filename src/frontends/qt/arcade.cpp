#include "frontends/qt/arcade.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "debug/trace.h"
#include "frontends/qt/controls_dialog.h"
#include "frontends/qt/window_keys.h"
#include "services/posix_file_system.h"
#include "services/rom_search.h"
#include "services/state.h"

namespace brimtock {

namespace {

constexpr const char* kAboutTitle = "Brimtock v0.2";
constexpr const char* kAboutText =
    "Brimtock Arcade Emulator v0.2\r\n"
    "Please read README.TXT for more details\r\n"
    "Thank you for using Brimtock v0.2";

// Events wait at most this long while a frame runs; a pass over the event queue
// costs about a microsecond, too much to pay after each of 5000 instructions.
constexpr auto kPumpInterval = std::chrono::microseconds(500);
// The pump reads the clock, which costs more than an instruction, so it comes after
// every so many instructions, which run between two pumps as one batch. That many take
// a few microseconds: a paced frame's instructions run in a batch or five, and events
// still wait little more than the interval above.
constexpr int32_t kInstructionsPerPump = 1024;
// A pad read costs about as much as a pass over the event queue; a frame's wait reads
// them once, and unpaced frames, which never wait, every so often.
constexpr auto kPollInterval = std::chrono::milliseconds(4);
// How soon a pad plugged in while none is open starts to work.
constexpr auto kPlugInterval = std::chrono::milliseconds(250);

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
    // Only on X11; on any other platform (Wayland, offscreen, minimal) the toolkit's
    // own close event is all there is.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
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
      session_(m, *this, files_),
      romDirectory_(std::move(romDirectory)),
      screen_(new ArcadeScreen(QApplication::palette("QMenu").color(QPalette::WindowText), this)),
      stateSlots_(session_, StatesFolder(), [this](const Report& r) { Say(r); }) {
  setObjectName("Arcade");
  setWindowTitle(kCaption);
  screen_->setObjectName("ArcadeScreen");
  setCentralWidget(screen_);
  demoFolder_ = DemoFolder();
  BuildMenus();

  // Key preview: the window sees every key before the screen, which then hands it
  // to the window's handler as well; the second call sets the same latch again.
  screen_->installEventFilter(this);
  screen_->forwardKey = [this](QKeyEvent* event) { HandleKey(event); };
  screen_->setFocus();

  UpdateHint();
  resize(ArcadeScreen::kWidth,
         menuBar()->heightForWidth(ArcadeScreen::kWidth) + ArcadeScreen::kHeight);
  PlaceAtCentre();
  UpdateScaleMenu();
  firstGeometry_ = geometry();
  closeRequests_ = std::make_unique<CloseRequestFilter>(*this, [this] { ExitProgram(session_); });
  qApp->installNativeEventFilter(closeRequests_.get());
  // A recording or a playback sees each frame first. Otherwise each frame goes into the
  // rewind history, and while Backspace is held the frames step back through it
  // instead of running.
  session_.Hooks.before = [this](Session&) {
    tape_.BeforeFrame();
    ReportTape();
  };
  session_.Hooks.after = [this](Session& s) {
    if (!tape_.AfterFrame() && rewindOn_) history_.Push(s.m);
    ReportTape();
  };
  session_.Hooks.substituteFrame = [this](Session& s) {
    if (trace_.Running()) return trace_.Frame();
    // With a breakpoint or watchpoint set, frames run through the debugger.
    if (debugger_ && debugger_->CheckFrame()) {
      UpdateCaption();
      return true;
    }
    if (!rewindOn_ || !rewindHeld_ || tape_.Recording() || tape_.Playing()) return false;
    history_.StepBack(s.m);  // at the oldest frame the picture stays
    return true;
  };
  stateSlots_.loaded = [this] { history_.Clear(); };  // the past no longer leads here
  session_.Hooks.started = [this](Session& s) {
    if (reloadOnChange_->isChecked()) romWatch_.Watch(s.SetFiles);
  };
  session_.Hooks.loopEnded = [this](Session&) {
    tape_.LoopEnded();
    ReportTape();
  };
  // Keys released while another window, a menu or a box has the focus never reach this
  // window: every control counts as released when the focus leaves it.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
    if (focus != windowHandle()) ReleaseControls();
  });
  // No window of the program has the focus: another program's window has it.
  connect(qApp, &QGuiApplication::focusWindowChanged, this,
          [this](QWindow* focus) { PauseWhileInactive(focus == nullptr); });
}

void Arcade::ConfigureToolkit() {
  // A frame changes a few small areas of the picture. Through shared memory the
  // toolkit waits for a reply from the X server before each repaint, which costs
  // more than sending those areas over the connection. A player's own setting wins.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

std::string Arcade::DisplayProblem() {
  const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
  const bool x11 =
      chosen.isEmpty() ? qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") : chosen.startsWith("xcb");
  if (!x11) return {};
  const QByteArray display = qgetenv("DISPLAY");
  if (display.isEmpty()) {
    return "Brimtock needs a graphical display, and DISPLAY is not set";
  }
  xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
  const bool answered = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (answered) return {};
  return "Brimtock needs a graphical display, and the X display \"" + display.toStdString() +
         "\" could not be opened";
}

Arcade::~Arcade() { qApp->removeNativeEventFilter(closeRequests_.get()); }

void Arcade::BuildMenus() {
  QMenuBar* bar = menuBar();

  QMenu* main = bar->addMenu("&Main");
  main->setObjectName("mnuMain");
  QMenu* games = main->addMenu("&Games");
  games->setObjectName("mnuGames");
  AddCommand(games, "mnuDravella", "&Dravella", [this] { Start(Board::Dravella); });
  AddCommand(games, "mnuQuenmoor", "&Quenmoor", [this] { Start(Board::Quenmoor); });
  // The installed demo sets, from their own folder only: never a stand-in for a real set.
  if (const std::filesystem::path demo = demoFolder_; !demo.empty()) {
    QMenu* demos = games->addMenu("De&mo");
    demos->setObjectName("mnuDemo");
    if (SetLoads(Board::Dravella, {demo})) {
      AddCommand(demos, "mnuDravellaDemo", "&Dravella Demo",
                 [this, demo] { Start(Board::Dravella, demo); });
    }
    if (SetLoads(Board::Quenmoor, {demo})) {
      AddCommand(demos, "mnuQuenmoorDemo", "&Quenmoor Demo",
                 [this, demo] { Start(Board::Quenmoor, demo); });
    }
  }
  AddCommand(main, "mnuResetDravella", "&Reset", [this] {
    charsetShown_ = false;
    tape_.Reset();
  });
  AddCommand(main, "mnuRomFolder", "ROM &Folder...", [this] {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, "ROM Folder", QString::fromStdString(romFolder_.string()));
    if (chosen.isEmpty()) return;
    romFolder_ = QFile::encodeName(chosen).toStdString();
    UpdateRomPaths();
    settings_.SetRomFolder(QString::fromStdString(romFolder_.string()));
  });
  main->addSeparator()->setObjectName("mnuHyphen");
  QAction* exit = main->addAction("&Exit");
  exit->setObjectName("mnuExit");
  connect(exit, &QAction::triggered, this, [this] { ExitProgram(session_); });

  QMenu* emulation = bar->addMenu("&Emulation");
  emulation->setObjectName("mnuEmulation");
  // Neither can be recorded: a recording ends before them.
  AddCommand(emulation, "mnuViewCharSet", "&View Character Set", [this] {
    tape_.Stop();
    charsetShown_ = true;
    ViewCharacterSet(session_);
  });
  AddCommand(emulation, "mnuEmuStop", "&Stop", [this] {
    tape_.Stop();
    charsetShown_ = false;
    StopGame(session_);
  });
  AddCommand(emulation, "mnuDebugger", "&Debugger", [this] { OpenDebugger(); });
  AddCommand(emulation, "mnuReloadRoms", "Reload RO&Ms", [this] { ReloadRoms(); });
  QAction* reloadOnChange = emulation->addAction("Reload &When Files Change");
  reloadOnChange->setObjectName("mnuReloadOnChange");
  reloadOnChange->setCheckable(true);
  reloadOnChange_ = reloadOnChange;
  connect(reloadOnChange, &QAction::toggled, this, [this](bool on) {
    romWatch_.Watch(on ? session_.SetFiles : std::vector<std::filesystem::path>{});
    settings_.SetReloadOnChange(on);
  });
  QAction* fullSpeed = emulation->addAction("&Full Speed");
  fullSpeed->setObjectName("mnuFullSpeed");
  fullSpeed->setCheckable(true);
  fullSpeed->setChecked(session_.FullSpeed);
  fullSpeed_ = fullSpeed;
  connect(fullSpeed, &QAction::toggled, this, [this](bool on) {
    SetFullSpeed(session_, on);
    settings_.SetFullSpeed(on);
  });

  // Window keys as shortcuts: they never reach the game, and a held key acts once.
  emulation->addSeparator()->setObjectName("mnuEmuHyphen1");
  QAction* pause = emulation->addAction("&Pause");
  pause->setObjectName("mnuPause");
  pause->setCheckable(true);
  pause->setAutoRepeat(false);
  pause_ = pause;
  connect(pause, &QAction::triggered, this, [this](bool on) {
    SetPaused(session_, on);
    UpdateCaption();
  });
  pauseWhenInactive_ = emulation->addAction("Pause When Inac&tive");
  pauseWhenInactive_->setObjectName("mnuPauseWhenInactive");
  pauseWhenInactive_->setCheckable(true);
  connect(pauseWhenInactive_, &QAction::toggled, this,
          [this](bool on) { settings_.SetPauseWhenInactive(on); });
  QAction* advance = emulation->addAction("Frame &Advance");
  advance->setObjectName("mnuFrameAdvance");
  connect(advance, &QAction::triggered, this, [this] { AdvanceFrame(session_); });

  emulation->addSeparator()->setObjectName("mnuEmuHyphen2");
  QAction* save = emulation->addAction("Sav&e State");
  save->setObjectName("mnuSaveState");
  save->setAutoRepeat(false);
  connect(save, &QAction::triggered, this, [this] { stateSlots_.Save(); });
  QAction* load = emulation->addAction("&Load State");
  load->setObjectName("mnuLoadState");
  load->setAutoRepeat(false);
  connect(load, &QAction::triggered, this, [this] { stateSlots_.Load(); });
  QMenu* slotMenu = emulation->addMenu("State Sl&ot");
  slotMenu->setObjectName("mnuStateSlot");
  auto* slotGroup = new QActionGroup(this);
  for (int n = 0; n < StateSlots::kCount; ++n) {
    QAction* item = slotMenu->addAction(QString("&%1").arg(n));
    item->setObjectName(QString("mnuStateSlot%1").arg(n));
    item->setCheckable(true);
    item->setChecked(n == stateSlots_.Current());
    slotGroup->addAction(item);
    slotItems_[n] = item;
    connect(item, &QAction::triggered, this, [this, n] {
      stateSlots_.Choose(n);
      ShowSlot();
    });
  }
  slotMenu->addSeparator()->setObjectName("mnuSlotHyphen");
  QAction* next = slotMenu->addAction("&Next Slot");
  next->setObjectName("mnuNextSlot");
  connect(next, &QAction::triggered, this, [this] {
    stateSlots_.Next();
    ShowSlot();
  });
  QAction* previous = slotMenu->addAction("&Previous Slot");
  previous->setObjectName("mnuPreviousSlot");
  connect(previous, &QAction::triggered, this, [this] {
    stateSlots_.Previous();
    ShowSlot();
  });
  QAction* rewind = emulation->addAction("&Rewind (hold Backspace)");
  rewind->setObjectName("mnuRewind");
  rewind->setCheckable(true);
  rewind->setChecked(rewindOn_);
  rewind_ = rewind;
  connect(rewind, &QAction::toggled, this, [this](bool on) {
    rewindOn_ = on;
    settings_.SetRewind(on);
    if (!on) history_.Clear();
  });
  QAction* screenshot = emulation->addAction("Save Screens&hot");
  screenshot->setObjectName("mnuScreenshot");
  screenshot->setAutoRepeat(false);
  connect(screenshot, &QAction::triggered, this, [this] { SaveScreenshot(); });
  AddCommand(emulation, "mnuControls", "Co&ntrols...", [this] {
    ControlsDialog dialog(bindings_, this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    ReleaseControls();  // a key rebound while held would never let go of its control
    if (accepted && !(dialog.bindings() == bindings_)) {
      bindings_ = dialog.bindings();
      settings_.SetBindings(bindings_);
    }
  });
  AddCommand(emulation, "mnuRecordInput", "Record &Input...", [this] {
    if (m_.CurrentBoard == Board::None) {
      Tell("Start the game to record from Main > Games first.");
      return;
    }
    const Board game = m_.CurrentBoard;
    const QString path = ChooseRecording(QFileDialog::AcceptSave);
    if (!path.isEmpty()) deck_.Record(QFile::encodeName(path).toStdString(), game);
  });
  AddCommand(emulation, "mnuPlayRecording", "Play Re&cording...", [this] {
    const QString path = ChooseRecording(QFileDialog::AcceptOpen);
    if (!path.isEmpty()) deck_.Play(QFile::encodeName(path).toStdString());
  });

  QMenu* view = bar->addMenu("&View");
  view->setObjectName("mnuView");
  BuildViewMenu(view);

  // A menu-bar item of its own: a click acts at once and opens nothing.
  QAction* about = bar->addAction("&About");
  about->setObjectName("mnuAbout");
  connect(about, &QAction::triggered, this,
          [this] { QTimer::singleShot(0, this, [this] { ShowAbout(); }); });
  ApplyWindowKeys(*this);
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

void Arcade::Apply(const Options& options, std::unique_ptr<TraceFile> trace) {
  session_.FixedSeed = options.seed;
  commandLineFolders_.clear();
  for (const QString& dir : options.romPaths) {
    commandLineFolders_.emplace_back(QFile::encodeName(dir).toStdString());
  }
  UpdateRomPaths();
  if (options.fullSpeed) fullSpeed_->setChecked(true);
  if (!options.trace.isEmpty()) {
    if (!trace) trace = std::make_unique<TraceFile>(QFile::encodeName(options.trace).toStdString());
    const Board game = *options.game;
    const int frames = options.traceFrames;
    QTimer::singleShot(0, this, [this, file = std::move(trace), game, frames]() mutable {
      if (trace_.Start(std::move(file), frames, true)) Start(game);
      UpdateCaption();
    });
  } else if (!options.record.isEmpty()) {
    const QString path = options.record;
    const Board game = *options.game;
    QTimer::singleShot(0, this, [this, path, game] {
      deck_.Record(QFile::encodeName(path).toStdString(), game);
      UpdateCaption();
    });
  } else if (!options.playback.isEmpty()) {
    const QString path = options.playback;
    QTimer::singleShot(0, this, [this, path] {
      deck_.Play(QFile::encodeName(path).toStdString());
      UpdateCaption();
    });
  } else if (options.game) {
    const Board game = *options.game;
    QTimer::singleShot(0, this, [this, game] {
      Start(game);
      UpdateCaption();
    });
  }
}

// The chosen slot shows in the caption for a moment.
void Arcade::ShowSlot() {
  slotItems_[stateSlots_.Current()]->setChecked(true);
  slotShownUntil_ = Clock::now() + kSlotShownFor;
  UpdateCaption();
  QTimer::singleShot(kSlotShownFor + std::chrono::milliseconds(20), this,
                     [this] { UpdateCaption(); });
}

void Arcade::Say(const Report& report) {
  const QString text = QString::fromStdString(report.text);
  switch (report.kind) {
    case Report::Kind::StatusLine: Notice(text); return;
    case Report::Kind::Notice: Tell(text); return;
    case Report::Kind::Error: ShowMessage(report.text, kErrorTitle, MessageIcon::None); return;
  }
}

// Per board and slot, in the program's own data folder.
std::filesystem::path Arcade::StatesFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  return std::filesystem::path(QFile::encodeName(folder).toStdString()) / "states";
}

void Arcade::Start(Board game, const std::filesystem::path& only) {
  tape_.Stop();
  charsetShown_ = false;
  session_.OnlyFolder = only;
  StartGame(session_, game);
}

void Arcade::UpdateRomPaths() {
  session_.RomPaths = commandLineFolders_;
  if (!romFolder_.empty()) session_.RomPaths.push_back(romFolder_);
  UpdateHint();
}

bool Arcade::SetLoads(Board game, std::vector<std::filesystem::path> folders) {
  RomSearch search(session_.files, std::move(folders), &DescriptionOf(game));
  return LoadGame(game, search).ok();
}

// Before the first game: where one is found. A player who has no ROM set in any place
// the program looks (a fresh installation) is shown the demos and the ROM Folder.
void Arcade::UpdateHint() {
  if (m_.CurrentBoard != Board::None) return;
  const std::vector<std::filesystem::path> folders = RomFolders(session_);
  if (SetLoads(Board::Dravella, folders) || SetLoads(Board::Quenmoor, folders)) {
    screen_->SetHint("Choose a game from Main > Games");
  } else if (!demoFolder_.empty()) {
    screen_->SetHint(
        "No ROM set was found.\nTry Main > Games > Demo,\nor choose Main > ROM Folder...");
  } else {
    screen_->SetHint("No ROM set was found.\nChoose the folder of yours\nin Main > ROM Folder...");
  }
}

// The installed demo sets: <prefix>/share/brimtock/demo beside an installed
// <prefix>/bin/brimtock (or <prefix>/games/brimtock), else the first brimtock/demo in
// the data folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS) that holds a set.
std::filesystem::path Arcade::DemoFolder() {
  QStringList candidates{QCoreApplication::applicationDirPath() + "/../share/brimtock/demo"};
  candidates << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "brimtock/demo",
                                          QStandardPaths::LocateDirectory);
  for (const QString& candidate : candidates) {
    const std::filesystem::path dir(QFile::encodeName(candidate).toStdString());
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) continue;
    if (SetLoads(Board::Dravella, {dir}) || SetLoads(Board::Quenmoor, {dir})) {
      return std::filesystem::weakly_canonical(dir, ec);
    }
  }
  return {};
}

// A second window beside this one; opening it pauses the game, Continue lets it run.
void Arcade::OpenDebugger() {
  if (!debugger_) {
    debugger_ = std::make_unique<DebuggerWindow>(session_, [this] {
      SetPaused(session_, false);
      UpdateCaption();
    });
    debugger_->PlaceBeside(frameGeometry(), screen()->availableGeometry());
    // After every command of this window.
    for (QAction* action : findChildren<QAction*>()) {
      connect(action, &QAction::triggered, debugger_.get(), [this] { debugger_->Follow(); });
    }
    debugger_->onTrace = [this](const QString& path) {
      trace_.Start(std::make_unique<TraceFile>(QFile::encodeName(path).toStdString()), 0, false);
    };
  }
  LoadSetLabels();
  debugger_->Open();
  UpdateCaption();
}

void Arcade::LoadSetLabels() {
  for (const std::filesystem::path& folder : RomFolders(session_))
    debugger_->LoadGameLabels(folder);
}

bool Arcade::GameRunning() const {
  return m_.CurrentBoard != Board::None && !session_.Loops.empty();
}

// The set is loaded whole before anything of the running game changes. Like a start
// from the Games menu it ends a recording; the debugger's breakpoints stay, and its
// labels are read again with the set.
void Arcade::ReloadRoms() {
  if (!GameRunning()) {
    Tell("There is no game to reload: start one from Main > Games.");
    return;
  }
  const Board game = m_.CurrentBoard;
  const FoundSet set = FindSet(session_, game);
  if (!set.roms.ok()) {
    ShowMessage("The ROM set could not be loaded again; the game goes on as it was.\n\n" +
                    RomMessage(set.roms),
                kErrorTitle, MessageIcon::None);
    return;
  }
  tape_.Stop();
  charsetShown_ = false;
  if (debugger_) LoadSetLabels();
  StartGameOn(session_, game, set);
}

// Not under a box or a dialog: the reload waits until it has closed.
void Arcade::ReloadAfterChange() {
  if (!GameRunning()) return;
  if (QApplication::activeModalWidget()) {
    romWatch_.Postpone();
    return;
  }
  ReloadRoms();
  UpdateCaption();
}

// Both dialogs open in the folder of the recording last chosen in either; a name given
// without an extension is saved with the one the Play dialog lists.
QString Arcade::ChooseRecording(QFileDialog::AcceptMode mode) {
  const bool save = mode == QFileDialog::AcceptSave;
  QFileDialog dialog(this, save ? "Record Input" : "Play Recording", recordingFolder_,
                     "Brimtock recordings (*.brimrec);;All files (*)");
  dialog.setObjectName("RecordingDialog");
  dialog.setAcceptMode(mode);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("brimrec");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString path = dialog.selectedFiles().front();
  // A platform's own dialog may leave the default extension out.
  if (save && QFileInfo(path).suffix().isEmpty()) path += ".brimrec";
  recordingFolder_ = QFileInfo(path).absolutePath();
  settings_.SetRecordingFolder(recordingFolder_);
  return path;
}

// A write that failed stopped the recording; a playback that ended paused the game.
void Arcade::ReportTape() {
  const std::string error = tape_.TakeError();
  if (!error.empty()) {
    QTimer::singleShot(0, this,
                       [this, error] { ShowMessage(error, kErrorTitle, MessageIcon::None); });
  }
  if (tape_.TakeEnded()) UpdateCaption();
  UpdateIndicator();
}

// Only a pause of its own making ends when the program is active again: one the player
// chose stays.
void Arcade::PauseWhileInactive(bool inactive) {
  if (!inactive) {
    if (pausedWhileInactive_ && session_.Paused) SetPaused(session_, false);
    pausedWhileInactive_ = false;
  } else if (pauseWhenInactive_->isChecked() && GameRunning() && !session_.Paused) {
    SetPaused(session_, true);
    pausedWhileInactive_ = true;
  }
  UpdateCaption();
}

void Arcade::ShowAbout() { ShowMessage(kAboutText, kAboutTitle, MessageIcon::Information); }

void Arcade::PlaceAtCentre(int scale) {
  // Centred by the client area's size, not the frame's: the frame and the menu bar
  // push the window slightly right of and below the exact centre.
  const QRect area = QGuiApplication::primaryScreen()->geometry();
  move(area.x() + (area.width() - ArcadeScreen::kWidth * scale) / 2,
       area.y() + (area.height() - ArcadeScreen::kHeight * scale) / 2);
}

Arcade::KeyRole Arcade::RoleOf(const QKeyEvent& event, const KeyBindings& bindings) {
  if (event.key() == kRewindKey) return KeyRole{KeyRole::Kind::Rewind};
  const std::optional<KeyBindings::Action> action = bindings.Match(event);
  if (!action) return {};
  if (const std::optional<Control> control = KeyBindings::ControlOf(*action)) {
    return KeyRole{KeyRole::Kind::Control, *control};
  }
  return KeyRole{KeyRole::Kind::Stop};
}

void Arcade::HandleKey(QKeyEvent* event) {
  const KeyRole role = RoleOf(*event, bindings_);
  const bool press = event->type() == QEvent::KeyPress;
  switch (role.kind) {
    case KeyRole::Kind::None: return;
    case KeyRole::Kind::Rewind:
      if (press) {
        rewindHeld_ = true;
      } else if (!event->isAutoRepeat()) {
        rewindHeld_ = false;
      }
      UpdateIndicator();
      return;
    case KeyRole::Kind::Stop:
      if (press) RequestStop(m_);
      return;
    case KeyRole::Kind::Control:
      // The platform's auto-repeat sends a release before each repeated press while
      // the key stays down; only a real release lets go of the control.
      if (press) {
        if (session_.Paused) return;  // the game keys reach the game only while it runs
        keyboardAndPads_.SetKey(role.control, true);
      } else if (!event->isAutoRepeat()) {
        keyboardAndPads_.SetKey(role.control, false);
      }
      return;
  }
}

void Arcade::ReleaseControls() {
  for (const ControlLatch& l : kControlLatches) {
    keyboardAndPads_.SetKey(l.control, false);
    if (m_.KeysHeld & l.heldBit) tape_.SetControl(l.control, false);
  }
  rewindHeld_ = false;
  UpdateIndicator();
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
  if (Clock::now() - lastPass_ < kPumpInterval) return;
  QCoreApplication::processEvents();
  lastPass_ = Clock::now();
  // Unpaced frames never wait: the pads are read here then, a few times a frame.
  if (lastPass_ - lastPoll_ >= kPollInterval) PollGamepads();
}

int32_t Arcade::InstructionsPerPump() const { return kInstructionsPerPump; }

void Arcade::PollGamepads() {
  const Clock::time_point now = Clock::now();
  // With no pad open, a poll only looks for one plugged in, and a few times a second
  // is soon enough for that.
  if (keyboardAndPads_.Count() == 0 && now - lastPoll_ < kPlugInterval) return;
  keyboardAndPads_.Poll();
  lastPoll_ = now;
}

void Arcade::RefreshScreen(const Picture& picture) {
  screen_->Show(picture);
  ++framesShown_;
  UpdateCaption();
  if (debugger_) debugger_->Follow();
}

// One wake a frame: the thread sleeps to the frame's moment, then handles what came
// meanwhile, so that a key or a command waits at most a frame, as it would for the
// frame that sees it anyway. A wake of the event loop for each event, and timers that
// count whole milliseconds with the last fraction slept off, cost several wakes a frame
// for nothing a player could notice. A frame that nothing came before has no pass of the
// event loop at all (EventLoopWatch).
void Arcade::WaitUntil(Clock::time_point due) {
  UpdateCaption();
  if (loopWatch_.SleepUntil(due)) {
    // Also what the handled events post in turn (a menu command runs from a zero timer),
    // for at most a millisecond.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    loopWatch_.Passed();
  }
  // Once a frame, just before it runs: as fresh as a pad's state can be for that frame.
  PollGamepads();
  lastPass_ = Clock::now();
}

void Arcade::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) {
  UpdateCaption();  // the box may stay a while: the caption says what it stands over
  // Lines come separated by CR LF; they are shown, and copied, with LF alone.
  QString shown = QString::fromStdString(text);
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  MessageBox box(icon == MessageIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                 QString::fromStdString(title), shown, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void Arcade::EndProgram() {
  tape_.Stop();      // a recording is complete whenever the program ends
  trace_.End(true);  // and a trace
  RememberGeometry();
  std::_Exit(trace_.ExitStatus());
}

std::filesystem::path Arcade::ExecutableDirectory() {
  if (!romDirectory_.empty()) return romDirectory_;
  return std::filesystem::path(
      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
}

}  // namespace brimtock
