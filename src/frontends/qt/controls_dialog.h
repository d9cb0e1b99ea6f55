#pragma once
// Emulation > Controls: a row per control and one for Escape, each with its key. A click
// on a key's button takes the next key pressed (a second click lets it be); a key the
// bindings refuse leaves the old one and says why. The dialog edits its own copy.

#include <QDialog>
#include <array>
#include <optional>

#include "frontends/qt/key_bindings.h"

class QLabel;
class QPushButton;

namespace brimtock {

class ControlsDialog : public QDialog {
 public:
  explicit ControlsDialog(const KeyBindings& bindings, QWidget* parent = nullptr);
  ~ControlsDialog() override;

  KeyBindings bindings() const { return bindings_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  using Action = KeyBindings::Action;

  void Clicked(Action action);
  void StopWaiting();
  void Take(const KeyBindings::Key& key);
  void ShowKeys();
  // Key events of the whole dialog are taken from the application while a key is
  // awaited, and while the key just taken is still down.
  void UpdateFilter();

  KeyBindings bindings_;
  std::array<QPushButton*, KeyBindings::kActionCount> buttons_{};
  QLabel* problem_ = nullptr;
  std::optional<Action> waiting_;
  // A modifier pressed while waiting: bound when it is let go with no key pressed
  // meanwhile, so that Alt+Enter arrives as Alt+Enter.
  std::optional<KeyBindings::Key> modifier_;
  // The key just taken: its repeats and its release do not reach the dialog, so a held
  // Escape or Enter does not close it.
  int held_ = 0;
  bool filtering_ = false;
};

}  // namespace brimtock
