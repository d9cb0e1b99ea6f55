// What the window's event pump pays for gamepads: a poll with no pad attached (SDL
// still looks for one being plugged in), and one with a pad attached that nobody
// touches.

#include "frontends/qt/gamepads.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "boards/controls.h"

namespace brimtock {
namespace {

void BM_PollWithoutPad(benchmark::State& state) {
  int reports = 0;
  KeyboardAndPads gamepads([&](Control, bool) { ++reports; });
  if (!gamepads.Available()) {
    state.SkipWithError("no game-controller support");
    return;
  }
  if (SDL_NumJoysticks() > 0) {
    state.SkipWithError("a joystick is attached to this machine");
    return;
  }
  for (auto _ : state) gamepads.Poll();
  benchmark::DoNotOptimize(reports);
}
BENCHMARK(BM_PollWithoutPad);

void BM_PollWithIdlePad(benchmark::State& state) {
  int reports = 0;
  KeyboardAndPads gamepads([&](Control, bool) { ++reports; });
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "virtual pad";
  if (!gamepads.Available() || SDL_JoystickAttachVirtualEx(&desc) < 0) {
    state.SkipWithError("no virtual game controller");
    return;
  }
  gamepads.Poll();
  for (auto _ : state) gamepads.Poll();
  benchmark::DoNotOptimize(reports);
}
BENCHMARK(BM_PollWithIdlePad);

}  // namespace
}  // namespace brimtock
