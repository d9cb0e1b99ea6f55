/*
 * Shows a session's machine as registers, disassembly, memory and objects, and lets the user step
 * it and edit it while it is paused. The stepping commands hand the debugger's DebugStop to
 * Finish, which tells the reason, presents the screen and calls Refresh. Refresh rewrites the
 * views from the machine with filling_ set, so that the edit handlers do not take its own changes
 * for the user's. Edits go the other way: they write to the machine and then call Refresh. While
 * the game runs, CheckFrame runs its frames under the debugger when there is something to check,
 * and brings the window up at a stop.
 */
#include "frontends/qt/debugger_window.h"

#include <QAction>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <utility>

#include "boards/bus.h"
#include "debug/disassembler.h"
#include "services/label_file.h"

namespace brimtock {
namespace {

constexpr int kDisassemblyLines = 24;
constexpr int kMemoryRows = 16;
// A run to the cursor, a step over or a step out gives up after this many instructions.
constexpr int32_t kRunLimit = 1'000'000;

// These values index registers_, kRegisterNames and the list of values in Refresh, so the order
// must be the same in all of them. kRegisterCount stays last, as it gives their size.
enum Register { kA, kX, kY, kSP, kPC, kP, kCycles, kInstructions, kFrames, kRegisterCount };
constexpr const char* kRegisterNames[kRegisterCount] = {
    "A", "X", "Y", "SP", "PC", "P", "CycleCount", "InstrCount", "Frame"};

// digits is a least width: 10 with two digits gives "0A", while a longer value is not cut.
QString Hex(uint32_t value, int digits) {
  return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// "NV-BDIZC" with each clear flag in lower case ('-' for bit 5 clear).
QString FlagLetters(uint8_t p) {
  // The letters run from bit 7 down to bit 0. For 0x24, bits 5 and 2 are set and the text is
  // "nv1bdIzc": bit 5 has no letter and shows 1 when set.
  static const char kLetters[] = "NV-BDIZC";
  QString text;
  for (int bit = 7; bit >= 0; --bit) {
    const char letter = kLetters[7 - bit];
    const bool set = (p >> bit) & 1;
    if (letter == '-') {
      text += set ? QLatin1Char('1') : QLatin1Char('-');
    } else {
      text += set ? QChar(letter) : QChar(letter).toLower();
    }
  }
  return text;
}

// The shortest a running game's view is left unchanged.
constexpr auto kRunningRefresh = std::chrono::milliseconds(100);

// Moves a start back so that its length ends inside the room. At 900 with length 300 in a room of
// 0 to 1000 it gives 700; a length of 1200 would give -200, and max() then keeps it at first, so
// the start stays in view.
int Fitted(int at, int length, int first, int room) {
  return std::max(first, std::min(at, first + room - length));
}

}  // namespace

// Tries the right side of the game, then the left, and covers the game only when neither has room.
QPoint DebuggerPlace(const QRect& game, const QSize& size, const QRect& available) {
  const int y = Fitted(game.top(), size.height(), available.top(), available.height());
  // right() is the last pixel inside, hence + 1 on both sides. With the game's right() at 799, a
  // width of 1100 and the area's right() at 1919, 800 + 1100 is within 1920 and the window starts
  // at x = 800.
  if (game.right() + 1 + size.width() <= available.right() + 1) return {game.right() + 1, y};
  if (game.left() - size.width() >= available.left()) return {game.left() - size.width(), y};
  return {Fitted(game.left(), size.width(), available.left(), available.width()), y};
}

QString WatchText(const Watchpoint& w) {
  QString range = QString::fromStdString(HexAddress(w.first));
  if (w.last != w.first) range += "-" + QString::fromStdString(HexAddress(w.last));
  const char* kind = w.kind == Watch::Read ? "r" : w.kind == Watch::Write ? "w" : "rw";
  return QString("watch %1 %2, %3").arg(range, kind, w.direct ? "bus and direct" : "bus");
}

DebuggerWindow::DebuggerWindow(Session& session, std::function<void()> onResume, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session), onResume_(std::move(onResume)) {
  setObjectName("DebuggerWindow");
  setWindowTitle("Brimtock Debugger");

  auto* outer = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  outer->setMenuBar(menus);
  QMenu* file = menus->addMenu(tr("&File"));
  QAction* load = file->addAction(tr("Load &Labels..."));
  load->setObjectName("actLoadLabels");
  connect(load, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Load Labels"), {}, tr("Label files (*.lbl *.labels *.txt);;All files (*)"));
    if (!path.isEmpty()) LoadLabelFile(path);
  });
  QMenu* debugMenu = menus->addMenu(tr("&Debugger"));
  debugMenu->setObjectName("mnuDebuggerMenu");
  QAction* trace = debugMenu->addAction(tr("&Trace to File..."));
  trace->setObjectName("actTraceToFile");
  connect(trace, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, tr("Trace to File"), {},
                                                      tr("Traces (*.trace *.txt);;All files (*)"));
    // onTrace may be unset; choosing a file then does nothing.
    if (!path.isEmpty() && onTrace) onTrace(path);
  });

  auto* top = new QHBoxLayout;
  outer->addLayout(top);

  // Left: registers, commands, breakpoints.
  auto* left = new QVBoxLayout;
  top->addLayout(left);
  auto* grid = new QGridLayout;
  left->addLayout(grid);
  BuildRegisters(grid);

  // One row makes a button and, where a key is given, a shortcut that runs the same method.
  struct Command {
    const char* name;
    const char* caption;
    QKeySequence key;
    void (DebuggerWindow::*run)();
  };
  const Command commands[] = {
      {"btnStep", "Step (F11)", QKeySequence(Qt::Key_F11), &DebuggerWindow::StepInto},
      {"btnStepOver", "Step Over (F10)", QKeySequence(Qt::Key_F10), &DebuggerWindow::StepOver},
      {"btnStepOut", "Step Out (Shift+F11)", QKeySequence(Qt::SHIFT | Qt::Key_F11),
       &DebuggerWindow::StepOut},
      {"btnRunToCursor", "Run to Cursor", QKeySequence(), &DebuggerWindow::RunToCursor},
      {"btnContinue", "Continue (F5)", QKeySequence(Qt::Key_F5), &DebuggerWindow::Continue},
      {"btnFrame", "Frame", QKeySequence(), &DebuggerWindow::RunOneFrame},
  };
  auto* buttons = new QGridLayout;
  left->addLayout(buttons);
  int i = 0;
  for (const Command& c : commands) {
    auto* button = new QPushButton(tr(c.caption), this);
    button->setObjectName(c.name);
    // A click leaves the focus where it was, for example on the selected line of the disassembly.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, c.run);
    // Two buttons to a row: the third command, i = 2, goes to row 1, column 0.
    buttons->addWidget(button, i / 2, i % 2);
    ++i;
    if (!c.key.isEmpty()) {
      auto* action = new QAction(this);
      action->setShortcut(c.key);
      // Works wherever the focus is inside this window, but not while another window is active.
      action->setShortcutContext(Qt::WindowShortcut);
      connect(action, &QAction::triggered, this, c.run);
      addAction(action);
    }
  }
  auto* toggle = new QAction(this);
  toggle->setShortcut(QKeySequence(Qt::Key_F9));
  toggle->setShortcutContext(Qt::WindowShortcut);
  connect(toggle, &QAction::triggered, this, &DebuggerWindow::ToggleBreakpointAtSelection);
  addAction(toggle);

  status_ = new QLabel(this);
  status_->setObjectName("lblStatus");
  status_->setWordWrap(true);
  left->addWidget(status_);
  left->addWidget(new QLabel(tr("Breakpoints"), this));
  breakpoints_ = new QListWidget(this);
  breakpoints_->setObjectName("lstBreakpoints");
  left->addWidget(breakpoints_);
  auto* watchRow = new QHBoxLayout;
  left->addLayout(watchRow);
  watch_ = new QLineEdit(this);
  watch_->setObjectName("edtWatch");
  watch_->setPlaceholderText(tr("0200-020F rw direct"));
  watchRow->addWidget(watch_);
  auto* addWatch = new QPushButton(tr("Watch"), this);
  addWatch->setObjectName("btnWatch");
  watchRow->addWidget(addWatch);
  const auto watch = [this] {
    // Text that is refused stays in the field, so that it can be corrected.
    if (AddWatchpoint(watch_->text())) watch_->clear();
  };
  connect(addWatch, &QPushButton::clicked, this, watch);
  connect(watch_, &QLineEdit::returnPressed, this, watch);
  auto* clear = new QPushButton(tr("Remove All"), this);
  clear->setObjectName("btnRemoveAll");
  connect(clear, &QPushButton::clicked, this, [this] {
    debugger_.breakpoints.clear();
    debugger_.watchpoints.clear();
    Refresh();
  });
  left->addWidget(clear);

  // Middle: the disassembly.
  disassembly_ = new QListWidget(this);
  disassembly_->setObjectName("lstDisassembly");
  disassembly_->setFont(QFont("Monospace"));
  disassembly_->setMinimumWidth(300);
  top->addWidget(disassembly_, 1);

  // Right: memory, objects.
  auto* right = new QVBoxLayout;
  top->addLayout(right, 1);
  auto* goRow = new QHBoxLayout;
  right->addLayout(goRow);
  goRow->addWidget(new QLabel(tr("Go to address"), this));
  goTo_ = new QLineEdit(this);
  goTo_->setObjectName("edtGoTo");
  goRow->addWidget(goTo_);
  area_ = new QLabel(this);
  area_->setObjectName("lblArea");
  goRow->addWidget(area_, 1);
  connect(goTo_, &QLineEdit::returnPressed, this, [this] {
    bool ok = false;
    const uint32_t address = goTo_->text().trimmed().remove('$').toUInt(&ok, 16);
    if (!ok || address > 0xFFFF) return;
    // Rounds down to a row of 16 and stops at 0x10000 - 256 = 0xFF00, so the last row still lies
    // within memory. 1234 starts the table at 1230; FFF8 starts it at FF00 and is found in the
    // bottom row.
    memoryStart_ =
        std::min<int32_t>(static_cast<int32_t>(address) & ~0xF, 0x10000 - 16 * kMemoryRows);
    FillMemory();
  });

  memory_ = new QTableWidget(kMemoryRows, 17, this);
  memory_->setObjectName("tblMemory");
  memory_->setFont(QFont("Monospace"));
  QStringList columns;
  for (int c = 0; c < 16; ++c) columns << Hex(c, 1);
  columns << tr("Characters");
  memory_->setHorizontalHeaderLabels(columns);
  // Wide enough for all its columns, so that the 16 bytes of a row show side by side.
  memory_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  const QFontMetrics digits(memory_->font());
  const int byteWidth = digits.horizontalAdvance("00") + 6;
  memory_->horizontalHeader()->setMinimumSectionSize(byteWidth);
  for (int c = 0; c < 16; ++c) memory_->setColumnWidth(c, byteWidth);
  memory_->setColumnWidth(16, digits.horizontalAdvance(QString(16, 'W')) + 6);
  memory_->verticalHeader()->setFont(memory_->font());
  memory_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // cellChanged is also sent when FillMemory sets a text; filling_ is what tells the two apart.
  connect(memory_, &QTableWidget::cellChanged, this, &DebuggerWindow::MemoryEdited);
  right->addWidget(memory_, 2);

  playfield_ = new QLabel(this);
  playfield_->setObjectName("lblPlayfield");
  right->addWidget(playfield_);
  objects_ = new QTableWidget(kObjectCount, 4, this);
  objects_->setObjectName("tblObjects");
  objects_->setHorizontalHeaderLabels({tr("Picture"), tr("H"), tr("V"), tr("Flip")});
  objects_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  right->addWidget(objects_, 1);
  // The playfield as the screen shows it: 30 columns of 32 cells, each column stored
  // from its bottom cell up.
  playfieldCells_ = new QTableWidget(kPlayfieldRows, kPlayfieldColumns, this);
  playfieldCells_->setObjectName("tblPlayfield");
  playfieldCells_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  playfieldCells_->horizontalHeader()->setDefaultSectionSize(26);
  playfieldCells_->verticalHeader()->setDefaultSectionSize(18);
  right->addWidget(playfieldCells_, 1);

  // Needs every widget above to exist. It also comes before the width is worked out, because the
  // row headers have their addresses, and so their true width, only after it.
  Refresh();
  memory_->setMinimumWidth(memory_->verticalHeader()->sizeHint().width() +
                           memory_->horizontalHeader()->length() + 2 * memory_->frameWidth() +
                           memory_->verticalScrollBar()->sizeHint().width());
  resize(QSize(1100, 640).expandedTo(minimumSizeHint()));
}

