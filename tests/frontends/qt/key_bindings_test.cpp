// Key bindings: the board's keys as defaults, keys bound in their place, keys refused,
// the settings file's line, and the Controls dialog driven as a player drives it.

#include "frontends/qt/key_bindings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <optional>
#include <utility>
#include <vector>

#include "frontends/qt/arcade.h"
#include "frontends/qt/controls_dialog.h"

// Text in failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace brimtock {

// GoogleTest finds these printers by argument-dependent lookup in the type's own namespace. That
// lookup does not look into an unnamed namespace, so they have to stand in brimtock itself, ahead
// of the one below.
void PrintTo(KeyBindings::Action action, std::ostream* os) {
  *os << KeyBindings::ActionName(action).toStdString();
}

// The name alone would not tell apart two keys that differ in place: A bound at 38 prints as "A
// (code 0x41 place 38)". The stream keeps std::hex until told otherwise, so std::dec has to come
// before the place for it to read like the kX constants.
void PrintTo(const KeyBindings::Key& key, std::ostream* os) {
  *os << KeyBindings::KeyName(key).toStdString() << " (code 0x" << std::hex << key.code << std::dec
      << " place " << key.scanCode << (key.keypad ? " keypad" : "") << (key.alt ? " alt" : "")
      << ")";
}

// A mismatch between two whole tables shows as two settings lines, such as "Left=A@38" against
// "Left=Left".
void PrintTo(const KeyBindings& bindings, std::ostream* os) {
  *os << bindings.ToText().toStdString();
}

namespace {

using Action = KeyBindings::Action;
using Key = KeyBindings::Key;

// X keycodes of the keys below (evdev numbering).
constexpr quint32 kXEscape = 9, kX1 = 10, kX2 = 11, kX3 = 12, kXBackspace = 22, kXQ = 24, kXP = 33,
                  kXReturn = 36, kXCtrlL = 37, kXA = 38, kXShiftL = 50, kXKeypadLeft = 83,
                  kXKeypad1 = 87, kXKeypadEnter = 104, kXCtrlR = 105, kXHome = 110, kXUp = 111,
                  kXLeft = 113, kXRight = 114, kXDown = 116;

// A key press as the toolkit delivers it.
struct Press {
  const char* what;
  // The Qt code after layout and Shift: Shift+1 comes as Key_Exclam, and the 1 key of another
  // layout as Key_Ampersand.
  int key;
  Qt::KeyboardModifiers modifiers;
  // The native code, which tells the place on the keyboard whatever the layout. Zero stands for an
  // event that brings none, and matching then goes by the Qt code.
  quint32 scanCode;
  // Empty when the press must match no action.
  std::optional<Action> action;
};

// Checks Match against a table of presses. It goes on after a mismatch, so one run shows every
// press that went wrong.
void ExpectActions(const KeyBindings& bindings, const std::vector<Press>& presses) {
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    // This longer constructor takes the native scan code. The two zeros after it are the native
    // virtual key and native modifiers.
    const QKeyEvent event(QEvent::KeyPress, p.key, p.modifiers, p.scanCode, 0, 0);
    EXPECT_EQ(bindings.Match(event), p.action);
  }
}

// What the window has made of a key press so far.
std::optional<Action> WindowsAction(const QKeyEvent& event) {
  // Translates the window's own role into an Action so that the two can be compared. The cast
  // relies on Control and Action numbering the controls alike; if one enumeration is reordered, it
  // has to be replaced by a mapping. Roles other than a control or Stop, such as Backspace's
  // rewind, count as no action.
  const Arcade::KeyRole role = Arcade::RoleOf(event);
  switch (role.kind) {
    case Arcade::KeyRole::Kind::Control: return static_cast<Action>(role.control);
    case Arcade::KeyRole::Kind::Stop: return Action::Stop;
    default: return std::nullopt;
  }
}

// --- Defaults ----------------------------------------------------------------

