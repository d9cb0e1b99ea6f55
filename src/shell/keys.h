#pragma once
// The controls: which key sets which latch, and the held state kept beside each
// latch so that a key held down keeps reading pressed from frame to frame.

#include <array>
#include <cstdint>

#include "machine.h"
#include "shell/commands.h"

namespace brimtock {

struct KeyBinding {
  int code;                 // Windows virtual-key code
  uint8_t Machine::*latch;  // the byte the boards read
  uint8_t heldBit;          // this key's bit in KeysHeld
};

// Escape is not here: it sets StopRequested, which no frame end clears.
inline constexpr std::array<KeyBinding, 7> kKeyMap = {{
    {vk::kCtrl, &Machine::KeyCtrl, 0x01},
    {vk::kLeft, &Machine::KeyLeft, 0x02},
    {vk::kUp, &Machine::KeyUp, 0x04},
    {vk::kRight, &Machine::KeyRight, 0x08},
    {vk::kDown, &Machine::KeyDown, 0x10},
    {vk::kDigit1, &Machine::Key1, 0x20},
    {vk::kDigit3, &Machine::Key3, 0x40},
}};

// A board start hands the game a clean controller: no latch set and no key counted
// as held, so a key-up lost while a menu had the focus cannot leave a key stuck.
// A key still held down reads pressed again from its next key-down.
inline void ReleaseAllKeys(Machine& m) {
  for (const KeyBinding& key : kKeyMap) m.*key.latch = 0;
  m.KeysHeld = 0;
}

}  // namespace brimtock