// The widgets outlive this part of the window: a register edit that loses the focus as
// the window closes must not reach the members already gone.
DebuggerWindow::~DebuggerWindow() {
  for (QLineEdit* edit : registers_) edit->disconnect(this);
  memory_->disconnect(this);
}

void DebuggerWindow::BuildRegisters(QGridLayout* grid) {
  for (int r = 0; r < kRegisterCount; ++r) {
    grid->addWidget(new QLabel(kRegisterNames[r], this), r, 0);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString("edt") + kRegisterNames[r]);
    edit->setFont(QFont("Monospace"));
    grid->addWidget(edit, r, 1);
    registers_[r] = edit;
    // Sent on Enter and when the field loses the focus, so moving to another field applies the
    // edit too.
    connect(edit, &QLineEdit::editingFinished, this, [this, r] { ApplyRegister(r); });
  }
  flags_ = new QLabel(this);
  flags_->setObjectName("lblFlags");
  flags_->setFont(QFont("Monospace"));
  grid->addWidget(new QLabel("NV-BDIZC", this), kRegisterCount, 0);
  grid->addWidget(flags_, kRegisterCount, 1);
}

void DebuggerWindow::ApplyRegister(int which) {
  if (filling_) return;
  Machine& m = session_.m;
  // The registers of a running machine are not changed: the edit is dropped.
  if (!Paused()) {
    Refresh();
    return;
  }
  const QString text = registers_[which]->text().trimmed().remove('$');
  bool ok = false;
  // The counters are read as decimal and the rest as hexadecimal, the same way Refresh writes
  // them.
  const bool decimal = which == kCycles || which == kInstructions || which == kFrames;
  const qlonglong value = decimal ? text.toLongLong(&ok) : text.toLongLong(&ok, 16);
  if (ok) {
    // The casts keep the low bits of a longer value: 1FF typed for A stores FF.
    switch (which) {
      case kA: m.A = static_cast<uint8_t>(value); break;
      case kX: m.X = static_cast<uint8_t>(value); break;
      case kY: m.Y = static_cast<uint8_t>(value); break;
      case kSP: m.SP = static_cast<uint8_t>(value); break;
      case kPC: m.PC = static_cast<int32_t>(value); break;
      case kP: m.P = static_cast<uint8_t>(value); break;
      case kCycles: m.CycleCount = static_cast<int32_t>(value); break;
      case kInstructions: m.InstrCount = static_cast<int32_t>(value); break;
      case kFrames: session_.FramesRun = value; break;
    }
  }
  Refresh();
}

