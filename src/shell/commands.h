#pragma once
// The commands behind the menus, the run loop and the keyboard, independent of any window.

#include <cstdint>

#include "machine.h"

namespace brimtock {

enum class Game { Dravella, Quenmoor };

// Start game: clears Memory, starts the board and runs it. While a loop runs, the
// new loop is pushed as the innermost one and this returns at once; otherwise it
// drives the loops and returns when the last one has ended.
void StartGame(Machine& m, Game game);
void ResetGame(Machine& m);         // warm restart of the current game
void StopGame(Machine& m);          // freezes the processor and shows its PC
void ViewCharacterSet(Machine& m);  // freezes the processor and shows the characters
[[noreturn]] void ExitProgram(Machine& m);
void SetFullSpeed(Machine& m, bool on);  // frames unpaced when on

void RunGame(Machine& m);
void ClearKeyLatches(Machine& m);

// Windows virtual-key codes of the key map.
namespace vk {
inline constexpr int kCtrl = 17, kEscape = 27, kLeft = 37, kUp = 38, kRight = 39, kDown = 40,
                     kDigit1 = 49, kDigit3 = 51;
}
void KeyDown(Machine& m, int keyCode);
void KeyUp(Machine& m, int keyCode);

}  // namespace brimtock
