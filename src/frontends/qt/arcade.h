#pragma once
// The window Arcade: menus, keyboard and picture over the emulator core. It is also
// the run loop's host: the loop pumps this window's events, hands it each finished
// frame and paces its frames in its event loop. What its commands do lives elsewhere
// and is only asked and shown here: the state slots, the recording files and the trace
// in the services, the settings file in Settings.

#include <QFileDialog>
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "boards/controls.h"
#include "frontends/qt/arcade_screen.h"
#include "frontends/qt/debugger_window.h"
#include "frontends/qt/event_loop_watch.h"
#include "frontends/qt/gamepads.h"
#include "frontends/qt/key_bindings.h"
#include "frontends/qt/options.h"
#include "frontends/qt/rom_file_watch.h"
#include "frontends/qt/settings.h"
#include "machine.h"
#include "services/host.h"
#include "services/posix_file_system.h"
#include "services/report.h"
#include "services/rewind.h"
#include "services/session.h"
#include "services/state_slots.h"
#include "services/tape.h"
#include "services/tape_deck.h"
#include "services/trace_command.h"
#include "services/trace_file.h"

class QAbstractNativeEventFilter;
class QKeyEvent;
class QLabel;
class QSettings;
class QMenu;

namespace brimtock {

class Arcade : public QMainWindow, public Host {
 public:
  // romDirectory replaces the executable's directory as the place of ROM and save
  // files when it is not empty (tools that run the window over a ROM set elsewhere).
  explicit Arcade(Machine& m, std::filesystem::path romDirectory = {});
  ~Arcade() override;

  static constexpr const char* kCaption = "Brimtock Arcade Emulator v0.2";
  // Settings of the toolkit that the window is tuned for; call before the
  // QApplication is made.
  static void ConfigureToolkit();
  // Why the window could not be shown on this machine's display (no X display set or
  // none answering, when the toolkit would use X11), in words for a player; empty when
  // it can, or when another platform is chosen. Call before the QApplication is made.
  static std::string DisplayProblem();

  ArcadeScreen* Screen() const { return screen_; }

  // What a key does: one of the seven controls, a stop request (Escape), or nothing.
  struct KeyRole {
    enum class Kind : uint8_t { None, Control, Stop, Rewind } kind = Kind::None;
    Control control = Control::Ctrl;
    friend bool operator==(const KeyRole&, const KeyRole&) = default;
  };
  // What a key does under the bindings; Backspace is always Rewind.
  static KeyRole RoleOf(const QKeyEvent& event, const KeyBindings& bindings = KeyBindings());

  Session& session() { return session_; }
  const KeyBindings& bindings() const { return bindings_; }
  // The command line's choices: the seed, Full Speed, and a game started at once. With
  // --trace, trace is the file opened for it (opened here when null).
  void Apply(const Options& options, std::unique_ptr<TraceFile> trace = nullptr);
  // The settings read from, and each change the player makes written to; none when null
  // (the tests' windows), so nothing is read or written (see Settings::Open).
  void UseSettings(QSettings* settings);

  void PumpEvents() override;
  int32_t InstructionsPerPump() const override;
  void RefreshScreen(const Picture& picture) override;
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
  [[noreturn]] void EndProgram() override;
  std::filesystem::path ExecutableDirectory() override;
  void WaitUntil(Clock::time_point due) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override { HandleKey(event); }
  void keyReleaseEvent(QKeyEvent* event) override { HandleKey(event); }
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddCommand(QMenu* menu, const char* name, const QString& caption,
                      std::function<void()> command);
  void ShowAbout();
  void HandleKey(QKeyEvent* event);
  // Every control the keys hold is let go (its latch still holds to the frame's end).
  void ReleaseControls();
  void PollGamepads();
  // Centred by the picture area's size at that scale.
  void PlaceAtCentre(int scale = 1);