// The result tells whether the file had no problems, not whether labels were taken from it.
bool DebuggerWindow::LoadLabelFile(const QString& path) {
  LabelFile file = LoadLabels(session_.files, path.toStdString());
  if (!file.ok()) {
    const QString text =
        tr("Problems in %1:").arg(path) + "\n" + QString::fromStdString(LabelProblemsText(file));
    QMessageBox::warning(this, tr("Load Labels"), text);
  }
  const bool loaded = !file.labels.empty();
  // A file with problems still replaces the labels if some of it could be read. If nothing could,
  // the old labels stay; a file without problems that holds no labels empties them.
  if (loaded || file.ok()) labels_ = std::move(file.labels);
  Refresh();
  return file.ok();
}

// True means that a file for the current game was there, even if LoadLabelFile then found problems
// in it. A negative length is taken as no file.
bool DebuggerWindow::LoadGameLabels(const std::filesystem::path& folder) {
  if (session_.m.CurrentGame.empty()) return false;
  const std::filesystem::path file = folder / (session_.m.CurrentGame + ".lbl");
  if (session_.files.FileLength(file) < 0) return false;
  LoadLabelFile(QString::fromStdString(file.string()));
  return true;
}

void DebuggerWindow::Open() {
  // Paused before Refresh, which unlocks the registers and the memory table only for a paused
  // session.
  SetPaused(session_, true);
  show();
  raise();
  activateWindow();
  Refresh();
}

