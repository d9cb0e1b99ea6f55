// Gamepads as SDL's virtual game controllers: no hardware and no display. Each pad is
// attached, pressed and moved through SDL itself, and Poll reads it as it would read
// a real one.

#include "frontends/qt/gamepads.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "boards/bus.h"
#include "boards/controls.h"
#include "boards/dravella.h"
#include "machine.h"

namespace brimtock {

void PrintTo(Control c, std::ostream* os) {
  static constexpr const char* kNames[] = {"Ctrl", "Left", "Up", "Right", "Down", "1", "3"};
  *os << kNames[static_cast<int>(c)];
}

namespace {

struct Reported {
  Control control;
  bool down;
  friend bool operator==(const Reported&, const Reported&) = default;
};

void PrintTo(const Reported& r, std::ostream* os) {
  PrintTo(r.control, os);
  *os << (r.down ? " down" : " up");
}

// A pad of every game-controller button and axis. Without masks SDL numbers them as
// its own enumerations do, so button b of the joystick is controller button b.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "virtual pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0) joystick_ = SDL_JoystickOpen(index);
  }
  ~VirtualPad() { Detach(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool Attached() const { return joystick_ != nullptr; }
  // Seen by the next update of SDL's joysticks, as Poll makes.
  void Button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
  }
  void Axis(SDL_GameControllerAxis a, int value) {
    SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value));
  }
  void Detach() {
    if (joystick_ == nullptr) return;
    const SDL_JoystickID instance = SDL_JoystickInstanceID(joystick_);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
    }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
};

// The controls down as the reports left them, in the core's order.
std::vector<Control> HeldBy(const std::vector<Reported>& reports) {
  std::array<bool, kControlCount> down{};
  for (const Reported& r : reports) down[static_cast<int>(r.control)] = r.down;
  std::vector<Control> held;
  for (const ControlLatch& l : kControlLatches) {
    if (down[static_cast<int>(l.control)]) held.push_back(l.control);
  }
  return held;
}

class KeyboardAndPadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gamepads.Available()) << SDL_GetError();
    // A real pad would be counted and would add its own events.
    if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a joystick is attached to this machine";
  }

  // What the reports hold down; each control agrees with what KeyboardAndPads says is down.
  std::vector<Control> Held() {
    const std::vector<Control> held = HeldBy(reports);
    for (const ControlLatch& l : kControlLatches) {
      const bool reported = std::find(held.begin(), held.end(), l.control) != held.end();
      EXPECT_EQ(gamepads.Down(l.control), reported) << ::testing::PrintToString(l.control);
    }
    return held;
  }

  // A pad attached and open.
  std::unique_ptr<VirtualPad> Attach() {
    auto pad = std::make_unique<VirtualPad>();
    EXPECT_TRUE(pad->Attached()) << SDL_GetError();
    const int before = gamepads.Count();
    gamepads.Poll();
    EXPECT_EQ(gamepads.Count(), before + 1);
    return pad;
  }

  std::vector<Reported> reports;
  Machine* machine = nullptr;  // also driven by the reports when set
  KeyboardAndPads gamepads{[this](Control c, bool down) {
    reports.push_back({c, down});
    if (machine != nullptr) SetControl(*machine, c, down);
  }};
};

struct ButtonCase {
  SDL_GameControllerButton button;
  std::optional<Control> control;
};

const ButtonCase kButtonCases[] = {
    {SDL_CONTROLLER_BUTTON_A, Control::Ctrl},
    {SDL_CONTROLLER_BUTTON_B, Control::Ctrl},
    {SDL_CONTROLLER_BUTTON_START, Control::One},
    {SDL_CONTROLLER_BUTTON_BACK, Control::Three},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Control::Left},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, Control::Up},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Control::Right},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Control::Down},
    {SDL_CONTROLLER_BUTTON_X, std::nullopt},
    {SDL_CONTROLLER_BUTTON_Y, std::nullopt},
    {SDL_CONTROLLER_BUTTON_GUIDE, std::nullopt},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, std::nullopt},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, std::nullopt},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, std::nullopt},
};

