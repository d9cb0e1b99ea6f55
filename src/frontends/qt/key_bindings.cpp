/*
 * Turns key events and a line of settings text into keys of one common form, and answers which of
 * eight actions a key drives. A new binding goes through KeyOf and then Bind, which refuses a key
 * the window uses or another action holds; Match then looks events up in the same table. ToText
 * and FromText carry that table to and from text. Bind and FromText both keep the rule that no two
 * actions hold colliding keys.
 */
#include "frontends/qt/key_bindings.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QRegularExpression>
#include <QStringList>

#include "frontends/qt/window_keys.h"

namespace brimtock {

namespace {

using Action = KeyBindings::Action;
using Key = KeyBindings::Key;

// X keycodes (evdev numbering, used by X servers and Wayland compositors on Linux)
// of the main keyboard's digits 1 and 3.
constexpr quint32 kNativeDigit1 = 10;
constexpr quint32 kNativeDigit3 = 12;

// Indexed by Action's value, so the order must follow the enum. After a rename, entries saved
// under the old word are skipped and their actions go back to the default keys.
constexpr const char* kTextNames[KeyBindings::kActionCount] = {"Ctrl", "Left", "Up",    "Right",
                                                               "Down", "One",  "Three", "Stop"};
constexpr QLatin1String kKeypadPrefix("Keypad+");

// Asked once and kept for the life of the process. The platform name is empty until the
// QGuiApplication exists, so a first call before that would settle on false and leave every key
// matched by code alone.
bool NativeCodesAreEvdev() {
  static const bool evdev = QGuiApplication::platformName() == QLatin1String("xcb") ||
                            QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  return evdev;
}

int Index(Action action) { return static_cast<int>(action); }

// Codes below Escape's are characters: what the layout and Shift make of a key.
bool IsCharacter(int code) { return code > 0 && code < Qt::Key_Escape; }

// Shift+Tab arrives as Backtab.
int CodeOf(int code) { return code == Qt::Key_Backtab ? Qt::Key_Tab : code; }

// Gives one key one form, so that == and Collide compare only what counts: an arrow from the
// keypad becomes the plain arrow, and the physical place stays only on characters of the main
// keyboard. The alt flag passes through, since WindowUse still needs it.
Key Normalised(Key key) {
  key.code = CodeOf(key.code);
  if (!IsCharacter(key.code)) key.keypad = false;
  if (!IsCharacter(key.code) || key.keypad) key.scanCode = 0;
  return key;
}

// Whether one key press could match both: the same code, or the same physical key.
bool Collide(const Key& a, const Key& b) {
  // Main 1 and keypad 1 share a code and differ only in this flag. A scanCode of 0 means no place
  // is known, so two zeros are no match.
  if (a.keypad != b.keypad) return false;
  return a.code == b.code || (a.scanCode != 0 && a.scanCode == b.scanCode);
}

bool Matches(const Key& key, const QKeyEvent& event) {
  if (IsCharacter(key.code) && key.keypad != event.modifiers().testFlag(Qt::KeypadModifier)) {
    return false;
  }
  // Place decides alone when both sides have one: for 1@10, Shift+1 comes in as ! with native code
  // 10 and matches, while another main key that types 1 does not. If either side lacks a place, or
  // the platform numbers keys differently, the code decides.
  if (key.scanCode != 0 && event.nativeScanCode() != 0 && NativeCodesAreEvdev()) {
    return event.nativeScanCode() == key.scanCode;
  }
  return CodeOf(event.key()) == key.code;
}

// Why the window keeps the key for itself; empty when it does not. A binding holds no
// Ctrl or Shift, so the window's keys with them leave their plain key free (Ctrl+D, D).
QString WindowUse(const Key& key) {
  const auto say = [](const QString& name, const char* use) {
    QString text = name + " is the window's own key";
    if (use) text += QString(" (%1)").arg(use);
    return text;
  };
  Key plain = key;
  plain.alt = false;
  for (const WindowKey& w : kWindowKeys) {
    for (const QKeyCombination& combination : w.keys) {
      if (combination.key() == Qt::Key_unknown || combination.key() != key.code) continue;
      const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
      if (modifiers == Qt::NoModifier) return say(KeyBindings::KeyName(key), w.use);
      if (modifiers == Qt::AltModifier && key.alt) {
        return say("Alt+" + KeyBindings::KeyName(plain), w.use);
      }
    }
  }
  return {};
}

bool CanBind(const Key& key) {
  return key.code != 0 && key.code != Qt::Key_unknown && WindowUse(key).isEmpty();
}

// The action in a refusal: "Left arrow is already Left".
QString ActionWord(Action action) {
  switch (action) {
    case Action::One: return "control 1";
    case Action::Three: return "control 3";
    case Action::Stop: return "Stop";
    default: return KeyBindings::ActionLabel(action);
  }
}

// The key's name in the settings file: its portable name where that reads back as the
// same key and holds no space, else its code in hex.
QString TextNameOf(int code) {
  const QString name = QKeySequence(code).toString(QKeySequence::PortableText);
  const QKeySequence back = QKeySequence::fromString(name, QKeySequence::PortableText);
  // FromText splits entries at whitespace and CodeFromText takes a leading 0x for hex, so a name
  // with either would be misread. Such a key is written by its code: 233 becomes 0xE9.
  const bool plain = !name.isEmpty() && !name.contains(QRegularExpression("\\s")) &&
                     !name.startsWith("0x", Qt::CaseInsensitive);
  if (plain && back.count() == 1 && back[0].toCombined() == code) return name;
  return "0x" + QString::number(code, 16).toUpper();
}

std::optional<int> CodeFromText(const QString& name) {
  if (name.startsWith("0x", Qt::CaseInsensitive)) {
    bool ok = false;
    const int code = name.mid(2).toInt(&ok, 16);
    if (!ok) return std::nullopt;
    return code;
  }
  const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
  if (sequence.count() != 1 || sequence[0].keyboardModifiers() != Qt::NoModifier) {
    return std::nullopt;
  }
  return static_cast<int>(sequence[0].key());
}

std::optional<Key> KeyFromText(QString text) {
  Key key;
  if (text.startsWith(kKeypadPrefix, Qt::CaseInsensitive) && text.size() > kKeypadPrefix.size()) {
    key.keypad = true;
    text = text.mid(kKeypadPrefix.size());
  }
  // The first group is greedy, so the last @ splits: @@11 is the key @ at place 11. At most nine
  // digits keep the number within 32 bits.
  static const QRegularExpression kPlace("^(.+)@([0-9]{1,9})$");
  if (const QRegularExpressionMatch m = kPlace.match(text); m.hasMatch()) {
    key.scanCode = m.captured(2).toUInt();
    text = m.captured(1);
  }
  const std::optional<int> code = CodeFromText(text);
  if (!code) return std::nullopt;
  key.code = *code;
  // Text edited by hand may give a place to a key that has none, as in Left@113; it is dropped
  // here, so the key equals one that Bind stores.
  key = Normalised(key);
  if (!CanBind(key)) return std::nullopt;
  return key;
}

std::optional<Action> ActionFromText(const QString& name) {
  for (Action a : KeyBindings::kActions) {
    if (name.compare(kTextNames[Index(a)], Qt::CaseInsensitive) == 0) return a;
  }
  return std::nullopt;
}

}  // namespace

// Listed in Action's order. No two of these may collide, since FromText falls back on them and
// counts on that.
KeyBindings::KeyBindings()
    : keys_{{
          {Qt::Key_Control},
          {Qt::Key_Left},
          {Qt::Key_Up},
          {Qt::Key_Right},
          {Qt::Key_Down},
          {Qt::Key_1, kNativeDigit1},
          {Qt::Key_3, kNativeDigit3},
          {Qt::Key_Escape},
      }} {}

KeyBindings::Key KeyBindings::KeyOf(const QKeyEvent& event) {
  Key key;
  key.code = event.key();
  key.keypad = event.modifiers().testFlag(Qt::KeypadModifier);
  key.alt = event.modifiers().testFlag(Qt::AltModifier);
  if (NativeCodesAreEvdev()) key.scanCode = event.nativeScanCode();
  return Normalised(key);
}

std::optional<KeyBindings::Action> KeyBindings::Match(const QKeyEvent& event) const {
  for (Action a : kActions) {
    if (Matches(keys_[Index(a)], event)) return a;
  }
  return std::nullopt;
}

// An empty string means the key is bound; nothing is changed before the last check has passed.
// Normalising first makes the checks see the key as it would be stored.
std::string KeyBindings::Bind(Action action, Key key) {
  key = Normalised(key);
  if (key.code == 0 || key.code == Qt::Key_unknown) return "That key cannot be bound";
  if (const QString use = WindowUse(key); !use.isEmpty()) return use.toStdString();
  // Cleared only now, as WindowUse needs it to tell Alt combinations. A stored alt would be lost
  // in ToText, and the table read back would not equal this one.
  key.alt = false;
  for (Action other : kActions) {
    if (other != action && Collide(keys_[Index(other)], key)) {
      return (KeyName(key) + " is already " + ActionWord(other)).toStdString();
    }
  }
  keys_[Index(action)] = key;
  return {};
}

QString KeyBindings::KeyName(const Key& key) {
  QString name;
  switch (key.code) {
    case Qt::Key_Control: name = "Ctrl"; break;
    case Qt::Key_Shift: name = "Shift"; break;
    case Qt::Key_Alt: name = "Alt"; break;
    case Qt::Key_AltGr: name = "AltGr"; break;
    case Qt::Key_Meta: name = "Meta"; break;
    case Qt::Key_Super_L: name = "Left Super"; break;
    case Qt::Key_Super_R: name = "Right Super"; break;
    case Qt::Key_Escape: name = "Escape"; break;
    case Qt::Key_Left: name = "Left arrow"; break;
    case Qt::Key_Up: name = "Up arrow"; break;
    case Qt::Key_Right: name = "Right arrow"; break;
    case Qt::Key_Down: name = "Down arrow"; break;
    case Qt::Key_Return: name = "Enter"; break;
    case Qt::Key_Enter: name = "Keypad Enter"; break;
    case Qt::Key_Space: name = "Space"; break;
    case Qt::Key_Tab: name = "Tab"; break;
    case Qt::Key_Backspace: name = "Backspace"; break;
    case Qt::Key_Insert: name = "Insert"; break;
    case Qt::Key_Delete: name = "Delete"; break;
    case Qt::Key_Home: name = "Home"; break;
    case Qt::Key_End: name = "End"; break;
    case Qt::Key_PageUp: name = "Page Up"; break;
    case Qt::Key_PageDown: name = "Page Down"; break;
    case Qt::Key_CapsLock: name = "Caps Lock"; break;
    case Qt::Key_NumLock: name = "Num Lock"; break;
    case Qt::Key_ScrollLock: name = "Scroll Lock"; break;
    case Qt::Key_Print: name = "Print Screen"; break;
    case Qt::Key_Pause: name = "Pause"; break;
    case Qt::Key_Menu: name = "Menu"; break;
    default: {
      // The toolkit's name where it names this very key.
      const QString native = QKeySequence(key.code).toString(QKeySequence::NativeText);
      const QKeySequence back = QKeySequence::fromString(native, QKeySequence::NativeText);
      if (!native.isEmpty() && back.count() == 1 && back[0].toCombined() == key.code) {
        name = native;
      } else {
        name = QString("Key 0x%1").arg(QString::number(key.code, 16).toUpper());
      }
    }
  }
  return key.keypad ? "Keypad " + name : name;
}

QString KeyBindings::ActionLabel(Action action) {
  static constexpr const char* kLabels[kActionCount] = {"Ctrl", "Left", "Up", "Right",
                                                        "Down", "1",    "3",  "Escape"};
  return kLabels[Index(action)];
}

QString KeyBindings::ActionName(Action action) { return kTextNames[Index(action)]; }

std::optional<Control> KeyBindings::ControlOf(Action action) {
  if (action == Action::Stop) return std::nullopt;
  // The number is carried over as it is, so the first seven actions must stay in step with
  // Control's values.
  return static_cast<Control>(action);
}

QString KeyBindings::ToText() const {
  QStringList entries;
  for (Action a : kActions) {
    const Key& key = keys_[Index(a)];
    QString entry = QString(kTextNames[Index(a)]) + "=";
    if (key.keypad) entry += kKeypadPrefix;
    entry += TextNameOf(key.code);
    if (key.scanCode != 0) entry += "@" + QString::number(key.scanCode);
    entries << entry;
  }
  return entries.join(' ');
}

KeyBindings KeyBindings::FromText(const QString& text) {
  std::array<std::optional<Key>, kActionCount> read;
  std::array<bool, kActionCount> named{};
  static const QRegularExpression kSpace("\\s+");
  for (const QString& entry : text.split(kSpace, Qt::SkipEmptyParts)) {
    // The first = ends the name, so Left== binds Left to the = key.
    const qsizetype equals = entry.indexOf('=');
    if (equals <= 0) continue;
    const std::optional<Action> action = ActionFromText(entry.left(equals));
    if (!action || named[Index(*action)]) continue;
    // Marked before the key is read, so after Up=bogus a later Up=W does not count and Up keeps
    // its default.
    named[Index(*action)] = true;
    read[Index(*action)] = KeyFromText(entry.mid(equals + 1));
  }

  // A key that two entries give belongs to neither.
  std::array<bool, kActionCount> fallsBack{};
  for (int a = 0; a < kActionCount; ++a) fallsBack[a] = !read[a];
  for (int a = 0; a < kActionCount; ++a) {
    for (int b = a + 1; b < kActionCount; ++b) {
      if (read[a] && read[b] && Collide(*read[a], *read[b])) fallsBack[a] = fallsBack[b] = true;
    }
  }
  // A default wins over an entry: the entry that holds it yields in turn.
  const KeyBindings defaults;
  // Repeats because one fallback can cause another. With Left=Up Up=Right and no entry for Right,
  // the first round finds Up on Right's default and drops it; Left was looked at before Up fell
  // back, so only the second round sees it on Up's default. A flag only goes from false to true,
  // so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (int a = 0; a < kActionCount; ++a) {
      if (fallsBack[a]) continue;
      for (int b = 0; b < kActionCount; ++b) {
        if (fallsBack[b] && Collide(*read[a], defaults.keys_[b])) {
          fallsBack[a] = changed = true;
          break;
        }
      }
    }
  }

  KeyBindings bindings;
  for (int a = 0; a < kActionCount; ++a) {
    if (!fallsBack[a]) bindings.keys_[a] = *read[a];
  }
  return bindings;
}

}  // namespace brimtock