QString DebuggerWindow::Status() const { return status_->text(); }

bool DebuggerWindow::CheckFrame() {
  // False tells the caller that no frame was run here. Past this line the result is true, also
  // when a stop cut the frame short.
  if (!debugger_.Checking() && debugger_.FrameLeft() == 0) return false;
  const DebugStop stop = debugger_.RunFrame(session_.m);
  if (stop.reason == DebugStop::Reason::Done) {
    // The window follows a running game through Follow, which limits how often the views are
    // renewed; a stop below refreshes at once.
    Follow();
    return true;
  }
  SetPaused(session_, true);
  ShowStop(stop);
  show();
  raise();
  activateWindow();
  Refresh();
  return true;
}

void DebuggerWindow::StepInto() {
  // Like the other stepping commands, does nothing unless paused, so its shortcut cannot step a
  // game that is running.
  if (Paused()) Finish(debugger_.Step(session_.m));
}

void DebuggerWindow::StepOver() {
  if (Paused()) Finish(debugger_.StepOver(session_.m, kRunLimit));
}

void DebuggerWindow::StepOut() {
  if (Paused()) Finish(debugger_.StepOut(session_.m, kRunLimit));
}

void DebuggerWindow::RunToCursor() {
  if (!Paused()) return;
  const QListWidgetItem* item = disassembly_->currentItem();
  if (!item) return;
  // FillDisassembly stores each line's address in the item, so the shown text need not be parsed.
  Finish(debugger_.RunTo(session_.m, item->data(Qt::UserRole).toInt(), kRunLimit));
}

