#pragma once
// The keyboard and the gamepads as one set of controls, the pads through SDL's
// game-controller layer. The d-pad and the left stick give the four directions, A and B
// give Ctrl, Start gives 1 and Back gives 3. Pads come and go while a game runs: one
// plugged in works from the next Poll, one pulled out lets go of every control it held.
//
// The keyboard and every pad are sources of the same seven controls, and a control is
// down while any source holds it. Every press is passed on at once, also when another
// source already holds the control, so that a press always reaches the machine (a
// board start lets go of every control, and the next press or key repeat sets it
// again); a release is passed on only when the last source lets go.
//
// SDL's event queue belongs to this class: the program uses no other part of SDL, and
// only one KeyboardAndPads exists at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "boards/controls.h"

namespace brimtock {

class KeyboardAndPads {
 public:
  using Report = std::function<void(Control, bool down)>;

  // Starts SDL's game-controller subsystem and opens the pads already there. Without
  // it (no joystick support) the keyboard alone drives the controls, and one line on
  // stderr says why.
  explicit KeyboardAndPads(Report report);
  ~KeyboardAndPads();
  KeyboardAndPads(const KeyboardAndPads&) = delete;
  KeyboardAndPads& operator=(const KeyboardAndPads&) = delete;

  // The keyboard's side of a control.
  void SetKey(Control c, bool down);
  // Takes in what happened since the last call: pads plugged in and pulled out, their
  // buttons and their stick. Cheap with no pad attached; not for every instruction.
  void Poll();

  // Whether SDL's game-controller subsystem runs.
  bool Available() const { return available_; }
  // Pads open now.
  int Count() const;
  // A control as the sources hold it together.
  bool Down(Control c) const;

  // The left stick's dead zone, out of 32767: a direction is pressed from kStickPress
  // on and let go at kStickRelease or nearer the centre, so that a stick resting near
  // the edge of the dead zone does not chatter.
  static constexpr int kStickPress = 32767 / 3;
  static constexpr int kStickRelease = 32767 / 4;

 private:
  struct Pad;
  using Holds = std::array<uint32_t, kControlCount>;  // per control, the inputs down

  void Change(Holds& holds, uint32_t input, Control c, bool down);
  void Open(int deviceIndex);
  void Close(int32_t instance);
  Pad* Find(int32_t instance);
  void Stick(Pad& pad, int axis, int value);

  Report report_;
  bool available_ = false;
  Holds keys_{};
  std::vector<Pad> pads_;
};

}  // namespace brimtock