TEST_F(KeyboardAndPadsTest, EachButtonDrivesItsControl) {
  auto pad = Attach();
  for (const ButtonCase& c : kButtonCases) {
    SCOPED_TRACE(SDL_GameControllerGetStringForButton(c.button));
    reports.clear();
    pad->Button(c.button, true);
    gamepads.Poll();
    std::vector<Reported> expected;
    if (c.control) expected = {{*c.control, true}};
    EXPECT_EQ(reports, expected);

    reports.clear();
    pad->Button(c.button, false);
    gamepads.Poll();
    if (c.control) expected = {{*c.control, false}};
    EXPECT_EQ(reports, expected);
  }
}

struct StickStep {
  const char* what;
  SDL_GameControllerAxis axis;
  int value;
  std::vector<Control> held;  // after the move
};

constexpr int kPress = KeyboardAndPads::kStickPress, kRelease = KeyboardAndPads::kStickRelease;
constexpr auto kAcross = SDL_CONTROLLER_AXIS_LEFTX, kUpDown = SDL_CONTROLLER_AXIS_LEFTY;

// clang-format off
const StickStep kStickSteps[] = {
    {"inside the dead zone", kAcross, kPress - 1, {}},
    {"at its edge", kAcross, kPress, {Control::Right}},
    {"back between the thresholds: still held", kAcross, kRelease + 1, {Control::Right}},
    {"at the release threshold", kAcross, kRelease, {}},
    {"between the thresholds from inside: not pressed", kAcross, kRelease + 1, {}},
    {"full left", kAcross, -32768, {Control::Left}},
    {"left, back between the thresholds", kAcross, -kRelease - 1, {Control::Left}},
    {"straight across to full right", kAcross, 32767, {Control::Right}},
    {"up as well", kUpDown, -kPress, {Control::Up, Control::Right}},
    {"centred across", kAcross, 0, {Control::Up}},
    {"from up straight to down", kUpDown, kPress, {Control::Down}},
    {"down, back between the thresholds", kUpDown, kRelease + 1, {Control::Down}},
    {"centred", kUpDown, 0, {}},
    {"the right stick is not read", SDL_CONTROLLER_AXIS_RIGHTX, 32767, {}},
    {"nor are the triggers", SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, {}},
};
// clang-format on

TEST_F(KeyboardAndPadsTest, LeftStickDirectionsThroughTheDeadZone) {
  auto pad = Attach();
  for (const StickStep& step : kStickSteps) {
    SCOPED_TRACE(step.what);
    pad->Axis(step.axis, step.value);
    gamepads.Poll();
    EXPECT_EQ(Held(), step.held);
  }
}

TEST_F(KeyboardAndPadsTest, StickRestingNearTheEdgeDoesNotChatter) {
  auto pad = Attach();
  reports.clear();
  for (int i = 0; i < 10; ++i) {
    pad->Axis(kUpDown, kPress + 200);
    gamepads.Poll();
    pad->Axis(kUpDown, kPress - 200);
    gamepads.Poll();
  }
  EXPECT_EQ(reports, (std::vector<Reported>{{Control::Down, true}}));
  // The joystick events under the controller ones went too: none piles up over a game.
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
}

// Who presses or lets go in a step of the combining table.
enum class Source { Key, A, B, DPad, Stick, SecondPad };

struct CombineStep {
  const char* what;
  Source source;
  Control control;
  bool down;
  bool held;  // the control afterwards
};