void DebuggerWindow::RunOneFrame() {
  if (!Paused()) return;
  const DebugStop stop = debugger_.RunFrame(session_.m);
  // A frame cut short by a breakpoint or a watchpoint is not counted.
  if (stop.reason == DebugStop::Reason::Done) ++session_.FramesRun;
  Finish(stop);
}

void DebuggerWindow::Continue() {
  if (!Paused()) return;
  status_->setText(tr("Running"));
  // With a callback set, ending the pause is left to it; the flag is cleared here only without
  // one.
  if (onResume_) {
    onResume_();
  } else {
    SetPaused(session_, false);
  }
}

void DebuggerWindow::ToggleBreakpointAtSelection() {
  const QListWidgetItem* item = disassembly_->currentItem();
  if (!item) return;
  // Copied out now, because Refresh clears the list and the item is deleted with it.
  const int32_t address = item->data(Qt::UserRole).toInt();
  debugger_.ToggleBreakpoint(address);
  Refresh();
  // Keep the toggled line selected.
  for (int row = 0; row < disassembly_->count(); ++row) {
    if (disassembly_->item(row)->data(Qt::UserRole).toInt() == address) {
      disassembly_->setCurrentRow(row);
      break;
    }
  }
}

// Takes an address or a range in hexadecimal, then words in any order. "0200-020F rw direct" gives
// first 0x0200, last 0x020F, both reads and writes, and direct set. Nothing is added until the
// whole text has been understood, so a refused text leaves the list as it was.
bool DebuggerWindow::AddWatchpoint(const QString& text) {
  const QStringList words = text.simplified().split(' ', Qt::SkipEmptyParts);
  if (words.isEmpty()) return false;
  const QStringList range = words[0].split('-');
  if (range.size() > 2) return false;
  bool ok = false;
  Watchpoint w;
  w.first = static_cast<int32_t>(QString(range[0]).remove('$').toUInt(&ok, 16));
  if (!ok || w.first > 0xFFFF) return false;
  // A single address watches just itself.
  w.last = w.first;
  if (range.size() == 2) {
    w.last = static_cast<int32_t>(QString(range[1]).remove('$').toUInt(&ok, 16));
    if (!ok || w.last > 0xFFFF || w.last < w.first) return false;
  }
  // Of two words for the kind the later one counts; with none, the kind stays as Watchpoint sets
  // it.
  for (int i = 1; i < words.size(); ++i) {
    const QString word = words[i].toLower();
    if (word == "r") {
      w.kind = Watch::Read;
    } else if (word == "w") {
      w.kind = Watch::Write;
    } else if (word == "rw") {
      w.kind = Watch::Both;
    } else if (word == "direct") {
      w.direct = true;
    } else {
      return false;
    }
  }
  debugger_.watchpoints.push_back(w);
  Refresh();
  return true;
}