TEST(KeyBindings, DefaultsGiveEveryKeyTheWindowsOwnRole) {
  // clang-format off
  const Press presses[] = {
      {"Left", Qt::Key_Left, Qt::NoModifier, kXLeft, Action::Left},
      {"Up", Qt::Key_Up, Qt::NoModifier, kXUp, Action::Up},
      {"Right", Qt::Key_Right, Qt::NoModifier, kXRight, Action::Right},
      {"Down", Qt::Key_Down, Qt::NoModifier, kXDown, Action::Down},
      {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, kXLeft, Action::Left},
      {"the keypad's Left, Num Lock off", Qt::Key_Left, Qt::KeypadModifier, kXKeypadLeft, Action::Left},
      {"left Ctrl", Qt::Key_Control, Qt::ControlModifier, kXCtrlL, Action::Ctrl},
      {"right Ctrl", Qt::Key_Control, Qt::ControlModifier, kXCtrlR, Action::Ctrl},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, kXEscape, Action::Stop},
      {"1", Qt::Key_1, Qt::NoModifier, kX1, Action::One},
      {"Shift+1", Qt::Key_Exclam, Qt::ShiftModifier, kX1, Action::One},
      {"3", Qt::Key_3, Qt::NoModifier, kX3, Action::Three},
      {"Shift+3", Qt::Key_NumberSign, Qt::ShiftModifier, kX3, Action::Three},
      {"& on the 1 key", Qt::Key_Ampersand, Qt::NoModifier, kX1, Action::One},
      {"\" on the 3 key", Qt::Key_QuoteDbl, Qt::NoModifier, kX3, Action::Three},
      {"1 on the 2 key", Qt::Key_1, Qt::NoModifier, kX2, std::nullopt},
      {"1 without a scan code", Qt::Key_1, Qt::NoModifier, 0, Action::One},
      {"3 without a scan code", Qt::Key_3, Qt::NoModifier, 0, Action::Three},
      {"the keypad's 1", Qt::Key_1, Qt::KeypadModifier, kXKeypad1, std::nullopt},
      {"the keypad's 1 without a scan code", Qt::Key_1, Qt::KeypadModifier, 0, std::nullopt},
      {"the keypad's End, Num Lock off", Qt::Key_End, Qt::KeypadModifier, kXKeypad1, std::nullopt},
      {"2", Qt::Key_2, Qt::NoModifier, kX2, std::nullopt},
      {"A", Qt::Key_A, Qt::NoModifier, kXA, std::nullopt},
      {"Shift", Qt::Key_Shift, Qt::ShiftModifier, kXShiftL, std::nullopt},
      {"Backspace, the window's rewind", Qt::Key_Backspace, Qt::NoModifier, kXBackspace, std::nullopt},
  };
  // clang-format on
  const KeyBindings defaults = KeyBindings::Defaults();
  // Two pointers in braces make a vector from the range here, because a Press cannot be made from
  // a pointer.
  ExpectActions(defaults, {std::begin(presses), std::end(presses)});
  // The same presses again, now against Arcade::RoleOf instead of the table's last column. A
  // change to the window's keys or to the defaults that is not made in both shows up here.
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    const QKeyEvent event(QEvent::KeyPress, p.key, p.modifiers, p.scanCode, 0, 0);
    EXPECT_EQ(defaults.Match(event), WindowsAction(event));
  }
}

// --- Binding -------------------------------------------------------------------