// clang-format off
const CombineStep kCombineSteps[] = {
    {"key down", Source::Key, Control::Ctrl, true, true},
    {"A down", Source::A, Control::Ctrl, true, true},
    {"A up: the key holds it", Source::A, Control::Ctrl, false, true},
    {"key up", Source::Key, Control::Ctrl, false, false},
    {"A down again", Source::A, Control::Ctrl, true, true},
    {"key down", Source::Key, Control::Ctrl, true, true},
    {"key up: A holds it", Source::Key, Control::Ctrl, false, true},
    {"B down", Source::B, Control::Ctrl, true, true},
    {"A up: B holds it", Source::A, Control::Ctrl, false, true},
    {"B up", Source::B, Control::Ctrl, false, false},
    {"d-pad left", Source::DPad, Control::Left, true, true},
    {"stick left", Source::Stick, Control::Left, true, true},
    {"d-pad up: the stick holds it", Source::DPad, Control::Left, false, true},
    {"the other pad's d-pad left", Source::SecondPad, Control::Left, true, true},
    {"stick centred: the other pad holds it", Source::Stick, Control::Left, false, true},
    {"the other pad lets go", Source::SecondPad, Control::Left, false, false},
    {"a key let go that was not down", Source::Key, Control::Left, false, false},
};
// clang-format on

TEST_F(KeyboardAndPadsTest, KeyboardAndPadsCombine) {
  auto first = Attach();
  auto second = Attach();
  for (const CombineStep& step : kCombineSteps) {
    SCOPED_TRACE(step.what);
    switch (step.source) {
      case Source::Key: gamepads.SetKey(step.control, step.down); break;
      case Source::A: first->Button(SDL_CONTROLLER_BUTTON_A, step.down); break;
      case Source::B: first->Button(SDL_CONTROLLER_BUTTON_B, step.down); break;
      case Source::DPad: first->Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, step.down); break;
      case Source::Stick: first->Axis(kAcross, step.down ? -32768 : 0); break;
      case Source::SecondPad: second->Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, step.down); break;
    }
    gamepads.Poll();
    const std::vector<Control> held = Held();
    EXPECT_EQ(std::find(held.begin(), held.end(), step.control) != held.end(), step.held);
  }
}

TEST_F(KeyboardAndPadsTest, PadPluggedInWhileRunningWorksAtOnce) {
  gamepads.Poll();
  EXPECT_EQ(gamepads.Count(), 0);
  // Start is already down when the first poll sees the pad.
  VirtualPad pad;
  ASSERT_TRUE(pad.Attached());
  pad.Button(SDL_CONTROLLER_BUTTON_START, true);
  gamepads.Poll();
  EXPECT_EQ(gamepads.Count(), 1);
  EXPECT_EQ(reports, (std::vector<Reported>{{Control::One, true}}));

  pad.Button(SDL_CONTROLLER_BUTTON_START, false);
  pad.Button(SDL_CONTROLLER_BUTTON_BACK, true);
  gamepads.Poll();
  EXPECT_EQ(Held(), (std::vector<Control>{Control::Three}));
}

TEST_F(KeyboardAndPadsTest, PadPulledOutLetsGoOfWhatItHeld) {
  auto pad = Attach();
  auto other = Attach();
  gamepads.SetKey(Control::Ctrl, true);
  pad->Button(SDL_CONTROLLER_BUTTON_A, true);
  pad->Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  pad->Axis(kAcross, 32767);
  other->Button(SDL_CONTROLLER_BUTTON_BACK, true);
  gamepads.Poll();
  ASSERT_EQ(Held(),
            (std::vector<Control>{Control::Ctrl, Control::Up, Control::Right, Control::Three}));

  reports.clear();
  pad->Detach();
  gamepads.Poll();
  EXPECT_EQ(gamepads.Count(), 1);
  // The key still holds Ctrl, the other pad still holds 3.
  EXPECT_EQ(HeldBy(reports), std::vector<Control>{});
  EXPECT_EQ(reports.size(), 2u) << "Up and Right let go, once each";
  reports.clear();
  gamepads.SetKey(Control::Ctrl, false);
  other->Detach();
  gamepads.Poll();
  EXPECT_EQ(gamepads.Count(), 0);
  EXPECT_EQ(reports, (std::vector<Reported>{{Control::Ctrl, false}, {Control::Three, false}}));
}

