#pragma once
// The controls in the core's own words: seven controls, each behind a latch that the
// boards' input ports read, and the held state kept beside each latch so that a
// control held down keeps reading pressed from frame to frame. Which key or button
// drives a control is the frontend's business.

#include <array>
#include <cstdint>

#include "machine.h"

namespace brimtock {

enum class Control : uint8_t { Ctrl, Left, Up, Right, Down, One, Three };

inline constexpr int kControlCount = 7;

struct ControlLatch {
  Control control;
  uint8_t Machine::*latch;  // the byte the boards read
  uint8_t heldBit;          // this control's bit in KeysHeld
};

inline constexpr std::array<ControlLatch, kControlCount> kControlLatches = {{
    {Control::Ctrl, &Machine::KeyCtrl, 0x01},
    {Control::Left, &Machine::KeyLeft, 0x02},
    {Control::Up, &Machine::KeyUp, 0x04},
    {Control::Right, &Machine::KeyRight, 0x08},
    {Control::Down, &Machine::KeyDown, 0x10},
    {Control::One, &Machine::Key1, 0x20},
    {Control::Three, &Machine::Key3, 0x40},
}};

inline const ControlLatch& LatchOf(Control c) { return kControlLatches[static_cast<int>(c)]; }

// A press sets the latch at once. A release lets go of the control, but the latch
// stays set until the end of the frame, so a tap shorter than a frame is still seen.
inline void SetControl(Machine& m, Control c, bool down) {
  const ControlLatch& l = LatchOf(c);
  if (down) {
    m.*l.latch = 1;
    m.KeysHeld |= l.heldBit;
  } else {
    m.KeysHeld &= static_cast<uint8_t>(~l.heldBit);
  }
}

// Whether SetControl(m, c, down) would leave m as it is: a press of a control held down
// already (its latch set), or a release of one that is not held.
inline bool ChangesNothing(const Machine& m, Control c, bool down) {
  const ControlLatch& l = LatchOf(c);
  const bool held = (m.KeysHeld & l.heldBit) != 0;
  return down ? held && m.*l.latch != 0 : !held;
}

// Ends every running loop at its next frame boundary; only a board start clears it.
inline void RequestStop(Machine& m) { m.StopRequested = 1; }

// After every frame. A latch whose control is still down stays set: a held control
// reads pressed in every frame, not only in those where the platform repeats the key.
inline void ClearKeyLatches(Machine& m) {
  for (const ControlLatch& l : kControlLatches) {
    if ((m.KeysHeld & l.heldBit) == 0) m.*l.latch = 0;
  }
}

// A board start hands the game a clean controller: no latch set and no control counted
// as held, so a release lost while a menu had the focus cannot leave a control stuck.
// A control still held down reads pressed again from its next press.
inline void ReleaseAllKeys(Machine& m) {
  for (const ControlLatch& l : kControlLatches) m.*l.latch = 0;
  m.KeysHeld = 0;
}

}  // namespace brimtock
