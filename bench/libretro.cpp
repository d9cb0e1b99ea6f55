// The libretro core's frame and save state as a frontend calls them, loaded with dlopen,
// with callbacks that cost nothing: what the core itself adds to every frame.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libretro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Resolves the core's entry points into one shared Core, then times its run, serialize and
// unserialize calls. The first call of Loaded opens the library, installs the callbacks and
// initialises the core; later calls only load a game. Each benchmark therefore ends with
// unloadGame, before the next one loads its own. Input travels through the global buttons, which
// RunFrames writes and InputState reads back.
struct Core {
  void* handle = nullptr;
  decltype(&retro_set_environment) setEnvironment = nullptr;
  decltype(&retro_set_video_refresh) setVideo = nullptr;
  decltype(&retro_set_audio_sample_batch) setAudioBatch = nullptr;
  decltype(&retro_set_input_poll) setInputPoll = nullptr;
  decltype(&retro_set_input_state) setInputState = nullptr;
  decltype(&retro_init) init = nullptr;
  decltype(&retro_deinit) deinit = nullptr;
  decltype(&retro_load_game) loadGame = nullptr;
  decltype(&retro_unload_game) unloadGame = nullptr;
  decltype(&retro_run) run = nullptr;
  decltype(&retro_serialize_size) serializeSize = nullptr;
  decltype(&retro_serialize) serialize = nullptr;
  decltype(&retro_unserialize) unserialize = nullptr;
};

// F is deduced from the field, so the address from dlsym takes the signature libretro.h declares.
// A missing symbol ends the process, so a benchmark never calls a null entry.
template <typename F>
void Find(Core& c, F& entry, const char* name) {
  entry = reinterpret_cast<F>(dlsym(c.handle, name));
  if (entry == nullptr) {
    std::fprintf(stderr, "%s: no %s\n", BRIMTOCK_LIBRETRO_CORE, name);
    std::exit(1);
  }
}

// One bit per joypad id: with only Right (id 7) held this is 128, and InputState answers (128 >>
// 7) & 1 = 1 for that id.
uint16_t buttons = 0;
bool Environment(unsigned, void*) { return true; }
void Video(const void* data, unsigned, unsigned, size_t) { benchmark::DoNotOptimize(data); }
// Returning the full count tells the core that every audio frame was consumed.
size_t AudioBatch(const int16_t*, size_t frames) { return frames; }
void InputPoll() {}
int16_t InputState(unsigned port, unsigned, unsigned, unsigned id) {
  return port == 0 ? static_cast<int16_t>((buttons >> id) & 1) : 0;
}

// The core, opened once, with the demo loaded from one of its ROM files.
Core& Loaded(const char* romFile) {
  static Core c;
  if (c.handle == nullptr) {
    // RTLD_NOW binds the core's symbols here, so lazy binding cannot fall inside a timed frame.
    c.handle = dlopen(BRIMTOCK_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
    if (c.handle == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      std::exit(1);
    }
    Find(c, c.setEnvironment, "retro_set_environment");
    Find(c, c.setVideo, "retro_set_video_refresh");
    Find(c, c.setAudioBatch, "retro_set_audio_sample_batch");
    Find(c, c.setInputPoll, "retro_set_input_poll");
    Find(c, c.setInputState, "retro_set_input_state");
    Find(c, c.init, "retro_init");
    Find(c, c.deinit, "retro_deinit");
    Find(c, c.loadGame, "retro_load_game");
    Find(c, c.unloadGame, "retro_unload_game");
    Find(c, c.run, "retro_run");
    Find(c, c.serializeSize, "retro_serialize_size");
    Find(c, c.serialize, "retro_serialize");
    Find(c, c.unserialize, "retro_unserialize");
    // libretro requires the environment callback to be set before retro_init.
    c.setEnvironment(Environment);
    c.setVideo(Video);
    c.setAudioBatch(AudioBatch);
    c.setInputPoll(InputPoll);
    c.setInputState(InputState);
    c.init();
  }
  const std::string path = std::string(BRIMTOCK_DEMO_DIR) + "/" + romFile;
  // Only the path is given, with null data and size 0, so the core has to read the file itself.
  retro_game_info info{path.c_str(), nullptr, 0, nullptr};
  if (!c.loadGame(&info)) {
    std::fprintf(stderr, "%s: the demo does not load\n", path.c_str());
    std::exit(1);
  }
  return c;
}

// Frames of the demo with the pad moving now and then, as a player does.
void RunFrames(benchmark::State& state, const char* romFile) {
  Core& c = Loaded(romFile);
  // Start stays held for 30 untimed frames, and the first timed frame releases it.
  buttons = 1u << RETRO_DEVICE_ID_JOYPAD_START;
  for (int i = 0; i < 30; ++i) c.run();
  int frame = 0;
  for (auto _ : state) {
    // Frames 0 to 39 hold nothing, 40 to 79 hold Right, and 80 releases it again.
    buttons = (frame / 40) % 2 == 0 ? 0 : (1u << RETRO_DEVICE_ID_JOYPAD_RIGHT);
    c.run();
    ++frame;
  }
  c.unloadGame();
}
void BM_RetroRunDravella(benchmark::State& state) { RunFrames(state, "136001.307"); }
void BM_RetroRunQuenmoor(benchmark::State& state) { RunFrames(state, "136013.104"); }
BENCHMARK(BM_RetroRunDravella);
BENCHMARK(BM_RetroRunQuenmoor);

void Serialize(benchmark::State& state, const char* romFile) {
  Core& c = Loaded(romFile);
  for (int i = 0; i < 60; ++i) c.run();
  // The size is asked once a game is loaded, and the one buffer is reused so that allocation stays
  // untimed.
  std::vector<uint8_t> file(c.serializeSize());
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.serialize(file.data(), file.size()));
    // Makes the compiler treat the buffer as read, so the writes to it count.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  c.unloadGame();
}
void BM_RetroSerializeDravella(benchmark::State& state) { Serialize(state, "136001.307"); }
void BM_RetroSerializeQuenmoor(benchmark::State& state) { Serialize(state, "136013.104"); }
BENCHMARK(BM_RetroSerializeDravella);
BENCHMARK(BM_RetroSerializeQuenmoor);

void BM_RetroUnserializeQuenmoor(benchmark::State& state) {
  Core& c = Loaded("136013.104");
  for (int i = 0; i < 60; ++i) c.run();
  std::vector<uint8_t> file(c.serializeSize());
  // Saved once: each iteration restores this same state, with no frame run in between.
  c.serialize(file.data(), file.size());
  for (auto _ : state) benchmark::DoNotOptimize(c.unserialize(file.data(), file.size()));
  c.unloadGame();
}
BENCHMARK(BM_RetroUnserializeQuenmoor);

}  // namespace