TEST(KeyBindings, BoundKeysTakeTheirActionsAndTheOldKeysLetGo) {
  // A new table holds the defaults, which is why the Up arrow and the 3 key still match below
  // although no call binds them.
  KeyBindings b;
  // Goes through KeyOf, so the key bound comes from the same sort of event that Match reads later.
  // Bind returns an empty string when it takes the key and the reason when it refuses.
  const auto bindPressed = [&](Action action, int key, Qt::KeyboardModifiers modifiers,
                               quint32 scanCode) {
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0);
    return b.Bind(action, KeyBindings::KeyOf(event));
  };
  ASSERT_EQ(bindPressed(Action::Left, Qt::Key_A, Qt::NoModifier, kXA), "");
  // The keypad's 1 and the main 1 share a Qt code but count as different keys through the keypad
  // flag. After this the main 1 matches nothing.
  ASSERT_EQ(bindPressed(Action::One, Qt::Key_1, Qt::KeypadModifier, kXKeypad1), "");
  ASSERT_EQ(bindPressed(Action::Stop, Qt::Key_Q, Qt::NoModifier, kXQ), "");
  ASSERT_EQ(bindPressed(Action::Ctrl, Qt::Key_Shift, Qt::NoModifier, kXShiftL), "");
  // For a key bound with a place, the place decides. Q is bound to Stop at 24, yet a Q arriving
  // from place 38 is Left, because A was bound there. With scan code 0 the Qt code decides
  // instead, and A is still Left.
  ExpectActions(b, {
                       {"A", Qt::Key_A, Qt::NoModifier, kXA, Action::Left},
                       {"Shift+A", Qt::Key_A, Qt::ShiftModifier, kXA, Action::Left},
                       {"Q on the A key", Qt::Key_Q, Qt::NoModifier, kXA, Action::Left},
                       {"A without a scan code", Qt::Key_A, Qt::NoModifier, 0, Action::Left},
                       {"the Left arrow", Qt::Key_Left, Qt::NoModifier, kXLeft, std::nullopt},
                       {"the Up arrow", Qt::Key_Up, Qt::NoModifier, kXUp, Action::Up},
                       {"the keypad's 1", Qt::Key_1, Qt::KeypadModifier, kXKeypad1, Action::One},
                       {"1", Qt::Key_1, Qt::NoModifier, kX1, std::nullopt},
                       {"3", Qt::Key_3, Qt::NoModifier, kX3, Action::Three},
                       {"Q", Qt::Key_Q, Qt::NoModifier, kXQ, Action::Stop},
                       {"Escape", Qt::Key_Escape, Qt::NoModifier, kXEscape, std::nullopt},
                       {"Shift", Qt::Key_Shift, Qt::ShiftModifier, kXShiftL, Action::Ctrl},
                       {"Ctrl", Qt::Key_Control, Qt::ControlModifier, kXCtrlL, std::nullopt},
                   });
  // The keys let go are free again.
  EXPECT_EQ(b.Bind(Action::Right, {Qt::Key_Escape}), "");
  // Key 1 at place 10 became free when One moved to the keypad, just as Escape did when Stop moved
  // to Q.
  EXPECT_EQ(b.Bind(Action::Down, {Qt::Key_1, kX1}), "");
  EXPECT_EQ(b.Bind(Action::Up, {Qt::Key_Left}), "");
  // A key held by the action being bound is no clash, so binding it again succeeds and changes
  // nothing.
  EXPECT_EQ(b.Bind(Action::Up, {Qt::Key_Left}), "") << "the action's own key again";
  EXPECT_EQ(b.KeyFor(Action::Up), Key{Qt::Key_Left});
}