void DebuggerWindow::Finish(const DebugStop& stop) {
  ShowStop(stop);
  // A step may have changed the picture, so the game's screen is presented along with this
  // window's views.
  PresentScreen(session_);
  Refresh();
}

void DebuggerWindow::ShowStop(const DebugStop& stop) {
  const QString where = QString::fromStdString(HexAddress(stop.address));
  switch (stop.reason) {
    case DebugStop::Reason::Done:
      // A command that simply ended shows where the processor is now, not stop.address.
      status_->setText(tr("Stopped at %1").arg(QString::fromStdString(HexAddress(session_.m.PC))));
      break;
    case DebugStop::Reason::Breakpoint:
      // The index counts from 0 and the text from 1: index 0 reads "Breakpoint 1".
      status_->setText(tr("Breakpoint %1 at %2").arg(stop.index + 1).arg(where));
      break;
    case DebugStop::Reason::Watchpoint:
      // A write of 0x3F caught by index 0 reads "Watchpoint 1: write of 3F to", then the address,
      // with "(directly)" after it when the direct flag is set.
      status_->setText(tr("Watchpoint %1: %2 %3 %4%5")
                           .arg(stop.index + 1)
                           .arg(stop.write ? tr("write of") : tr("read of"))
                           .arg(Hex(stop.value, 2))
                           .arg(stop.write ? tr("to ") : tr("from "))
                           .arg(where + (stop.direct ? tr(" (directly)") : QString())));
      break;
    case DebugStop::Reason::Limit:
      status_->setText(tr("Gave up after %1 instructions").arg(stop.instructions));
      break;
    case DebugStop::Reason::NotRunning: status_->setText(tr("The processor is not running")); break;
  }
}

// Once the event loop comes round, when the frame or the command is wholly done (its
// frame counted, its state loaded); calls until then are one refresh.
void DebuggerWindow::Follow() {
  // A hidden window schedules nothing.
  if (followPending_ || !isVisible()) return;
  followPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the returns below; otherwise one skipped refresh would block every later one.
    followPending_ = false;
    if (!isVisible()) return;
    // A running game renews the views at most every 100 ms. A paused one is not held back, so the
    // state it stopped in is shown.
    if (!Paused() && std::chrono::steady_clock::now() - lastRefresh_ < kRunningRefresh) return;
    Refresh();
  });
}

void DebuggerWindow::PlaceBeside(const QRect& game, const QRect& available) {
  const QSize margins = frameGeometry().size() - geometry().size();
  // resize() takes the size without the frame, so the frame is left out of the room here and added
  // again for DebuggerPlace, whose point is the frame's corner.
  resize(size().boundedTo(available.size() - margins));
  move(DebuggerPlace(game, size() + margins, available));
}

void DebuggerWindow::Refresh() {
  const Machine& m = session_.m;
  lastRefresh_ = std::chrono::steady_clock::now();
  // From here to the end of the method a changed cell or register is this method's own doing. A
  // return added in between would leave the flag set, and later edits would be ignored.
  filling_ = true;
  const QString values[kRegisterCount] = {
      Hex(m.A, 2),
      Hex(m.X, 2),
      Hex(m.Y, 2),
      Hex(m.SP, 2),
      QString::fromStdString(HexAddress(m.PC)),
      Hex(m.P, 2),
      QString::number(m.CycleCount),
      QString::number(m.InstrCount),
      QString::number(session_.FramesRun),
  };
  const bool editable = Paused();
  for (int r = 0; r < kRegisterCount; ++r) {
    // A field with the focus keeps its text, so a refresh does not overwrite what is being typed.
    if (!registers_[r]->hasFocus()) registers_[r]->setText(values[r]);
    registers_[r]->setReadOnly(!editable);
  }
  flags_->setText(FlagLetters(m.P));
  memory_->setEditTriggers(editable ? QAbstractItemView::DoubleClicked |
                                          QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed
                                    : QAbstractItemView::NoEditTriggers);
  // Breakpoints come first and watchpoints after them, each group in the order of its list.
  breakpoints_->clear();
  for (const Breakpoint& b : debugger_.breakpoints) {
    QString text = QString::fromStdString(HexAddress(b.address));
    if (const std::string* name = labels_.At(b.address))
      text += "  " + QString::fromStdString(*name);
    breakpoints_->addItem(text);
  }
  for (const Watchpoint& w : debugger_.watchpoints) breakpoints_->addItem(WatchText(w));
  FillDisassembly();
  FillMemory();
  FillObjects();
  filling_ = false;
}

