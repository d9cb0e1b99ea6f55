#pragma once
// Which key drives each of the seven controls and the stop request: the same keys for
// both games. The board's own keys are the defaults; the player may bind others.
//
// A key is its toolkit key code. Keys whose code changes with the layout or with Shift
// (digits, letters, signs) also carry the physical key, as its X keycode, where the
// platform gives X keycodes (xcb and Wayland): such a key matches by where it sits on
// the keyboard, so 1 is still 1 with Shift held or under a layout that puts & there.
// The numeric keypad's digits and signs are keys of their own and never match a key
// of the main keyboard. Keys the layout does not change (Ctrl, the arrows, Escape...)
// match by code alone, from wherever they come: the keypad's arrows with Num Lock off
// are arrows.

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "boards/controls.h"

class QKeyEvent;

namespace brimtock {

class KeyBindings {
 public:
  // The seven controls in the order of Control, then the stop request.
  enum class Action : uint8_t { Ctrl, Left, Up, Right, Down, One, Three, Stop };
  static constexpr int kActionCount = 8;
  static constexpr std::array<Action, kActionCount> kActions = {
      Action::Ctrl, Action::Left, Action::Up,    Action::Right,
      Action::Down, Action::One,  Action::Three, Action::Stop};

  struct Key {
    int code = 0;          // Qt::Key
    quint32 scanCode = 0;  // X keycode of a key the layout changes; 0: by code alone
    bool keypad = false;   // a digit or sign of the numeric keypad
    // Pressed with Alt held. A binding never keeps it: it only tells the window's
    // Alt+Enter from Enter.
    bool alt = false;
    friend bool operator==(const Key&, const Key&) = default;
  };

  // The board's keys.
  KeyBindings();
  static KeyBindings Defaults() { return {}; }

  // The key of a key event, as a binding would record it.
  static Key KeyOf(const QKeyEvent& event);

  // The action the event's key is bound to; the first in the order of Action if a key
  // bound by code and another bound by place both match.
  std::optional<Action> Match(const QKeyEvent& event) const;

  const Key& KeyFor(Action action) const { return keys_[static_cast<int>(action)]; }

  // Binds the key to the action, or leaves everything as it was and says why not: a
  // key already bound to another action, or one of the window's own keys.
  std::string Bind(Action action, Key key);

  // For the player: "Ctrl", "Left arrow", "1", "Escape", "Keypad 1", "A"...
  static QString KeyName(const Key& key);
  // The row of the action in the Controls dialog: "Ctrl", "Left", ..., "1", "3", "Escape".
  static QString ActionLabel(Action action);
  // The action's name in the settings file: "Ctrl", "Left", ..., "One", "Three", "Stop".
  static QString ActionName(Action action);
  static std::optional<Control> ControlOf(Action action);

  // One line for the settings file, an entry per action separated by spaces:
  //   Ctrl=Control Left=Left Up=Up Right=Right Down=Down One=1@10 Three=3@12 Stop=Esc
  // A key is its portable key name (or its code in hex, 0x...), the X keycode after @
  // for a key bound by place, and Keypad+ before a key of the keypad.
  QString ToText() const;
  // Reads what ToText writes. An action whose entry is missing, cannot be read, names
  // one of the window's own keys or shares its key with another entry keeps its
  // default key; where that default is the key another entry gives, that entry yields
  // and keeps its own default too, and so on until no key is bound twice. Unknown
  // names are skipped; of two entries for one action the first counts.
  static KeyBindings FromText(const QString& text);

  friend bool operator==(const KeyBindings&, const KeyBindings&) = default;

 private:
  std::array<Key, kActionCount> keys_;
};

}  // namespace brimtock