// Bind stores a tidied key, not the press as it came. The fields of Key are given in the order
// code, place, keypad, alt, and those left out are zero or false.
TEST(KeyBindings, BindingKeepsOnlyWhatMatters) {
  struct Case {
    const char* what;
    // The press as it is handed to Bind.
    Key pressed;
    // What KeyFor gives back. A at 38 keeps its place, Enter and Home are known by code alone, and
    // the keypad flag stays on the keypad's 1 but not on its Home.
    Key kept;
  } cases[] = {
      {"Enter: no place", {Qt::Key_Return, kXReturn}, {Qt::Key_Return}},
      {"Alt+A: without Alt", {Qt::Key_A, kXA, false, true}, {Qt::Key_A, kXA}},
      {"the keypad's 1: by code", {Qt::Key_1, kXKeypad1, true}, {Qt::Key_1, 0, true}},
      {"the keypad's Home: the Home key", {Qt::Key_Home, kXHome, true}, {Qt::Key_Home}},
      {"Shift+Tab: Tab", {Qt::Key_Backtab}, {Qt::Key_Tab}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyBindings b;
    // Plain Enter is accepted here, while Alt+Enter is refused as the Fullscreen key. Alt
    // therefore has to be looked at before it is dropped.
    ASSERT_EQ(b.Bind(Action::One, c.pressed), "");
    EXPECT_EQ(b.KeyFor(Action::One), c.kept);
  }
}

// Clashes are found by code as well as by place. Key_Exclam at place 10 meets One's 1@10 through
// the place, and Key_3 without a place meets Three's 3@12 through the code.
TEST(KeyBindings, RefusedKeysLeaveEveryBindingAsItWas) {
  // clang-format off
  struct Case {
    Action action;
    Key key;
    // The whole sentence that Bind returns and the dialog shows. A digit's action is worded
    // "control 1" in it, and a window key is followed by its command where one is given.
    const char* word;
  } cases[] = {
      {Action::Up, {Qt::Key_Left}, "Left arrow is already Left"},
      {Action::Up, {Qt::Key_Left, kXKeypadLeft, true}, "Left arrow is already Left"},
      {Action::Left, {Qt::Key_Exclam, kX1}, "! is already control 1"},
      {Action::Left, {Qt::Key_3}, "3 is already control 3"},
      {Action::Left, {Qt::Key_Escape, kXEscape}, "Escape is already Stop"},
      {Action::Stop, {Qt::Key_Control, kXCtrlR}, "Ctrl is already Ctrl"},
      {Action::Left, {Qt::Key_P, kXP}, "P is the window's own key (Pause)"},
      {Action::Left, {Qt::Key_Pause}, "Pause is the window's own key (Pause)"},
      {Action::Left, {Qt::Key_K}, "K is the window's own key (Frame Advance)"},
      {Action::Left, {Qt::Key_Backspace}, "Backspace is the window's own key (Rewind)"},
      {Action::Left, {Qt::Key_F5}, "F5 is the window's own key (Save State)"},
      {Action::Left, {Qt::Key_F6}, "F6 is the window's own key (the next state slot)"},
      {Action::Left, {Qt::Key_F7}, "F7 is the window's own key (Load State)"},
      {Action::Left, {Qt::Key_F11}, "F11 is the window's own key (Fullscreen)"},
      {Action::Left, {Qt::Key_F12}, "F12 is the window's own key"},
      {Action::Left, {Qt::Key_Return, kXReturn, false, true}, "Alt+Enter is the window's own key (Fullscreen)"},
      {Action::Left, {Qt::Key_Enter, kXKeypadEnter, false, true}, "Alt+Keypad Enter is the window's own key (Fullscreen)"},
      {Action::Left, {Qt::Key_unknown}, "That key cannot be bound"},
      {Action::Left, {0}, "That key cannot be bound"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    KeyBindings b;
    EXPECT_EQ(b.Bind(c.action, c.key), c.word);
    // The whole table is compared, so a refused bind that had already dropped the action's old
    // key, or moved another action's, would fail here.
    EXPECT_EQ(b, KeyBindings::Defaults());
  }
}

// The name follows the code and not the place: Key_Ampersand at the place of the 1 key is shown as
// "&". A key with no readable name is shown by its hexadecimal code, so the player still sees
// something distinct.
TEST(KeyBindings, KeyNamesForThePlayer) {
  const std::pair<Key, const char*> cases[] = {
      {{Qt::Key_Control}, "Ctrl"},
      {{Qt::Key_Left}, "Left arrow"},
      {{Qt::Key_Down}, "Down arrow"},
      {{Qt::Key_1, kX1}, "1"},
      {{Qt::Key_Escape}, "Escape"},
      {{Qt::Key_A, kXA}, "A"},
      {{Qt::Key_Ampersand, kX1}, "&"},
      {{Qt::Key_1, 0, true}, "Keypad 1"},
      {{Qt::Key_Space}, "Space"},
      {{Qt::Key_Return}, "Enter"},
      {{Qt::Key_PageUp}, "Page Up"},
      {{Qt::Key_F1}, "F1"},
      {{Qt::Key_Dead_Grave}, "Key 0x1001250"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(KeyBindings::KeyName(key), name);
}

// --- The settings file's line ----------------------------------------------------

TEST(KeyBindings, TextRoundTrip) {
  // Entries are separated by spaces, each an action, an equals sign, a key and, where one is kept,
  // @ with the place in decimal. Key names here differ from those for the player: Control and Esc,
  // not Ctrl and Escape.
  EXPECT_EQ(KeyBindings::Defaults().ToText(),
            "Ctrl=Control Left=Left Up=Up Right=Right Down=Down One=1@10 Three=3@12 Stop=Esc");
  EXPECT_EQ(KeyBindings::FromText(KeyBindings::Defaults().ToText()), KeyBindings::Defaults());

  // Keys whose text could be mistaken for the line's own punctuation, or that have no name fit for
  // it.
  KeyBindings b;
  ASSERT_EQ(b.Bind(Action::Ctrl, {Qt::Key_Shift}), "");
  ASSERT_EQ(b.Bind(Action::Left, {Qt::Key_A, kXA}), "");
  ASSERT_EQ(b.Bind(Action::Up, {Qt::Key_8, 0, true}), "");
  // Written as "Right==@21". The first equals sign ends the action's name and the second is the
  // key.
  ASSERT_EQ(b.Bind(Action::Right, {Qt::Key_Equal, 21}), "");
  // Written as "Down=@", where the sign is the key itself and no place follows.
  ASSERT_EQ(b.Bind(Action::Down, {Qt::Key_At}), "");
  // Written by name, since a bare space would end the entry.
  ASSERT_EQ(b.Bind(Action::One, {Qt::Key_Space, 65}), "");
  ASSERT_EQ(b.Bind(Action::Three, {Qt::Key_Dead_Grave}), "");  // no portable name
  ASSERT_EQ(b.Bind(Action::Stop, {Qt::Key_MediaPlay}), "");    // a name with a space
  // Hexadecimal codes stand in for Three's and Stop's keys, which keeps every entry in one piece
  // when the line is split at spaces.
  EXPECT_EQ(b.ToText(),
            "Ctrl=Shift Left=A@38 Up=Keypad+8 Right==@21 Down=@ One=Space@65 Three=0x1001250 "
            "Stop=0x1000080");
  EXPECT_EQ(KeyBindings::FromText(b.ToText()), b);
}

// An entry that cannot be used costs its own action and leaves the others. A key claimed by two
// entries goes to neither: in "Left=A Up=A Right=B" Left and Up return to their defaults and Right
// keeps B. An action's first entry counts even when unreadable, so "Up=NoSuchKey Up=C" leaves Up
// at its default.
TEST(KeyBindings, DamagedTextFallsBackEntryByEntry) {
  // clang-format off
  struct Case {
    const char* what;
    const char* text;
    // Falling back can cause a new clash. In "Left=Up Up=Right Down=A" Right has no entry and
    // keeps its arrow, so Up falls back to the Up arrow, which in turn takes it from Left. Down=A
    // alone survives.
    std::vector<std::pair<Action, Key>> kept;  // the rest as the defaults
  } cases[] = {
      {"empty", "", {}},
      {"garbage", "\x01 ?? === @@ Keypad+", {}},
      {"one entry unreadable", "Left=A@38 Up=NoSuchKey", {{Action::Left, {Qt::Key_A, kXA}}}},
      {"a key twice", "Left=A Up=A Right=B", {{Action::Right, {Qt::Key_B}}}},
      {"a key twice by place", "Left=A@38 Up=Q@38", {}},
      {"a default taken", "Left=Up", {}},
      {"defaults taken in turn", "Left=Up Up=Right Down=A", {{Action::Down, {Qt::Key_A}}}},
      {"arrows swapped", "Left=Right Right=Left", {{Action::Left, {Qt::Key_Right}}, {Action::Right, {Qt::Key_Left}}}},
      {"unknown actions", "Jump=A Rewind=B Left=C", {{Action::Left, {Qt::Key_C}}}},
      {"the window's own keys", "Left=P Up=Backspace Stop=F5 Down=Ctrl+A", {}},
      {"the first entry counts", "Left=A Left=B Up=NoSuchKey Up=C", {{Action::Left, {Qt::Key_A}}}},
      {"any case, on lines", "left=a\nSTOP=q", {{Action::Left, {Qt::Key_A}}, {Action::Stop, {Qt::Key_Q}}}},
      {"hex and the keypad", "Left=0x41 Up=Keypad+8", {{Action::Left, {Qt::Key_A}}, {Action::Up, {Qt::Key_8, 0, true}}}},
      {"bad places", "Left=A@ Up=B@x Right=C@12345678901", {}},
      {"a place on a key without one", "Left=Home@110", {{Action::Left, {Qt::Key_Home}}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Entries must be weighed together, not bound one after another. In "Left=Right Right=Left"
    // the first would be refused while Right still held its default arrow, yet the finished table
    // has no clash.
    const KeyBindings read = KeyBindings::FromText(c.text);
    // Goes through all actions, not just those in kept, so an entry that disturbs a neighbour is
    // caught too.
    for (Action a : KeyBindings::kActions) {
      Key expected = KeyBindings::Defaults().KeyFor(a);
      for (const auto& [action, key] : c.kept) {
        if (action == a) expected = key;
      }
      EXPECT_EQ(read.KeyFor(a), expected) << KeyBindings::ActionName(a).toStdString();
    }
  }
}

// --- The dialog ---------------------------------------------------------------------

class ControlsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog.show();
    dialog.activateWindow();  // the dialog's mnemonics and shortcuts apply
    // Activation comes from the window system some time after the request, so the test waits for
    // it. A failed ASSERT in SetUp also keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  // Looks a button up by its object name. EXPECT is used because GoogleTest's ASSERT macros need a
  // function that returns void.
  QPushButton* Button(const char* name) {
    auto* button = dialog.findChild<QPushButton*>(name);
    EXPECT_NE(button, nullptr) << name;
    return button;
  }
  QString Problem() { return dialog.findChild<QLabel*>("bindingProblem")->text(); }
  // Clicks the button and presses the key while the dialog waits for it.
  void Rebind(const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(Button(name), Qt::LeftButton);
    // The prompt proves that the dialog is waiting before the key is sent. A failure here leaves
    // Rebind but not the test that called it.
    ASSERT_EQ(Button(name)->text(), "Press a key...");
    // Sends a press and a release, which matters for modifiers, as they are taken on release.
    // These made-up events carry no scan code, so the keys are bound by code without a place.
    QTest::keyClick(Button(name), key, modifiers);
  }

  // GoogleTest builds a new fixture for every test, so each starts with a fresh dialog showing the
  // defaults.
  ControlsDialog dialog{KeyBindings::Defaults()};
};

TEST_F(ControlsDialogTest, RowPerActionWithItsKey) {
  EXPECT_EQ(dialog.objectName(), "ControlsDialog");
  EXPECT_EQ(dialog.windowTitle(), "Controls");
  // Object name, label and key name. The label names the action, so "Escape" stays the Stop row's
  // label whatever key it has.
  const char* rows[][3] = {
      {"bindCtrl", "Ctrl", "Ctrl"},
      {"bindLeft", "Left", "Left arrow"},
      {"bindUp", "Up", "Up arrow"},
      {"bindRight", "Right", "Right arrow"},
      {"bindDown", "Down", "Down arrow"},
      {"bindOne", "1", "1"},
      {"bindThree", "3", "3"},
      {"bindStop", "Escape", "Escape"},
  };
  for (const auto& [name, label, key] : rows) {
    SCOPED_TRACE(name);
    QPushButton* button = Button(name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), key);
    QLabel* buddy = nullptr;
    // The label is reached through its buddy, which also checks that it belongs to this row's
    // button and not to a neighbour's.
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
      if (l->buddy() == button) buddy = l;
    }
    ASSERT_NE(buddy, nullptr);
    EXPECT_EQ(buddy->text(), label);
  }
  EXPECT_EQ(Problem(), "");
}

TEST_F(ControlsDialogTest, ClickAndKeyRebindEscapeIncluded) {
  Rebind("bindLeft", Qt::Key_A);
  EXPECT_EQ(Button("bindLeft")->text(), "A");
  // Frees Escape. Without this step the Right row below would be refused with "Escape is already
  // Stop".
  Rebind("bindStop", Qt::Key_Q);
  EXPECT_EQ(Button("bindStop")->text(), "Q");
  // Escape while waiting is the key pressed, not the dialog's Cancel; nor are its
  // repeats while it is held.
  QTest::mouseClick(Button("bindRight"), Qt::LeftButton);
  // Press and release are sent apart so that a repeat can come between them. The press binds the
  // key and ends the wait, so the repeat reaches a dialog that is no longer waiting.
  QTest::keyPress(Button("bindRight"), Qt::Key_Escape);
  // The last argument marks the event as an auto-repeat.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(Button("bindRight"), &repeat);
  QTest::keyRelease(Button("bindRight"), Qt::Key_Escape);
  // Had the press or its repeat been handled as Cancel, the dialog would be closed by now.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Button("bindRight")->text(), "Escape");
  // Alt+D while waiting is a key too, not the Defaults button's mnemonic.
  Rebind("bindDown", Qt::Key_D, Qt::AltModifier);
  // Alt is dropped from the stored key, so the button shows D and not Alt+D.
  EXPECT_EQ(Button("bindDown")->text(), "D");
  // A modifier is taken when it is let go.
  Rebind("bindCtrl", Qt::Key_Shift);
  EXPECT_EQ(Button("bindCtrl")->text(), "Shift");

  KeyBindings expected;
  // The order matters: Stop has to move to Q before Right can take Escape, or Bind would refuse
  // it.
  for (const auto& [action, code] : {std::pair{Action::Left, Qt::Key_A},
                                     {Action::Stop, Qt::Key_Q},
                                     {Action::Right, Qt::Key_Escape},
                                     {Action::Down, Qt::Key_D},
                                     {Action::Ctrl, Qt::Key_Shift}}) {
    ASSERT_EQ(expected.Bind(action, {code}), "");
  }
  EXPECT_EQ(dialog.bindings(), expected);
  // Once the key is bound, Escape is the dialog's again.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  // Escape is bound to Right by now, but that concerns the game: in a dialog that is not waiting
  // it still cancels.
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(ControlsDialogTest, RefusedKeySaysWhyAndKeepsTheOldOne) {
  Rebind("bindUp", Qt::Key_Left);
  EXPECT_EQ(Problem(), "Left arrow is already Left");
  // A refusal ends the wait as well: the button shows its old key again, not the prompt.
  EXPECT_EQ(Button("bindUp")->text(), "Up arrow");
  Rebind("bindOne", Qt::Key_P);
  EXPECT_EQ(Problem(), "P is the window's own key (Pause)");
  QTest::mouseClick(Button("bindOne"), Qt::LeftButton);
  // Alt goes down first, as on a real keyboard. It must not be taken as the key at this point, or
  // the Enter that follows would come too late.
  QTest::keyPress(Button("bindOne"), Qt::Key_Alt);
  QTest::keyClick(Button("bindOne"), Qt::Key_Return, Qt::AltModifier);
  QTest::keyRelease(Button("bindOne"), Qt::Key_Alt, Qt::AltModifier);
  // Read after Alt is let go, so the release must neither bind Alt nor wipe the message.
  EXPECT_EQ(Problem(), "Alt+Enter is the window's own key (Fullscreen)");
  EXPECT_EQ(Button("bindOne")->text(), "1");
  EXPECT_EQ(dialog.bindings(), KeyBindings::Defaults());
  // The next key taken clears the word.
  Rebind("bindUp", Qt::Key_W);
  EXPECT_EQ(Problem(), "");
  EXPECT_EQ(Button("bindUp")->text(), "W");
}

TEST_F(ControlsDialogTest, SecondClickStopsWaiting) {
  QTest::mouseClick(Button("bindLeft"), Qt::LeftButton);
  // The second click on the waiting button calls the wait off and brings the old key's name back.
  QTest::mouseClick(Button("bindLeft"), Qt::LeftButton);
  EXPECT_EQ(Button("bindLeft")->text(), "Left arrow");
  // With no row waiting, the A changes no binding.
  QTest::keyClick(Button("bindLeft"), Qt::Key_A);
  EXPECT_EQ(dialog.bindings(), KeyBindings::Defaults());
  // A click on another row moves the wait there.
  QTest::mouseClick(Button("bindLeft"), Qt::LeftButton);
  QTest::mouseClick(Button("bindRight"), Qt::LeftButton);
  QTest::keyClick(Button("bindRight"), Qt::Key_A);
  // One row waits at a time: the click on Right put Left's key name back, and the A went to Right.
  EXPECT_EQ(Button("bindLeft")->text(), "Left arrow");
  EXPECT_EQ(Button("bindRight")->text(), "A");
}

TEST_F(ControlsDialogTest, DefaultsThenOkReturnsTheBindings) {
  Rebind("bindLeft", Qt::Key_A);
  Rebind("bindThree", Qt::Key_Space);
  QTest::mouseClick(Button("bindStop"), Qt::LeftButton);  // waiting when Defaults is clicked
  // Defaults resets the table and ends the wait, so the Stop row shows Escape instead of the
  // prompt.
  QTest::mouseClick(Button("defaults"), Qt::LeftButton);
  EXPECT_EQ(dialog.bindings(), KeyBindings::Defaults());
  EXPECT_EQ(Button("bindLeft")->text(), "Left arrow");
  EXPECT_EQ(Button("bindThree")->text(), "3");
  EXPECT_EQ(Button("bindStop")->text(), "Escape");

  // A change made after Defaults shows that OK returns the defaults plus this one key, with
  // nothing left of the earlier A and Space.
  Rebind("bindDown", Qt::Key_S);
  // The OK button is reached through its standard role in the button box, so its text and object
  // name do not matter here.
  QTest::mouseClick(dialog.findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  KeyBindings expected;
  ASSERT_EQ(expected.Bind(Action::Down, {Qt::Key_S}), "");
  EXPECT_EQ(dialog.bindings(), expected);
}

// Keys from the X server itself: a key bound on the main keyboard is bound by its place.
TEST_F(ControlsDialogTest, KeysFromTheXServerAreBoundByPlace) {
  // clang-format off
  const struct {
    const char* button;
    const char* keys;  // for xdotool
    // The expected key with its place, which the made-up key events of the other tests cannot
    // supply.
    Key bound;
    Press shifted;  // the same place with Shift the other way
  } cases[] = {
      {"bindLeft", "a", {Qt::Key_A, kXA}, {"Shift+A", Qt::Key_A, Qt::ShiftModifier, kXA, Action::Left}},
      {"bindRight", "shift+2", {Qt::Key_At, kX2}, {"2", Qt::Key_2, Qt::NoModifier, kX2, Action::Right}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    QTest::mouseClick(Button(c.button), Qt::LeftButton);
    // xdotool is a separate program and the key reaches whichever window has the focus, hence the
    // active window from SetUp. The call returns when the program ends; a result other than 0, as
    // when it cannot be started, stops the test.
    ASSERT_EQ(QProcess::execute("xdotool", {"key", c.keys}), 0);
    // xdotool may end before the dialog has handled the key. The wait runs the event loop until
    // the prompt is gone, for up to 5000 ms.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Button(c.button)->text() != "Press a key..."; }, 5000));
    EXPECT_EQ(Problem(), "");
    EXPECT_EQ(dialog.bindings().KeyFor(c.shifted.action.value()), c.bound);
    // Shift+2 is bound as Key_At at place 11. A plain 2 then arrives as Key_2 from place 11 and
    // still gives Right, which matching by code would miss.
    ExpectActions(dialog.bindings(), {c.shifted});
  }
}

}  // namespace
}  // namespace brimtock
