#pragma once
// The debugger's window: registers, disassembly, memory and the motion objects of the
// game the session runs, and the commands that step it. Everything acts on the machine
// while the session is paused; Continue hands the game back to its window.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "debug/debugger.h"
#include "debug/labels.h"
#include "services/session.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;

namespace brimtock {

// Where a window of the given frame size goes beside the game window's frame: to its
// right, else to its left, when that side of the available area has room; otherwise over
// it. Always inside the available area, at its top left when it is larger than the area.
QPoint DebuggerPlace(const QRect& game, const QSize& size, const QRect& available);

// How the watch list names a watchpoint: its range as set, the accesses it watches, and
// whether changes outside the bus count ("watch 0200-020F w, bus and direct").
QString WatchText(const Watchpoint& w);

class DebuggerWindow : public QWidget {
 public:
  // onResume lifts the game window's pause; without it the session's pause is lifted.
  DebuggerWindow(Session& session, std::function<void()> onResume, QWidget* parent = nullptr);
  ~DebuggerWindow() override;

  // The main window calls this from its frame hook before each frame: while a
  // breakpoint or watchpoint is set (or a frame the debugger began is unfinished) it
  // runs the frame here and returns true; a hit pauses the game and brings this window
  // forward. Returns false when the plain run is to run the frame.
  bool CheckFrame();

  // Debugger > Trace to File...: the main window traces every frame into the file.
  std::function<void(const QString& path)> onTrace;

  Debugger& debugger() { return debugger_; }
  const Labels& labels() const { return labels_; }
  // Loads a label file; problems are shown in a message box naming the file.
  bool LoadLabelFile(const QString& path);
  // Loads the label file named after the current game ("dravella.lbl") from folder, the
  // one the demo build writes beside each set; false when there is none.
  bool LoadGameLabels(const std::filesystem::path& folder);
  // Pauses the game and shows the machine as it is now.
  void Open();
  void Refresh();
  // The game window ran a frame or a command: shown at once while the game is paused,
  // a few times a second while it runs.
  void Follow();
  // Places the window by DebuggerPlace beside the game window's frame, within the area,
  // and no larger than it.
  void PlaceBeside(const QRect& game, const QRect& available);
  // The last stop's reason, as shown in the window.
  QString Status() const;

  void StepInto();
  void StepOver();
  void StepOut();
  void RunToCursor();
  void RunOneFrame();
  void Continue();
  void ToggleBreakpointAtSelection();
  // Adds a watchpoint from text: "FIRST[-LAST] [r|w|rw] [direct]" in hex, both kinds
  // through the bus when no kind is named. False when the text is no watchpoint.
  bool AddWatchpoint(const QString& text);

 private:
  void BuildRegisters(QGridLayout* grid);
  void Finish(const DebugStop& stop);
  void ShowStop(const DebugStop& stop);
  void ApplyRegister(int which);
  void FillDisassembly();
  void FillMemory();
  void FillObjects();
  void MemoryEdited(int row, int column);
  std::string AreaOf(int32_t address) const;
  bool Paused() const { return session_.Paused || session_.Loops.empty(); }

  Session& session_;
  std::function<void()> onResume_;
  Debugger debugger_;
  Labels labels_;
  int32_t memoryStart_ = 0;
  bool filling_ = false;
  std::chrono::steady_clock::time_point lastRefresh_{};
  bool followPending_ = false;

  QLineEdit* registers_[9] = {};  // A X Y SP PC P CycleCount InstrCount frames
  QLabel* flags_ = nullptr;
  QLabel* status_ = nullptr;
  QListWidget* disassembly_ = nullptr;
  QLineEdit* goTo_ = nullptr;
  QLabel* area_ = nullptr;
  QTableWidget* memory_ = nullptr;
  QTableWidget* objects_ = nullptr;
  QLabel* playfield_ = nullptr;
  QTableWidget* playfieldCells_ = nullptr;
  QListWidget* breakpoints_ = nullptr;
  QLineEdit* watch_ = nullptr;
};

}  // namespace brimtock
