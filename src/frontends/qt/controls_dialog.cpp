/*
 * Lets the player give each action a new key, on a copy of the bindings that the opener can read
 * back through bindings(). A click on a button sets waiting_ and puts an event filter on the
 * application; the filter hands the next suitable key to Take, which binds it and ends the wait.
 * held_ then keeps the filter in place until that key is let go. Each change of waiting_ or held_
 * has to be followed by UpdateFilter, which alone installs the filter and removes it while the
 * dialog lives.
 */
#include "frontends/qt/controls_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimtock {

namespace {

constexpr const char* kWaiting = "Press a key...";

bool IsModifier(int code) {
  switch (code) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return true;
    default: return false;
  }
}

}  // namespace

ControlsDialog::ControlsDialog(const KeyBindings& bindings, QWidget* parent)
    : QDialog(parent), bindings_(bindings) {
  setObjectName("ControlsDialog");
  setWindowTitle("Controls");

  auto* rows = new QGridLayout;
  // Room for the prompt, so a button does not change its width when it starts to wait.
  const int buttonWidth = fontMetrics().horizontalAdvance(kWaiting) + 4 * fontMetrics().height();
  for (Action a : KeyBindings::kActions) {
    // The action's value is both its row and its index in buttons_, so the values must stay below
    // kActionCount.
    const int row = static_cast<int>(a);
    auto* button = new QPushButton(this);
    button->setObjectName("bind" + KeyBindings::ActionName(a));
    button->setAutoDefault(false);  // Enter stays OK's
    button->setMinimumWidth(buttonWidth);
    connect(button, &QPushButton::clicked, this, [this, a] { Clicked(a); });
    auto* label = new QLabel(KeyBindings::ActionLabel(a), this);
    label->setBuddy(button);
    rows->addWidget(label, row, 0);
    rows->addWidget(button, row, 1);
    buttons_[row] = button;
  }

  problem_ = new QLabel(this);
  problem_->setObjectName("bindingProblem");
  problem_->setWordWrap(true);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->setObjectName("buttons");
  QPushButton* defaults = box->addButton("&Defaults", QDialogButtonBox::ResetRole);
  defaults->setObjectName("defaults");
  defaults->setAutoDefault(false);
  box->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(defaults, &QPushButton::clicked, this, [this] {
    // Ends a wait first; otherwise ShowKeys would skip the waiting button and leave its prompt
    // standing.
    StopWaiting();
    bindings_ = KeyBindings::Defaults();
    problem_->clear();
    ShowKeys();
  });
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(rows);
  layout->addWidget(problem_);
  layout->addWidget(box);
  ShowKeys();
}

ControlsDialog::~ControlsDialog() {
  if (filtering_) qApp->removeEventFilter(this);
}

void ControlsDialog::Clicked(Action action) {
  // Read before StopWaiting clears waiting_. A second click on the same button just cancels; a
  // click on another one moves the wait there.
  const bool again = waiting_ == action;
  StopWaiting();
  if (again) return;
  waiting_ = action;
  problem_->clear();
  buttons_[static_cast<int>(action)]->setText(kWaiting);
  UpdateFilter();
}

void ControlsDialog::StopWaiting() {
  waiting_.reset();
  modifier_.reset();
  ShowKeys();
  UpdateFilter();
}

void ControlsDialog::Take(const KeyBindings::Key& key) {
  // Bind comes before StopWaiting, which empties the waiting_ used here. The text it returns goes
  // straight to the problem line.
  problem_->setText(QString::fromStdString(bindings_.Bind(*waiting_, key)));
  StopWaiting();
}

void ControlsDialog::ShowKeys() {
  for (Action a : KeyBindings::kActions) {
    if (a == waiting_) continue;
    buttons_[static_cast<int>(a)]->setText(KeyBindings::KeyName(bindings_.KeyFor(a)));
  }
}

void ControlsDialog::UpdateFilter() {
  const bool wanted = waiting_ || held_ != 0;
  if (wanted == filtering_) return;
  filtering_ = wanted;
  if (wanted) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

void ControlsDialog::hideEvent(QHideEvent* event) {
  // Once hidden, the dialog may not see the key's release. Clearing held_ first lets StopWaiting
  // take the filter out.
  held_ = 0;
  StopWaiting();
  QDialog::hideEvent(event);
}

bool ControlsDialog::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter sees the events of the whole application; those for other windows, or for objects
  // that are not widgets, pass untouched.
  if (!widget || widget->window() != this) return false;
  const auto& keyEvent = *static_cast<QKeyEvent*>(event);
  const KeyBindings::Key key = KeyBindings::KeyOf(keyEvent);

  if (waiting_) {
    // Every key is the player's answer, none a shortcut or a mnemonic of the dialog.
    if (type == QEvent::ShortcutOverride) {
      // Accepting the override makes Qt deliver the key as an ordinary press instead of running a
      // shortcut.
      event->accept();
    } else if (type == QEvent::KeyPress && !keyEvent.isAutoRepeat()) {
      if (IsModifier(key.code)) {
        // Another modifier replaces the one before, so only the release of the latest one binds
        // it.
        modifier_ = key;
      } else {
        // Set before Take: its StopWaiting calls UpdateFilter, which would remove the filter if
        // held_ were still 0.
        held_ = key.code;
        Take(key);
      }
    } else if (type == QEvent::KeyRelease && !keyEvent.isAutoRepeat() && modifier_ &&
               modifier_->code == key.code) {
      Take(*modifier_);
    }
    return true;
  }

  if (held_ == 0) return false;
  if (key.code != held_) {
    if (type == QEvent::KeyPress) {
      // A new key press ends the hold even if the old key's release never came, and goes on to the
      // dialog as usual. The release of another key passes too, but leaves the hold as it is.
      held_ = 0;
      UpdateFilter();
    }
    return false;
  }
  if (type == QEvent::ShortcutOverride) event->accept();
  if (type == QEvent::KeyRelease && !keyEvent.isAutoRepeat()) {
    held_ = 0;
    UpdateFilter();
  }
  return true;
}

}  // namespace brimtock
