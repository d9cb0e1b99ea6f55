/*
 * Turns key changes and SDL controller events into presses and releases passed to one report
 * callback. Each source keeps a bit mask per control: the keyboard has one set of masks and every
 * open pad has its own. Poll drains SDL's queue and hands each event to Open, Close, Stick or
 * Change. Buttons, stick and keys all end in Change, which edits a mask and reports; Close alone
 * reports releases itself, since its pad is already gone. Nothing here locks, so calls must not
 * overlap.
 */
#include "frontends/qt/gamepads.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace brimtock {

namespace {

struct ButtonRole {
  SDL_GameControllerButton button;
  Control control;
};

// A and B share Ctrl but set different bits, so letting go of A while B is held leaves Ctrl down.
constexpr ButtonRole kButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, Control::Ctrl},
    {SDL_CONTROLLER_BUTTON_B, Control::Ctrl},
    {SDL_CONTROLLER_BUTTON_START, Control::One},
    {SDL_CONTROLLER_BUTTON_BACK, Control::Three},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Control::Left},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, Control::Up},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Control::Right},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Control::Down},
};

// A pad's inputs on a control: one bit per button, and one for the stick.
constexpr uint32_t ButtonInput(SDL_GameControllerButton b) { return uint32_t{1} << b; }
constexpr uint32_t kStickInput = uint32_t{1} << 31;
// Button bits must stay below bit 31, or a button and the stick would clear each other's hold.
static_assert(SDL_CONTROLLER_BUTTON_MAX < 31);

// May equal a button's bit, because the keyboard's masks are kept apart from those of the pads.
constexpr uint32_t kKeyInput = 1;

// The direction of one stick axis after it moved to value: -1, 0 or +1.
int8_t Direction(int8_t now, int value) {
  if (value >= KeyboardAndPads::kStickPress) return 1;
  if (value <= -KeyboardAndPads::kStickPress) return -1;
  // Between the two thresholds (8191 and 10922) the old direction stands: a value of 9000 keeps +1
  // if it was +1, but gives 0 from rest or from -1.
  if (now > 0 && value > KeyboardAndPads::kStickRelease) return 1;
  if (now < 0 && value < -KeyboardAndPads::kStickRelease) return -1;
  return 0;
}

}  // namespace

struct KeyboardAndPads::Pad {
  SDL_GameController* controller;
  SDL_JoystickID instance;
  Holds holds{};
  int8_t x = 0, y = 0;  // the stick's directions
};

KeyboardAndPads::KeyboardAndPads(Report report) : report_(std::move(report)) {
  // The window has the focus and the process's signals, not SDL.
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "brimtock: no gamepads (%s)\n", SDL_GetError());
    return;
  }
  available_ = true;
  // The pads there already; their added events that follow find them open.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) Open(i);
}