void DebuggerWindow::FillDisassembly() {
  const Machine& m = session_.m;
  // The listing stays where it is while PC is on one of its lines, so a step keeps its
  // context; otherwise it starts at PC.
  int32_t start = m.PC;
  int keepRow = disassembly_->currentRow();
  // The last four lines do not count: with 24 lines, PC on rows 0 to 19 keeps the listing, while
  // on row 20 or later it starts again at PC. Some of the code ahead thus stays in view.
  for (int row = 0; row + 4 < disassembly_->count(); ++row) {
    if (disassembly_->item(row)->data(Qt::UserRole).toInt() == m.PC) {
      start = disassembly_->item(0)->data(Qt::UserRole).toInt();
      break;
    }
  }
  // In a new listing the old row number would select some unrelated instruction. The selection is
  // also dropped when PC is the first line of a listing that stays.
  if (start == m.PC) keepRow = -1;
  disassembly_->clear();
  int32_t pc = start;
  for (int line = 0; line < kDisassemblyLines; ++line) {
    const Disassembly d = Disassemble(m, pc, labels_.empty() ? nullptr : &labels_);
    const bool breakpoint = std::any_of(debugger_.breakpoints.begin(), debugger_.breakpoints.end(),
                                        [pc](const Breakpoint& b) { return b.address == pc; });
    // The negative width pads the bytes on the right to 8 characters, so the instructions line up
    // in a column.
    QString text = QStringLiteral("%1 %2  %3  %4")
                       .arg(breakpoint ? QStringLiteral("*") : QStringLiteral(" "))
                       .arg(QString::fromStdString(HexAddress(pc)))
                       .arg(QString::fromStdString(d.Bytes()), -8)
                       .arg(QString::fromStdString(d.Text()));
    if (const std::string* name = labels_.At(pc))
      text = QString::fromStdString(*name) + ":\n" + text;
    auto* item = new QListWidgetItem(text, disassembly_);
    // RunToCursor, ToggleBreakpointAtSelection and the next call of this method read the address
    // from here.
    item->setData(Qt::UserRole, pc);
    if (pc == m.PC) {
      item->setBackground(QColor(255, 230, 120));
      QFont bold = item->font();
      bold.setBold(true);
      item->setFont(bold);
    }
    if (breakpoint) item->setForeground(QColor(200, 0, 0));
    // Instructions differ in length, so each address follows from the line before; start has to be
    // the first byte of an instruction for the lines to make sense.
    pc += d.length;
  }
  if (keepRow >= 0 && keepRow < disassembly_->count()) disassembly_->setCurrentRow(keepRow);
}

std::string DebuggerWindow::AreaOf(int32_t address) const {
  const BoardDescription* d = BoardOf(session_.m.CurrentBoard);
  if (!d) return "no board";
  return std::string(AreaName(*d, address));
}