TEST_F(KeyboardAndPadsTest, NoPadLeavesTheKeyboard) {
  for (int i = 0; i < 3; ++i) gamepads.Poll();
  EXPECT_EQ(gamepads.Count(), 0);
  EXPECT_TRUE(reports.empty());
  gamepads.SetKey(Control::Three, true);
  gamepads.Poll();
  gamepads.SetKey(Control::Three, false);
  EXPECT_EQ(reports, (std::vector<Reported>{{Control::Three, true}, {Control::Three, false}}));
}

// A pad there before the window opens is open from the start, with what it holds.
TEST(KeyboardAndPads, PadAttachedBeforehandIsOpenFromTheStart) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  if (SDL_NumJoysticks() > 0) {
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    GTEST_SKIP() << "a joystick is attached to this machine";
  }
  {
    VirtualPad pad;
    ASSERT_TRUE(pad.Attached()) << SDL_GetError();
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    SDL_JoystickUpdate();
    std::vector<Reported> reports;
    KeyboardAndPads gamepads([&](Control c, bool down) { reports.push_back({c, down}); });
    EXPECT_EQ(gamepads.Count(), 1);
    EXPECT_EQ(reports, (std::vector<Reported>{{Control::Down, true}}));
    // The added event that SDL sends for it finds it open already.
    gamepads.Poll();
    EXPECT_EQ(gamepads.Count(), 1);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    gamepads.Poll();
    EXPECT_EQ(HeldBy(reports), std::vector<Control>{});
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// The ports a Dravella game reads, with a pad and the keyboard driving the machine.
TEST_F(KeyboardAndPadsTest, PadDrivesThePortsTheGameReads) {
  auto m = std::make_unique<Machine>();
  m->SetCurrentGame(kDravella.name);
  m->AddrMask = kDravella.addrMask;
  machine = m.get();
  const auto joystick = [&] { return ReadByte(*m, dravella::kJoystick.addresses[0]); };
  const auto buttons = [&] { return ReadByte(*m, dravella::kButtons.addresses[0]); };
  constexpr uint8_t kLeft = 0xBF, kCtrl = 0xFB, kNone = 0xFF;
  auto pad = Attach();

  pad->Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  gamepads.Poll();
  EXPECT_EQ(joystick(), kLeft);
  ClearKeyLatches(*m);
  EXPECT_EQ(joystick(), kLeft) << "a held button reads pressed in the next frame";
  gamepads.SetKey(Control::Left, true);
  pad->Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  gamepads.Poll();
  ClearKeyLatches(*m);
  EXPECT_EQ(joystick(), kLeft) << "the key still holds it";
  gamepads.SetKey(Control::Left, false);
  EXPECT_EQ(joystick(), kLeft) << "a release keeps the latch until the frame ends";
  ClearKeyLatches(*m);
  EXPECT_EQ(joystick(), kNone);

  // A tap between two frames is seen in the next.
  pad->Button(SDL_CONTROLLER_BUTTON_A, true);
  gamepads.Poll();
  pad->Button(SDL_CONTROLLER_BUTTON_A, false);
  gamepads.Poll();
  EXPECT_EQ(buttons(), kCtrl);
  ClearKeyLatches(*m);
  EXPECT_EQ(buttons(), kNone);

  // A board start lets go of every control; a press from the keyboard sets Ctrl again
  // although the pad has held it all along.
  pad->Button(SDL_CONTROLLER_BUTTON_B, true);
  gamepads.Poll();
  ReleaseAllKeys(*m);
  EXPECT_EQ(buttons(), kNone);
  gamepads.SetKey(Control::Ctrl, true);
  ClearKeyLatches(*m);
  EXPECT_EQ(buttons(), kCtrl);
  machine = nullptr;
}

}  // namespace
}  // namespace brimtock