  Machine& m_;
  PosixFileSystem files_;  // the files of the session and of the window
  Session session_;
  Tape tape_{session_};
  std::unique_ptr<DebuggerWindow> debugger_;  // made when first opened
  // The keyboard and the pads, combined: a control is down while any of them holds it.
  KeyboardAndPads keyboardAndPads_{[this](Control c, bool down) { tape_.SetControl(c, down); }};
  std::filesystem::path romDirectory_;
  ArcadeScreen* screen_;
  Clock::time_point lastPass_{};
  Clock::time_point lastPoll_{};
  EventLoopWatch loopWatch_;  // whether a paced frame's wait needs a pass of the event loop
  // The caption, the Pause item and the status line after a change of state.
  void UpdateCaption();
  enum class State : uint8_t { NoGame, Running, Paused, Stopped, CharacterSet };
  State CurrentState() const;
  // "no game", "running", "paused", "stopped" or "character set".
  QString StateWord() const;
  void BuildViewMenu(QMenu* view);
  void SetFullscreen(bool on);
  void SetScale(int scale);
  void SetStatusBarShown(bool on);
  void UpdateStatus();
  void Notice(const QString& text);
  // A notice that is no error: over the picture for a moment and in the status line, and
  // the game goes on.
  void Tell(const QString& text);
  // A command's report: in the status line, over the picture, or in a box.
  void Say(const Report& report);
  void SaveScreenshot();
  void ShowSlot();
  static std::filesystem::path StatesFolder();
  // At the end: the window's place and size, when the player moved or resized it.
  void RememberGeometry();
  // Starts the game (from `only` alone when it is given), ending a recording first.
  void Start(Board game, const std::filesystem::path& only = {});
  void UpdateRomPaths();
  std::filesystem::path DemoFolder();
  // Whether the game's whole ROM set loads from the folders.
  bool SetLoads(Board game, std::vector<std::filesystem::path> folders);
  void UpdateHint();
  // The Record Input (AcceptSave) or Play Recording dialog; empty when it was cancelled.
  QString ChooseRecording(QFileDialog::AcceptMode mode);
  void OpenDebugger();
  // The label file of the set's name, from each place the set is looked for.
  void LoadSetLabels();
  // A game is started and its loop runs (paused or not).
  bool GameRunning() const;
  // Emulation > Reload ROMs: the current game started again from its files as they are
  // now; a set that no longer loads is said in a box, and the game goes on as it was.
  void ReloadRoms();
  // A file of the running set has changed on disk, with Reload When Files Change on.
  void ReloadAfterChange();
  void ReportTape();
  // The word over the picture's corner while a recording, a playback or a rewind runs.
  void UpdateIndicator();
  // Emulation > Pause When Inactive: paused while another program has the focus.
  void PauseWhileInactive(bool inactive);
  // The window's size at a whole multiple of the picture, frame included.
  QSize WindowSizeAt(int scale) const;
  // Whether the window at that scale fits in the area its screen leaves to windows.
  bool ScaleFits(int scale) const;
  // The Scale menu: only the scales that fit, the one in use ticked.
  void UpdateScaleMenu();
  // The first start's scale: the largest that fits, at most 3x, centred.
  void OpenAtFirstScale();

  static constexpr auto kSlotShownFor = std::chrono::seconds(2);
  StateSlots stateSlots_;
  TapeDeck deck_{session_, tape_, [this](const Report& r) { Say(r); }};
  TraceCommand trace_{session_};
  Settings settings_;
  std::array<QAction*, StateSlots::kCount> slotItems_{};
  Clock::time_point slotShownUntil_{};
  RewindHistory history_;
  bool rewindOn_ = true;  // a player may switch it off, and it stays off
  bool rewindHeld_ = false;

  QAction* fullSpeed_ = nullptr;
  QAction* pause_ = nullptr;
  QAction* rewind_ = nullptr;
  QAction* reloadOnChange_ = nullptr;
  QAction* pauseWhenInactive_ = nullptr;
  bool pausedWhileInactive_ = false;
  QAction* smooth_ = nullptr;
  QAction* scanlines_ = nullptr;
  QMenu* scaleMenu_ = nullptr;
  static constexpr int kMaxScale = 4;
  static constexpr int kFirstScaleAtMost = 3;
  QAction* fullscreen_ = nullptr;
  QAction* statusBarItem_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer statusTimer_;  // the status line once a second, while it is shown
  long framesShown_ = 0, framesAtLastStatus_ = 0;
  Clock::time_point lastStatus_{};
  QString notice_;
  QRect normalGeometry_;  // before fullscreen
  QRect savedGeometry_;   // as read from the settings
  QRect firstGeometry_;   // as the window was placed
  bool fullscreenOn_ = false;
  bool charsetShown_ = false;
  // What the caption says now.
  State captionState_ = State::NoGame;
  bool captionFast_ = false;
  int captionSlot_ = -1;
  Board captionBoard_ = Board::None;
  KeyBindings bindings_;
  std::vector<std::filesystem::path> commandLineFolders_;  // --rompath, in order
  std::filesystem::path romFolder_;                        // Main > ROM Folder...
  std::filesystem::path demoFolder_;                       // the installed demo sets, if any
  QString recordingFolder_;  // of the recording last chosen in a dialog
  std::unique_ptr<QAbstractNativeEventFilter> closeRequests_;
  RomFileWatch romWatch_{[this] { ReloadAfterChange(); }};
};

}  // namespace brimtock
