// The window's View menu (fullscreen, scale, fit, status bar), its caption and its
// status line.

#include <QActionGroup>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QWindow>
#include <algorithm>

#include "boards/bus.h"
#include "frontends/qt/arcade.h"

namespace brimtock {

namespace {

// Used for the status line; the caption leaves the board out altogether when there is none.
QString BoardWord(Board board) {
  return board == Board::None ? QStringLiteral("No game") : QString::fromUtf8(DisplayName(board));
}

}  // namespace

// The first test that holds decides, so their order matters. Without a board nothing else counts;
// the character set is reported even when the machine is not running; and a set Paused flag with
// no loops in the session still reads as Stopped.
Arcade::State Arcade::CurrentState() const {
  if (m_.CurrentBoard == Board::None) return State::NoGame;
  if (charsetShown_) return State::CharacterSet;
  if (m_.EmuRunning == 0 || session_.Loops.empty()) return State::Stopped;
  if (session_.Paused) return State::Paused;
  return State::Running;
}

QString Arcade::StateWord() const {
  switch (CurrentState()) {
    case State::NoGame: return "no game";
    case State::Running: return "running";
    case State::Paused: return "paused";
    case State::Stopped: return "stopped";
    case State::CharacterSet: return "character set";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default.
  return {};
}

// The program's name, then what applies now. Called with every frame: the text is only
// made again when what it says has changed.
void Arcade::UpdateCaption() {
  const State state = CurrentState();
  // Full speed is told only of a running game: with the flag set while paused, the caption says
  // just "Paused".
  const bool fast = state == State::Running && session_.FullSpeed;
  // -1 stands for no slot to show. The time is looked at on each call, so the slot leaves the
  // caption with the first call after slotShownUntil_.
  const int slot = Clock::now() < slotShownUntil_ ? stateSlots_.Current() : -1;
  // The menu item follows the session's flag. This stands before the early return, so it happens
  // even when the caption has nothing new to say.
  if (pause_->isChecked() != session_.Paused) pause_->setChecked(session_.Paused);
  const Board board = m_.CurrentBoard;
  if (state == captionState_ && fast == captionFast_ && slot == captionSlot_ &&
      board == captionBoard_) {
    return;
  }
  captionState_ = state, captionFast_ = fast, captionSlot_ = slot, captionBoard_ = board;
  QString caption = kCaption;
  if (board != Board::None) caption += " - " + QString::fromUtf8(DisplayName(board));
  if (state == State::Paused) caption += " - Paused";
  if (state == State::Stopped) caption += " - Stopped";
  if (state == State::CharacterSet) caption += " - Character Set";
  if (fast) caption += " - Full Speed";
  if (slot >= 0) caption += QString(" - Slot %1").arg(slot);
  if (caption != windowTitle()) setWindowTitle(caption);
}

void Arcade::BuildViewMenu(QMenu* view) {
  fullscreen_ = view->addAction("&Fullscreen");
  fullscreen_->setObjectName("mnuFullscreen");
  fullscreen_->setCheckable(true);
  // Escape belongs to the game; F11 and Alt+Enter leave fullscreen (window_keys.h).
  fullscreen_->setAutoRepeat(false);
  // triggered comes from a click, a shortcut or trigger(), not from setChecked(). SetFullscreen
  // can therefore set the check mark without coming back here, and a change made by code is not
  // stored as the player's.
  connect(fullscreen_, &QAction::triggered, this, [this](bool on) {
    SetFullscreen(on);
    settings_.SetFullscreen(on);
  });

  QMenu* scale = view->addMenu("&Scale");
  scale->setObjectName("mnuScale");
  scaleMenu_ = scale;
  for (int k = 1; k <= kMaxScale; ++k) {
    QAction* item = scale->addAction(QString("&%1x").arg(k));
    item->setObjectName(QString("mnuScale%1").arg(k));
    item->setCheckable(true);
    // The setting keeps the scale that was asked for, even where SetScale settles for a smaller
    // one.
    connect(item, &QAction::triggered, this, [this, k] {
      SetScale(k);
      settings_.SetScale(k);
    });
  }
  // What fits depends on the screen and the bars, and the window may be resized between two
  // openings, so marks and visibility are worked out as the menu opens.
  connect(scale, &QMenu::aboutToShow, this, [this] { UpdateScaleMenu(); });

  QMenu* fit = view->addMenu("F&it");
  fit->setObjectName("mnuFit");
  // An action group is exclusive by default: checking one fit unchecks the other.
  auto* fits = new QActionGroup(this);
  QAction* whole = fit->addAction("&Whole Multiples");
  whole->setObjectName("mnuFitWhole");
  QAction* aspect = fit->addAction("&Largest with Its Aspect");
  aspect->setObjectName("mnuFitAspect");
  for (QAction* item : {whole, aspect}) {
    item->setCheckable(true);
    fits->addAction(item);
  }
  whole->setChecked(true);
  connect(whole, &QAction::triggered, this, [this] {
    screen_->SetFit(ArcadeScreen::Fit::WholeMultiples);
    settings_.SetAspectFit(screen_->fit() == ArcadeScreen::Fit::Aspect);
  });
  connect(aspect, &QAction::triggered, this, [this] {
    screen_->SetFit(ArcadeScreen::Fit::Aspect);
    settings_.SetAspectFit(screen_->fit() == ArcadeScreen::Fit::Aspect);
  });

  smooth_ = view->addAction("S&mooth Scaling");
  smooth_->setObjectName("mnuSmoothScaling");
  smooth_->setCheckable(true);
  // toggled, unlike triggered, also follows setChecked(). UseSettings relies on this: it applies a
  // stored choice by checking the item. The same holds for the scanlines below.
  connect(smooth_, &QAction::toggled, this, [this](bool on) {
    screen_->SetSmooth(on);
    settings_.SetSmoothScaling(on);
  });
  scanlines_ = view->addAction("Scan&lines");
  scanlines_->setObjectName("mnuScanlines");
  scanlines_->setCheckable(true);
  connect(scanlines_, &QAction::toggled, this, [this](bool on) {
    screen_->SetScanlines(on);
    settings_.SetScanlines(on);
  });

  view->addSeparator()->setObjectName("mnuViewHyphen");
  statusBarItem_ = view->addAction("Status &Bar");
  statusBarItem_->setObjectName("mnuStatusBar");
  statusBarItem_->setCheckable(true);
  // SetStatusBarShown ends by setting this same check mark. The two do not call each other for
  // ever, because toggled is sent only when the mark really changes.
  connect(statusBarItem_, &QAction::toggled, this, [this](bool on) {
    SetStatusBarShown(on);
    settings_.SetStatusBar(on);
  });

  // Started and stopped by SetStatusBarShown, so nothing ticks while the line is hidden.
  statusTimer_.setInterval(1000);
  connect(&statusTimer_, &QTimer::timeout, this, [this] { UpdateStatus(); });
}

// The window's own word on it: without a window manager to grant the state the toolkit
// reads it back as normal, and the window covers the screen by its geometry alone.
void Arcade::SetFullscreen(bool on) {
  // Asking for the state the window already has must not run the block: a second call with true
  // would overwrite normalGeometry_ with the geometry of the full screen.
  if (on != fullscreenOn_) {
    fullscreenOn_ = on;
    if (on) {
      // Taken before showFullScreen(), after which geometry() may already be the screen's.
      normalGeometry_ = geometry();
      showFullScreen();
      if (geometry() != screen()->geometry()) setGeometry(screen()->geometry());
    } else {
      showNormal();
      if (normalGeometry_.isValid() && geometry() != normalGeometry_) setGeometry(normalGeometry_);
    }
  }
  // Outside the test above, so the item agrees with the window even when nothing had to change.
  fullscreen_->setChecked(on);
}

// A scale whose window would not fit gives way to the largest one that does, and a
// window that would reach beyond the area moves back into it.
void Arcade::SetScale(int scale) {
  // Fullscreen goes first, since the frame, size and position read below must be those of the
  // normal window.
  SetFullscreen(false);
  while (scale > 1 && !ScaleFits(scale)) --scale;
  // WindowSizeAt counts the window manager's frame, while resize() takes the size without it, so
  // the frame is subtracted again.
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize size = WindowSizeAt(scale);
  resize(size - frame);
  const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect area = on->availableGeometry();
  const QPoint at = frameGeometry().topLeft();
  // QRect::right() is the last pixel inside, hence the + 1. In an area from 0 to right() 1919, a
  // window 700 wide may start at 1919 + 1 - 700 = 1220 at most.
  const QPoint inside(std::clamp(at.x(), area.left(), area.right() + 1 - size.width()),
                      std::clamp(at.y(), area.top(), area.bottom() + 1 - size.height()));
  if (inside != at) move(inside);
}

// The status bar is asked only once made: asking makes it.
QSize Arcade::WindowSizeAt(int scale) const {
  const bool status = status_ && statusBar()->isVisible();
  // A menu bar can wrap onto more lines when narrow, so its height is asked for the width of this
  // scale and not for the present one.
  const int bars = menuBar()->heightForWidth(ArcadeScreen::kWidth * scale) +
                   (status ? statusBar()->sizeHint().height() : 0);
  const QSize frame = frameGeometry().size() - geometry().size();
  return QSize(ArcadeScreen::kWidth * scale, ArcadeScreen::kHeight * scale + bars) + frame;
}

// Compares the outer size, frame and bars included, with the part of the screen that is free for
// windows.
bool Arcade::ScaleFits(int scale) const {
  const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
  const QSize area = on->availableGeometry().size();
  const QSize size = WindowSizeAt(scale);
  return size.width() <= area.width() && size.height() <= area.height();
}

void Arcade::UpdateScaleMenu() {
  const QSize picture = screen_->PictureRect().size();
  const QList<QAction*> items = scaleMenu_->actions();
  // Item k - 1 is scale k, which relies on BuildViewMenu adding the scales in order from 1. Scale
  // 1 stays visible even when it does not fit, so the menu is not left empty.
  for (int k = 1; k <= static_cast<int>(items.size()); ++k) {
    QAction* item = items[k - 1];
    item->setVisible(k == 1 || ScaleFits(k));
    // Only an exact multiple is marked; a picture between two scales leaves every item unchecked.
    item->setChecked(!fullscreenOn_ &&
                     picture == QSize(ArcadeScreen::kWidth * k, ArcadeScreen::kHeight * k));
  }
}

void Arcade::OpenAtFirstScale() {
  int scale = kFirstScaleAtMost;
  while (scale > 1 && !ScaleFits(scale)) --scale;
  // The scale is settled before this call, although SetScale would lower it too, because
  // PlaceAtCentre needs the number that was really used.
  SetScale(scale);
  PlaceAtCentre(scale);
}

// The picture area keeps its size: the window grows by the line.
void Arcade::SetStatusBarShown(bool on) {
  // Made on the first call, whichever way it asks, and hidden at once, so the visibility test
  // below starts from a hidden bar.
  if (!status_) {
    status_ = new QLabel(this);
    status_->setObjectName("StatusText");
    statusBar()->addWidget(status_, 1);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->hide();
  }
  if (on == statusBar()->isVisible()) return;
  const int area = screen_->height();
  statusBar()->setVisible(on);
  // Applies the new layout now, so that screen_->height() below is already the changed one. If the
  // picture area was 512 and the bar leaves it 490, the window grows by 512 - 490 = 22; on hiding,
  // the difference is negative and it shrinks.
  layout()->activate();
  // The picture area keeps its size; the window takes the line's height or gives it back.
  if (!fullscreenOn_) resize(width(), height() + area - screen_->height());
  if (on) {
    // Counting starts afresh, so the first figure does not cover the time the bar was hidden. The
    // call just below shows 0 frames/s until the timer's first tick.
    framesAtLastStatus_ = framesShown_;
    lastStatus_ = Clock::now();
    UpdateStatus();
    statusTimer_.start();
  } else {
    statusTimer_.stop();
  }
  statusBarItem_->setChecked(on);
}

// Board, state, frames per second over the last second, and the last notice.
void Arcade::UpdateStatus() {
  if (!status_ || !statusBar()->isVisible()) return;
  const Clock::time_point now = Clock::now();
  // Notice() calls this between two ticks as well, so the real time since the last call is
  // measured. 31 frames in 0.52 s make 59.6, and the added 0.5 rounds that to 60.
  const double seconds = std::chrono::duration<double>(now - lastStatus_).count();
  const long frames = framesShown_ - framesAtLastStatus_;
  const int fps = seconds > 0 ? static_cast<int>(frames / seconds + 0.5) : 0;
  framesAtLastStatus_ = framesShown_;
  lastStatus_ = now;
  QString text =
      BoardWord(m_.CurrentBoard) + " · " + StateWord() + " · " + QString("%1 frames/s").arg(fps);
  if (!notice_.isEmpty()) text += " · " + notice_;
  if (status_->text() != text) status_->setText(text);
}

// The picture at 1:1 as drawn, into <Pictures>/Brimtock/, under a name no file has.
void Arcade::SaveScreenshot() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QDir folder(pictures + "/Brimtock");
  // Makes the folder itself and any missing parents; a folder that is already there counts as
  // success.
  if (!folder.mkpath(".")) {
    ShowMessage("The screenshot could not be saved: the folder \"" + folder.path().toStdString() +
                    "\" could not be made.",
                kErrorTitle, MessageIcon::None);
    return;
  }
  const QString board =
      m_.CurrentGame.empty() ? QString("brimtock") : QString::fromStdString(m_.CurrentGame);
  const QString stem = board + "-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
  QString path = folder.filePath(stem + ".png");
  // Two pictures within the same second share a stem: the first is stem.png, the next stem-2.png,
  // then stem-3.png.
  for (int n = 2; QFileInfo::exists(path); ++n)
    path = folder.filePath(QString("%1-%2.png").arg(stem).arg(n));
  // QSaveFile writes beside the target and puts the file in place on commit(). If opening,
  // encoding or committing fails, the chain stops there and no half-written picture stays under
  // this name.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !screen_->Image().save(&file, "PNG") || !file.commit()) {
    ShowMessage("The screenshot could not be saved as \"" + path.toStdString() +
                    "\": " + file.errorString().toStdString() + ".",
                kErrorTitle, MessageIcon::None);
    return;
  }
  Notice("screenshot saved as " + path);
}

// The text is kept even while the status line is hidden, shows once the line is opened, and stays
// until the next notice replaces it.
void Arcade::Notice(const QString& text) {
  notice_ = text;
  UpdateStatus();
}

// Also puts the text on the picture, where it can be seen without the status line.
void Arcade::Tell(const QString& text) {
  Notice(text);
  screen_->ShowNotice(text);
}

// Recording goes before playing, and playing before rewinding, when more than one applies. An
// empty word is passed on too, which replaces an indicator that no longer holds.
void Arcade::UpdateIndicator() {
  QString word;
  if (tape_.Recording()) {
    word = "REC";
  } else if (tape_.Playing()) {
    word = QString("PLAY %1 / %2").arg(tape_.FramesRun()).arg(tape_.PlayedLength());
  } else if (rewindOn_ && rewindHeld_ && !session_.Loops.empty()) {
    word = "REWIND";
  }
  screen_->SetIndicator(word);
}

}  // namespace brimtock