KeyboardAndPads::~KeyboardAndPads() {
  if (!available_) return;
  // Pads are closed while the subsystem still runs. Controls still held are not reported as
  // released.
  for (Pad& pad : pads_) SDL_GameControllerClose(pad.controller);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

int KeyboardAndPads::Count() const { return static_cast<int>(pads_.size()); }

bool KeyboardAndPads::Down(Control c) const {
  const auto i = static_cast<std::size_t>(c);
  if (keys_[i] != 0) return true;
  return std::any_of(pads_.begin(), pads_.end(), [i](const Pad& p) { return p.holds[i] != 0; });
}

// A release of an input that isn't held is ignored, so it can't report a control twice. The bit is
// cleared before Down is asked, so that Down sees only the remaining holders.
void KeyboardAndPads::Change(Holds& holds, uint32_t input, Control c, bool down) {
  uint32_t& held = holds[static_cast<std::size_t>(c)];
  if (down) {
    held |= input;
    report_(c, true);
  } else if ((held & input) != 0) {
    held &= ~input;
    if (!Down(c)) report_(c, false);
  }
}

void KeyboardAndPads::SetKey(Control c, bool down) { Change(keys_, kKeyInput, c, down); }

void KeyboardAndPads::Poll() {
  if (!available_) return;
  // Pumping is what sees a pad plugged in; with none attached the queue stays empty.
  SDL_PumpEvents();
  constexpr int kBatch = 16;
  SDL_Event events[kBatch];
  int n = 0;
  // A full batch may mean more are waiting: 20 events take two rounds, 16 and then 4. An error
  // returns a negative count, which skips the inner loop and ends this one.
  do {
    // Everything goes: the joystick events under the controller ones must not pile up.
    n = SDL_PeepEvents(events, kBatch, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < n; ++i) {
      const SDL_Event& e = events[i];
      switch (e.type) {
        // For an added pad, which is a device index; in the other events it is the instance id
        // that Find and Close expect.
        case SDL_CONTROLLERDEVICEADDED: Open(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: Close(e.cdevice.which); break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
          if (Pad* pad = Find(e.cbutton.which)) {
            for (const ButtonRole& b : kButtons) {
              if (b.button == e.cbutton.button) {
                Change(pad->holds, ButtonInput(b.button), b.control,
                       e.type == SDL_CONTROLLERBUTTONDOWN);
              }
            }
          }
          break;
        case SDL_CONTROLLERAXISMOTION:
          if (Pad* pad = Find(e.caxis.which)) Stick(*pad, e.caxis.axis, e.caxis.value);
          break;
        default: break;
      }
    }
  } while (n == kBatch);
}

KeyboardAndPads::Pad* KeyboardAndPads::Find(int32_t instance) {
  for (Pad& pad : pads_) {
    if (pad.instance == instance) return &pad;
  }
  return nullptr;
}

void KeyboardAndPads::Open(int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  // Prevents a pad from being opened and listed twice.
  if (instance < 0 || Find(instance) != nullptr) return;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (controller == nullptr) return;
  pads_.push_back(Pad{controller, instance});
  // What the pad holds already counts: a button held while it is plugged in is down.
  Pad& pad = pads_.back();
  for (const ButtonRole& b : kButtons) {
    if (SDL_GameControllerGetButton(controller, b.button) != 0) {
      Change(pad.holds, ButtonInput(b.button), b.control, true);
    }
  }
  for (SDL_GameControllerAxis axis : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY}) {
    Stick(pad, axis, SDL_GameControllerGetAxis(controller, axis));
  }
}

void KeyboardAndPads::Close(int32_t instance) {
  const auto pad = std::find_if(pads_.begin(), pads_.end(),
                                [instance](const Pad& p) { return p.instance == instance; });
  if (pad == pads_.end()) return;
  // Copied because the erase destroys the pad. Erasing comes before the reports so that Down no
  // longer counts it.
  const Holds held = pad->holds;
  SDL_GameControllerClose(pad->controller);
  pads_.erase(pad);
  for (const ControlLatch& l : kControlLatches) {
    if (held[static_cast<std::size_t>(l.control)] != 0 && !Down(l.control)) {
      report_(l.control, false);
    }
  }
}

void KeyboardAndPads::Stick(Pad& pad, int axis, int value) {
  if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) return;
  const bool across = axis == SDL_CONTROLLER_AXIS_LEFTX;
  int8_t& now = across ? pad.x : pad.y;
  const int8_t next = Direction(now, value);
  if (next == now) return;
  // Up is the negative end of the vertical axis.
  const auto control = [across](int8_t d) {
    if (across) return d < 0 ? Control::Left : Control::Right;
    return d < 0 ? Control::Up : Control::Down;
  };
  // The old direction is let go before the new one is pressed: a jump from -20000 to 20000 across
  // reports Left up, then Right down, unless another input still holds Left.
  if (now != 0) Change(pad.holds, kStickInput, control(now), false);
  now = next;
  if (next != 0) Change(pad.holds, kStickInput, control(next), true);
}

}  // namespace brimtock