void DebuggerWindow::FillMemory() {
  const Machine& m = session_.m;
  // The old value is put back at the end instead of false: when Refresh calls this, its own guard
  // must stay on for what it fills next.
  const bool wasFilling = filling_;
  filling_ = true;
  QStringList rows;
  for (int row = 0; row < kMemoryRows; ++row) {
    const int32_t base = memoryStart_ + 16 * row;
    rows << Hex(base, 4);
    QString chars;
    for (int c = 0; c < 16; ++c) {
      const uint8_t value = m.Memory[base + c];
      auto* item = memory_->item(row, c);
      // Items are made on the first fill and reused after that.
      if (!item) {
        item = new QTableWidgetItem;
        memory_->setItem(row, c, item);
      }
      item->setText(Hex(value, 2));
      item->setToolTip(QString::fromStdString(HexAddress(base + c) + " " + AreaOf(base + c)));
      // 0x20 to 0x7E show as characters and the rest as a dot: 0x41 gives "A", 0x7F gives ".".
      chars += value >= 0x20 && value < 0x7F ? QChar(value) : QChar('.');
    }
    auto* item = memory_->item(row, 16);
    if (!item) {
      item = new QTableWidgetItem;
      // The characters are derived from the bytes, so this column cannot be edited; MemoryEdited
      // ignores it as well.
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      memory_->setItem(row, 16, item);
    }
    item->setText(chars);
  }
  memory_->setVerticalHeaderLabels(rows);
  // From 0x0200 the last address is 0x02FF. Only the two ends are compared, so an area lying
  // wholly between them is not named.
  const int32_t last = memoryStart_ + 16 * kMemoryRows - 1;
  area_->setText(QString::fromStdString(AreaOf(memoryStart_)) +
                 (AreaOf(last) != AreaOf(memoryStart_)
                      ? " .. " + QString::fromStdString(AreaOf(last))
                      : QString()));
  filling_ = wasFilling;
}

void DebuggerWindow::MemoryEdited(int row, int column) {
  if (filling_ || column >= 16) return;
  if (Paused()) {
    bool ok = false;
    const uint32_t value = memory_->item(row, column)->text().trimmed().toUInt(&ok, 16);
    // Text that is not hexadecimal, or is above FF, changes nothing; the Refresh below puts the
    // real byte back.
    if (ok && value <= 0xFF) {
      // With the table at 0x0200, row 2 and column 5 are 0x0200 + 32 + 5 = 0x0225.
      const auto cell = static_cast<uint32_t>(memoryStart_ + 16 * row + column);
      session_.m.Memory[cell] = static_cast<uint8_t>(value);
      // The byte is stored straight into the array, so the write has to be marked separately.
      session_.m.MemoryWrites.Mark(cell);
    }
  }
  Refresh();
}

void DebuggerWindow::FillObjects() {
  const Machine& m = session_.m;
  for (int cx = 0; cx < kPlayfieldColumns; ++cx) {
    for (int cy = 0; cy < kPlayfieldRows; ++cy) {
      // Turns a cell on the screen into its place in memory. With 32 rows, the top cell of column
      // 1 is 1 * 32 + 31 = 63 past the base, and the bottom cell of column 0 is the base itself.
      const uint8_t code =
          m.Memory[Cell(m.PlayfieldBase + cx * kPlayfieldRows + (kPlayfieldRows - 1 - cy))];
      auto* item = playfieldCells_->item(cy, cx);
      if (!item) {
        item = new QTableWidgetItem;
        playfieldCells_->setItem(cy, cx, item);
      }
      const QString text = Hex(code, 2);
      // There are 30 * 32 = 960 cells, so those that did not change are left alone to spare the
      // table the work.
      if (item->text() != text) item->setText(text);
    }
  }
  playfield_->setText(tr("Playfield at %1; motion objects")
                          .arg(QString::fromStdString(HexAddress(m.PlayfieldBase))));
  for (int j = 0; j < kObjectCount; ++j) {
    const uint8_t picture = m.Memory[m.ObjPictureBase + j];
    // The low seven bits are the picture and bit 7 the flip: 0x85 shows as "05" and "yes".
    const QString cells[4] = {
        Hex(picture & 0x7F, 2),
        Hex(m.Memory[m.ObjXBase + j], 2),
        Hex(m.Memory[m.ObjYBase + j], 2),
        (picture & 0x80) ? tr("yes") : tr("no"),
    };
    for (int c = 0; c < 4; ++c) {
      auto* item = objects_->item(j, c);
      if (!item) {
        item = new QTableWidgetItem;
        objects_->setItem(j, c, item);
      }
      item->setText(cells[c]);
    }
  }
}

}  // namespace brimtock
