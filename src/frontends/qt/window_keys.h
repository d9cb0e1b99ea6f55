#pragma once
// The keys the window keeps for itself: the shortcuts of its menu items, and Backspace,
// held to step back in time. The menus take their shortcuts from here, and no key here
// can be bound to a control.

#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <array>
#include <string_view>

class QWidget;

namespace brimtock {

struct WindowKey {
  std::string_view item;                // the object name of the menu item the key acts for
  const char* use;                      // what a refused binding calls it; nullptr: not named
  bool held;                            // acts while held, in the window's key handler: no shortcut
  std::array<QKeyCombination, 3> keys;  // the unused places stay Qt::Key_unknown
};

// The key held to step back in time.
inline constexpr Qt::Key kRewindKey = Qt::Key_Backspace;

// clang-format off
inline constexpr WindowKey kWindowKeys[] = {
    {"mnuPause",        "Pause",                   false, {Qt::Key_P, Qt::Key_Pause}},
    {"mnuFrameAdvance", "Frame Advance",           false, {Qt::Key_K}},
    {"mnuRewind",       "Rewind",                  true,  {kRewindKey}},
    {"mnuSaveState",    "Save State",              false, {Qt::Key_F5}},
    {"mnuNextSlot",     "the next state slot",     false, {Qt::Key_F6}},
    {"mnuPreviousSlot", "the previous state slot", false, {Qt::SHIFT | Qt::Key_F6}},
    {"mnuLoadState",    "Load State",              false, {Qt::Key_F7}},
    {"mnuFullscreen",   "Fullscreen",              false, {Qt::Key_F11, Qt::ALT | Qt::Key_Return, Qt::ALT | Qt::Key_Enter}},
    {"mnuScreenshot",   nullptr,                   false, {Qt::Key_F12}},
    {"mnuDebugger",     "Debugger",                false, {Qt::CTRL | Qt::Key_D}},
    {"mnuReloadRoms",   "Reload ROMs",             false, {Qt::CTRL | Qt::Key_R}},
};
// clang-format on

// The shortcuts of the menu item of that object name; none for an item not listed.
QList<QKeySequence> ShortcutsOf(std::string_view item);

// Gives every menu item of the window that is listed its shortcuts.
void ApplyWindowKeys(QWidget& window);

}  // namespace brimtock
