// The libretro core as a frontend sees it: the library loaded with dlopen (LoadLibrary on
// Windows), its callbacks recorded, and its pictures compared with those of a machine run
// here through the frame-level interface with the same images and seed.

#if defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <gtest/gtest.h>
#include <libretro.h>
#include <zip.h>
#if BRIMTOCK_HAVE_PNG
#include <png.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "boards/controls.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "boards/roms.h"
#include "machine.h"
#include "services/crc32.h"
#include "services/file_system.h"
#include "services/frame.h"
#include "services/state.h"
#include "temp_dir.h"
#include "video/video.h"
#include "zip_fixture.h"

namespace brimtock {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 243;
constexpr int kHeight = 261;
using Frame = std::vector<uint32_t>;

// What the core handed to the frontend's callbacks.
struct Recorded {
  unsigned pixelFormat = RETRO_PIXEL_FORMAT_0RGB1555;
  std::vector<std::string> descriptors;
  std::vector<std::string> portTypes;  // "port: name device" per controller type declared
  std::vector<std::string> messages;
  bool supportNoGame = true;
  Frame frame;
  int frames = 0;
  std::size_t audioFrames = 0;
  bool audioSilent = true;
  // A bit per RETRO_DEVICE_ID_JOYPAD_* for each of ports 0 to 2.
  std::array<uint16_t, 3> buttons{};
  int polls = 0;
};
Recorded rec;

bool Environment(unsigned cmd, void* data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      rec.pixelFormat = *static_cast<const unsigned*>(data);
      return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      rec.descriptors.clear();
      for (auto* d = static_cast<const retro_input_descriptor*>(data); d->description; ++d) {
        rec.descriptors.push_back(std::to_string(d->port) + " " + std::to_string(d->id) + " " +
                                  d->description);
      }
      return true;
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO: {
      rec.portTypes.clear();
      unsigned port = 0;
      for (auto* info = static_cast<const retro_controller_info*>(data); info->types; ++info) {
        for (unsigned i = 0; i < info->num_types; ++i) {
          rec.portTypes.push_back(std::to_string(port) + ": " + info->types[i].desc + " " +
                                  std::to_string(info->types[i].id));
        }
        ++port;
      }
      return true;
    }
    case RETRO_ENVIRONMENT_SET_MESSAGE:
      rec.messages.emplace_back(static_cast<const retro_message*>(data)->msg);
      return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
      rec.supportNoGame = *static_cast<const bool*>(data);
      return true;
    default: return false;
  }
}

void Video(const void* data, unsigned width, unsigned height, size_t pitch) {
  ASSERT_EQ(width, static_cast<unsigned>(kWidth));
  ASSERT_EQ(height, static_cast<unsigned>(kHeight));
  ASSERT_NE(data, nullptr);
  rec.frame.resize(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(&rec.frame[y * kWidth], static_cast<const uint8_t*>(data) + y * pitch,
                kWidth * sizeof(uint32_t));
  }
  ++rec.frames;
}
void AudioSample(int16_t, int16_t) { ADD_FAILURE() << "samples go in batches"; }
size_t AudioBatch(const int16_t* data, size_t frames) {
  rec.audioFrames += frames;
  for (size_t i = 0; i < 2 * frames; ++i) rec.audioSilent = rec.audioSilent && data[i] == 0;
  return frames;
}
void InputPoll() { ++rec.polls; }
int16_t InputState(unsigned port, unsigned device, unsigned, unsigned id) {
  if (port >= rec.buttons.size() || device != RETRO_DEVICE_JOYPAD || id > 15) return 0;
  return (rec.buttons[port] >> id) & 1;
}

// The core's entry points.
struct Core {
  void* handle = nullptr;
#define BRIMTOCK_ENTRY(name) decltype(&::name) name = nullptr;
  BRIMTOCK_ENTRY(retro_api_version)
  BRIMTOCK_ENTRY(retro_set_environment)
  BRIMTOCK_ENTRY(retro_set_video_refresh)
  BRIMTOCK_ENTRY(retro_set_audio_sample)
  BRIMTOCK_ENTRY(retro_set_audio_sample_batch)
  BRIMTOCK_ENTRY(retro_set_input_poll)
  BRIMTOCK_ENTRY(retro_set_input_state)
  BRIMTOCK_ENTRY(retro_init)
  BRIMTOCK_ENTRY(retro_deinit)
  BRIMTOCK_ENTRY(retro_get_system_info)
  BRIMTOCK_ENTRY(retro_get_system_av_info)
  BRIMTOCK_ENTRY(retro_set_controller_port_device)
  BRIMTOCK_ENTRY(retro_reset)
  BRIMTOCK_ENTRY(retro_run)
  BRIMTOCK_ENTRY(retro_serialize_size)
  BRIMTOCK_ENTRY(retro_serialize)
  BRIMTOCK_ENTRY(retro_unserialize)
  BRIMTOCK_ENTRY(retro_cheat_reset)
  BRIMTOCK_ENTRY(retro_cheat_set)
  BRIMTOCK_ENTRY(retro_load_game)
  BRIMTOCK_ENTRY(retro_load_game_special)
  BRIMTOCK_ENTRY(retro_unload_game)
  BRIMTOCK_ENTRY(retro_get_region)
  BRIMTOCK_ENTRY(retro_get_memory_data)
  BRIMTOCK_ENTRY(retro_get_memory_size)
#undef BRIMTOCK_ENTRY
};

// The system's loader: the library at a UTF-8 path, an entry point by name, and closing.
#if defined(_WIN32)
void* OpenLibrary(const char* path, std::string& error) {
  HMODULE library = LoadLibraryW(PathFromUtf8(path).c_str());
  if (library == nullptr) error = "LoadLibrary failed: error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
}
void* EntryPoint(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* OpenLibrary(const char* path, std::string& error) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = dlerror();
  return library;
}
void* EntryPoint(void* library, const char* name) { return dlsym(library, name); }
void CloseLibrary(void* library) { dlclose(library); }
#endif

// Opens the core and finds every entry point; false (with the failure added) if not.
bool Open(Core& c) {
  std::string error;
  c.handle = OpenLibrary(BRIMTOCK_LIBRETRO_CORE, error);
  if (c.handle == nullptr) {
    ADD_FAILURE() << error;
    return false;
  }
  bool all = true;
  auto find = [&](auto& entry, const char* name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(EntryPoint(c.handle, name));
    if (entry == nullptr) {
      ADD_FAILURE() << "no " << name;
      all = false;
    }
  };
#define BRIMTOCK_FIND(name) find(c.name, #name);
  BRIMTOCK_FIND(retro_api_version)
  BRIMTOCK_FIND(retro_set_environment)
  BRIMTOCK_FIND(retro_set_video_refresh)
  BRIMTOCK_FIND(retro_set_audio_sample)
  BRIMTOCK_FIND(retro_set_audio_sample_batch)
  BRIMTOCK_FIND(retro_set_input_poll)
  BRIMTOCK_FIND(retro_set_input_state)
  BRIMTOCK_FIND(retro_init)
  BRIMTOCK_FIND(retro_deinit)
  BRIMTOCK_FIND(retro_get_system_info)
  BRIMTOCK_FIND(retro_get_system_av_info)
  BRIMTOCK_FIND(retro_set_controller_port_device)
  BRIMTOCK_FIND(retro_reset)
  BRIMTOCK_FIND(retro_run)
  BRIMTOCK_FIND(retro_serialize_size)
  BRIMTOCK_FIND(retro_serialize)
  BRIMTOCK_FIND(retro_unserialize)
  BRIMTOCK_FIND(retro_cheat_reset)
  BRIMTOCK_FIND(retro_cheat_set)
  BRIMTOCK_FIND(retro_load_game)
  BRIMTOCK_FIND(retro_load_game_special)
  BRIMTOCK_FIND(retro_unload_game)
  BRIMTOCK_FIND(retro_get_region)
  BRIMTOCK_FIND(retro_get_memory_data)
  BRIMTOCK_FIND(retro_get_memory_size)
#undef BRIMTOCK_FIND
  return all;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kDemo = BRIMTOCK_DEMO_DIR;

// A zip archive of the board's demo images, at the archive's root.
void WriteZip(const fs::path& path, const BoardDescription& board) {
  int error = 0;
  zip_t* archive = zip_open(Utf8Of(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  std::vector<std::vector<uint8_t>> kept;
  kept.reserve(board.roms.size());
  for (const RomImage& image : board.roms) {
    kept.push_back(ReadFile(kDemo / image.name));
    zip_source_t* source = zip_source_buffer(archive, kept.back().data(), kept.back().size(), 0);
    ASSERT_GE(zip_file_add(archive, std::string(image.name).c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// The same game run here through the frame-level interface, seeded as the core seeds it.
struct Reference {
  Machine m;
  explicit Reference(Board game) {
    MemoryRomSource files;
    for (const RomImage& image : DescriptionOf(game).roms) {
      files.Add(image.name, ReadFile(kDemo / image.name));
    }
    const RomSet roms = LoadGame(game, files);
    EXPECT_TRUE(roms.ok());
    for (const std::vector<uint8_t>& image : roms.images) seed = Crc32(seed, image);
    StartBoard(m, game, roms, seed);
    Reset();
  }
  // The board's reset: a run begun again, with what the game left in its memory.
  void Reset() {
    MemoryRomSource noSaves;
    BeginRun(m, noSaves, seed);
  }
  uint32_t seed = 0;
  Frame Next(uint16_t buttons) {
    const std::array<std::pair<int, Control>, 8> pad = {{
        {RETRO_DEVICE_ID_JOYPAD_LEFT, Control::Left},
        {RETRO_DEVICE_ID_JOYPAD_UP, Control::Up},
        {RETRO_DEVICE_ID_JOYPAD_RIGHT, Control::Right},
        {RETRO_DEVICE_ID_JOYPAD_DOWN, Control::Down},
        {RETRO_DEVICE_ID_JOYPAD_B, Control::Ctrl},
        {RETRO_DEVICE_ID_JOYPAD_A, Control::Ctrl},
        {RETRO_DEVICE_ID_JOYPAD_START, Control::One},
        {RETRO_DEVICE_ID_JOYPAD_SELECT, Control::Three},
    }};
    std::array<bool, kControlCount> down{};
    for (const auto& [id, control] : pad) {
      if ((buttons >> id) & 1) down[static_cast<int>(control)] = true;
    }
    for (int i = 0; i < kControlCount; ++i) {
      const bool held = (m.KeysHeld & kControlLatches[i].heldBit) != 0;
      if (held != down[i]) SetControl(m, kControlLatches[i].control, down[i]);
    }
    RunFrame(m);
    Frame f(kWidth * kHeight, 0);
    for (int y = 0; y < Picture::kSize; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgb c = ScreenPalette[m.Screen(x, y) & 3];
        f[y * kWidth + x] = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
      }
    }
    m.Screen.Taken();
    return f;
  }
};

constexpr uint16_t Button(unsigned id) { return static_cast<uint16_t>(1u << id); }

// The pad through a short game: Start, then right, down, Ctrl with B and A, left, up.
uint16_t Script(int frame) {
  if (frame >= 20 && frame < 24) return Button(RETRO_DEVICE_ID_JOYPAD_START);
  if (frame >= 60 && frame < 90) return Button(RETRO_DEVICE_ID_JOYPAD_RIGHT);
  if (frame >= 90 && frame < 100)
    return Button(RETRO_DEVICE_ID_JOYPAD_DOWN) | Button(RETRO_DEVICE_ID_JOYPAD_B);
  if (frame >= 100 && frame < 110) return Button(RETRO_DEVICE_ID_JOYPAD_A);
  if (frame >= 110 && frame < 140) return Button(RETRO_DEVICE_ID_JOYPAD_LEFT);
  if (frame >= 140 && frame < 150) return Button(RETRO_DEVICE_ID_JOYPAD_UP);
  if (frame >= 150 && frame < 154) return Button(RETRO_DEVICE_ID_JOYPAD_SELECT);
  return 0;
}
constexpr int kScriptFrames = 180;

class LibretroCore : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = Recorded{};
    ASSERT_TRUE(Open(core));
    core.retro_set_environment(Environment);
    core.retro_set_video_refresh(Video);
    core.retro_set_audio_sample(AudioSample);
    core.retro_set_audio_sample_batch(AudioBatch);
    core.retro_set_input_poll(InputPoll);
    core.retro_set_input_state(InputState);
    core.retro_init();
    core.retro_set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
  }
  void TearDown() override {
    if (core.handle == nullptr) return;
    core.retro_deinit();
    CloseLibrary(core.handle);
  }
  // The path as a frontend hands it over: UTF-8 text.
  bool Load(const fs::path& path) {
    const std::string text = Utf8Of(path);
    retro_game_info info{text.c_str(), nullptr, 0, nullptr};
    return core.retro_load_game(&info);
  }
  Frame Run(uint16_t buttons) { return RunPads({buttons, 0, 0}); }
  // A frame with the buttons held on ports 0, 1 and 2.
  Frame RunPads(const std::array<uint16_t, 3>& buttons) {
    rec.buttons = buttons;
    core.retro_run();
    return rec.frame;
  }

  Core core;
  testing::TempDir dir;
};

TEST_F(LibretroCore, DescribesItselfAsAFrontendReadsIt) {
  EXPECT_EQ(core.retro_api_version(), static_cast<unsigned>(RETRO_API_VERSION));
  EXPECT_EQ(rec.pixelFormat, static_cast<unsigned>(RETRO_PIXEL_FORMAT_XRGB8888));
  EXPECT_FALSE(rec.supportNoGame);
  const std::vector<std::string> descriptors = {
      "0 6 Left", "0 4 Up", "0 7 Right", "0 5 Down", "0 0 Ctrl", "0 8 Ctrl", "0 3 1", "0 2 3",
      "1 6 Left", "1 4 Up", "1 7 Right", "1 5 Down", "1 0 Ctrl", "1 8 Ctrl", "1 3 1", "1 2 3"};
  EXPECT_EQ(rec.descriptors, descriptors);
  EXPECT_EQ(rec.portTypes, (std::vector<std::string>{"0: RetroPad 1", "1: RetroPad 1"}));

  retro_system_info info{};
  core.retro_get_system_info(&info);
  EXPECT_STREQ(info.library_name, "Brimtock");
  EXPECT_STREQ(info.library_version, "0.2");
  EXPECT_STREQ(info.valid_extensions, "zip|211|212|307|308|309|310|106|107|104|103|102|101");
  EXPECT_TRUE(info.need_fullpath);
  EXPECT_TRUE(info.block_extract);

  retro_system_av_info av{};
  core.retro_get_system_av_info(&av);
  EXPECT_EQ(av.geometry.base_width, 243u);
  EXPECT_EQ(av.geometry.base_height, 261u);
  EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 243.0f / 261.0f);
  EXPECT_DOUBLE_EQ(av.timing.fps, 60.0);
  EXPECT_GT(av.timing.sample_rate, 0.0);
  EXPECT_EQ(core.retro_get_region(), static_cast<unsigned>(RETRO_REGION_NTSC));
  EXPECT_FALSE(core.retro_load_game_special(0, nullptr, 0));
  // Nothing to run, save or show before a game is loaded.
  core.retro_run();
  EXPECT_EQ(rec.frames, 0);
  EXPECT_EQ(core.retro_serialize_size(), 0u);
  EXPECT_EQ(core.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM), nullptr);
}

// Each demo, from its zip archive and from one loose ROM file, draws frame for frame what
// the frame-level interface draws, with the pad's buttons as the controls.
struct Content {
  const char* label;
  Board game;
  bool zipped;
  const char* looseFile;  // the file named as the content, when not zipped
};
const Content kContents[] = {
    {"DravellaZip", Board::Dravella, true, nullptr},
    {"QuenmoorZip", Board::Quenmoor, true, nullptr},
    {"DravellaLoose", Board::Dravella, false, "136001.310"},
    {"QuenmoorLoose", Board::Quenmoor, false, "136013.106"},
};

class LibretroContent : public LibretroCore, public ::testing::WithParamInterface<Content> {
 protected:
  fs::path ContentPath() {
    const Content& c = GetParam();
    if (!c.zipped) return kDemo / c.looseFile;
    const BoardDescription& board = DescriptionOf(c.game);
    fs::path zip = dir.path() / (std::string(board.name) + ".zip");
    WriteZip(zip, board);
    return zip;
  }
};

TEST_P(LibretroContent, DrawsTheFramesOfTheFrameInterface) {
  ASSERT_TRUE(Load(ContentPath())) << (rec.messages.empty() ? "" : rec.messages.back());
  Reference ref(GetParam().game);
  ASSERT_EQ(core.retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 65536u);
  const auto* ram =
      static_cast<const uint8_t*>(core.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
  ASSERT_NE(ram, nullptr);
  bool changedByInput = false;
  Frame before;
  for (int i = 0; i < kScriptFrames; ++i) {
    const Frame frame = Run(Script(i));
    ASSERT_EQ(frame, ref.Next(Script(i))) << "frame " << i;
    ASSERT_EQ(std::memcmp(ram, ref.m.Memory.data(), 65536), 0) << "frame " << i;
    if (i >= 60 && i < 90 && frame != before) changedByInput = true;
    before = frame;
  }
  EXPECT_EQ(rec.frames, kScriptFrames);
  EXPECT_EQ(rec.polls, kScriptFrames);
  EXPECT_EQ(rec.audioFrames, 735u * kScriptFrames);
  EXPECT_TRUE(rec.audioSilent);
  EXPECT_TRUE(changedByInput);
  // The window's area below the picture stays black.
  for (int i = 257 * kWidth; i < kHeight * kWidth; ++i) ASSERT_EQ(rec.frame[i], 0u);
  // Something is drawn: not every pixel is the background.
  EXPECT_NE(std::count(rec.frame.begin(), rec.frame.end(), 0u), kWidth * kHeight);
}

TEST_P(LibretroContent, InputChangesThePicture) {
  ASSERT_TRUE(Load(ContentPath()));
  Reference idle(GetParam().game);
  bool differs = false;
  for (int i = 0; i < kScriptFrames; ++i) differs = (Run(Script(i)) != idle.Next(0)) || differs;
  EXPECT_TRUE(differs);
}

TEST_P(LibretroContent, AStateLoadedAgainGoesOnFrameForFrame) {
  ASSERT_TRUE(Load(ContentPath()));
  for (int i = 0; i < 70; ++i) Run(Script(i));
  const size_t size = core.retro_serialize_size();
  ASSERT_EQ(size, kStateFileSize);
  std::vector<uint8_t> state(size);
  ASSERT_TRUE(core.retro_serialize(state.data(), state.size()));
  std::vector<Frame> after;
  for (int i = 70; i < kScriptFrames; ++i) after.push_back(Run(Script(i)));

  // Damaged, cut short or another size: refused, and the game goes on untouched.
  std::vector<uint8_t> now(size);
  ASSERT_TRUE(core.retro_serialize(now.data(), now.size()));
  std::vector<uint8_t> damaged = state;
  damaged[state_file::kPayload + 1000] ^= 0x40;
  EXPECT_FALSE(core.retro_unserialize(damaged.data(), damaged.size()));
  EXPECT_FALSE(core.retro_unserialize(state.data(), state.size() - 1));
  std::vector<uint8_t> untouched(size);
  ASSERT_TRUE(core.retro_serialize(untouched.data(), untouched.size()));
  EXPECT_EQ(untouched, now);

  ASSERT_TRUE(core.retro_unserialize(state.data(), state.size()));
  for (int i = 70; i < kScriptFrames; ++i) {
    ASSERT_EQ(Run(Script(i)), after[i - 70]) << "frame " << i;
  }
}

TEST_P(LibretroContent, ResetAndLoadingAgainStartOver) {
  ASSERT_TRUE(Load(ContentPath()));
  Reference ref(GetParam().game);
  std::vector<Frame> first;
  for (int i = 0; i < 100; ++i) {
    first.push_back(Run(Script(i)));
    ref.Next(Script(i));
  }
  // The board's reset, as the frame-level interface does it.
  core.retro_reset();
  ref.Reset();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Run(Script(i)), ref.Next(Script(i))) << "after reset, frame " << i;
  }
  core.retro_unload_game();
  const int shown = rec.frames;
  core.retro_run();
  EXPECT_EQ(rec.frames, shown);  // no game, no frame
  EXPECT_EQ(core.retro_serialize_size(), 0u);
  // A game loaded again starts from a cleared memory: the first run's frames again.
  ASSERT_TRUE(Load(ContentPath()));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Run(Script(i)), first[i]) << "loaded again, frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Demos, LibretroContent, ::testing::ValuesIn(kContents),
                         [](const auto& info) { return std::string(info.param.label); });

// The two players share the controls: a press on the second pad plays exactly as the same
// press on the first, and a control is down while either pad holds it, whichever lets go
// first. A pad port with no RetroPad plugged in, and any port beyond the two, is not read.
TEST_F(LibretroCore, BothPadsDriveTheSameControls) {
  constexpr uint16_t kDirections =
      Button(RETRO_DEVICE_ID_JOYPAD_LEFT) | Button(RETRO_DEVICE_ID_JOYPAD_UP) |
      Button(RETRO_DEVICE_ID_JOYPAD_RIGHT) | Button(RETRO_DEVICE_ID_JOYPAD_DOWN);
  const auto later = [](int frame) { return frame >= 5 ? Script(frame - 5) : uint16_t{0}; };
  struct Case {
    const char* what;
    unsigned port1Device;
    std::function<std::array<uint16_t, 3>(int frame)> pads;
    std::function<uint16_t(int frame)> plays;  // the buttons of one pad that play the same
  } cases[] = {
      {"the second pad alone", RETRO_DEVICE_JOYPAD,
       [](int i) {
         return std::array<uint16_t, 3>{0, Script(i), 0};
       },
       Script},
      {"both pads pressing the same", RETRO_DEVICE_JOYPAD,
       [](int i) {
         return std::array<uint16_t, 3>{Script(i), Script(i), 0};
       },
       Script},
      {"directions on one, buttons on the other", RETRO_DEVICE_JOYPAD,
       [&](int i) {
         return std::array<uint16_t, 3>{static_cast<uint16_t>(Script(i) & kDirections),
                                        static_cast<uint16_t>(Script(i) & ~kDirections), 0};
       },
       Script},
      {"the second pad holding on after the first lets go", RETRO_DEVICE_JOYPAD,
       [&](int i) {
         return std::array<uint16_t, 3>{Script(i), later(i), 0};
       },
       [&](int i) { return static_cast<uint16_t>(Script(i) | later(i)); }},
      {"the first pad holding on after the second lets go", RETRO_DEVICE_JOYPAD,
       [&](int i) {
         return std::array<uint16_t, 3>{later(i), Script(i), 0};
       },
       [&](int i) { return static_cast<uint16_t>(Script(i) | later(i)); }},
      {"a RetroPad of a kind on the second port", RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0),
       [](int i) {
         return std::array<uint16_t, 3>{0, Script(i), 0};
       },
       Script},
      {"nothing plugged into the second port", RETRO_DEVICE_NONE,
       [](int i) {
         return std::array<uint16_t, 3>{0, Script(i), 0};
       },
       [](int) { return uint16_t{0}; }},
      {"a keyboard on the second port", RETRO_DEVICE_KEYBOARD,
       [](int i) {
         return std::array<uint16_t, 3>{Script(i), Script(i), 0};
       },
       Script},
      {"a third port", RETRO_DEVICE_JOYPAD,
       [](int i) {
         return std::array<uint16_t, 3>{0, 0, Script(i)};
       },
       [](int) { return uint16_t{0}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Load(kDemo / "136001.307"));
    core.retro_set_controller_port_device(1, c.port1Device);
    core.retro_set_controller_port_device(2, RETRO_DEVICE_JOYPAD);
    Reference ref(Board::Dravella);
    for (int i = 0; i < kScriptFrames + 5; ++i) {
      ASSERT_EQ(RunPads(c.pads(i)), ref.Next(c.plays(i))) << "frame " << i;
    }
  }
  // Plugged in again, the second pad plays.
  ASSERT_TRUE(Load(kDemo / "136001.307"));
  core.retro_set_controller_port_device(1, RETRO_DEVICE_NONE);
  core.retro_set_controller_port_device(1, RETRO_DEVICE_JOYPAD);
  Reference ref(Board::Dravella);
  for (int i = 0; i < kScriptFrames; ++i) {
    ASSERT_EQ(RunPads({0, Script(i), 0}), ref.Next(Script(i))) << "plugged in again, frame " << i;
  }
}

// A set with files missing is refused with a message naming them; a state of the other
// board is refused too.
TEST_F(LibretroCore, AnIncompleteSetFailsWithTheMissingFilesNamed) {
  for (const RomImage& image : kQuenmoor.roms) {
    if (image.name == "136013.102" || image.name == "136013.107") continue;
    dir.Write(image.name, ReadFile(kDemo / image.name));
  }
  EXPECT_FALSE(Load(dir.path() / "136013.104"));
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_NE(rec.messages[0].find("136013.102"), std::string::npos) << rec.messages[0];
  EXPECT_NE(rec.messages[0].find("136013.107"), std::string::npos) << rec.messages[0];
  EXPECT_EQ(rec.messages[0].find("136013.104"), std::string::npos) << rec.messages[0];
  core.retro_run();
  EXPECT_EQ(rec.frames, 0);

  const fs::path zip = dir.path() / "quenmoor.zip";
  {
    int error = 0;
    zip_t* archive = zip_open(Utf8Of(zip).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    const std::vector<uint8_t> bytes = ReadFile(kDemo / "136013.101");
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(archive, "136013.101", source, 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
  }
  EXPECT_FALSE(Load(zip));
  ASSERT_EQ(rec.messages.size(), 2u);
  EXPECT_NE(rec.messages[1].find("136013.106"), std::string::npos) << rec.messages[1];
  EXPECT_EQ(rec.messages[1].find("136013.101"), std::string::npos) << rec.messages[1];

  EXPECT_FALSE(Load(dir.path() / "nothing.zip"));
  EXPECT_EQ(rec.messages.size(), 3u);
}

// Content the core cannot use is refused with one message that names the file and says
// why in a player's words, never in libzip's.
TEST_F(LibretroCore, RefusedContentIsNamedWithTheReason) {
  // The Dravella demo set as zip entries, the first of them replaced by `first`.
  const auto set = [](std::vector<uint8_t> first) {
    std::vector<testing::ZipEntry> entries;
    for (const RomImage& image : kDravella.roms) {
      entries.push_back({std::string(image.name), ReadFile(kDemo / image.name)});
    }
    entries[0].bytes = std::move(first);
    return entries;
  };
  // The archive's bytes with the central directory's size of its first entry changed.
  const auto sized = [&](uint32_t size) {
    std::vector<uint8_t> zip = testing::ZipBytes(set(ReadFile(kDemo / "136001.211")), true);
    // The end record (the last 22 bytes, with no comment) holds the directory's offset.
    const std::size_t end = zip.size() - 22;
    const std::size_t at = zip[end + 16] | zip[end + 17] << 8 | zip[end + 18] << 16;
    for (int i = 0; i < 4; ++i) zip[at + 24 + i] = static_cast<uint8_t>(size >> (8 * i));
    return zip;
  };
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path& folder)> make;
    std::string says;
  } cases[] = {
      {"a folder named like an archive",
       [](const fs::path& folder) {
         fs::create_directory(folder / "dravella.zip");
         return folder / "dravella.zip";
       },
       "Brimtock cannot use dravella.zip: it is a directory"},
      {"an entry of size 0xFFFFFFFF",
       [&](const fs::path& folder) {
         const std::vector<uint8_t> zip = sized(0xFFFFFFFF);
         std::ofstream(folder / "dravella.zip", std::ios::binary)
             .write(reinterpret_cast<const char*>(zip.data()),
                    static_cast<std::streamsize>(zip.size()));
         return folder / "dravella.zip";
       },
       "Brimtock cannot use dravella.zip: it is damaged: its table of contents is incomplete"},
      {"two files of the same name",
       [&](const fs::path& folder) {
         // libzip writes no two names alike: the second is made so afterwards.
         std::vector<testing::ZipEntry> entries = set(ReadFile(kDemo / "136001.211"));
         entries.push_back({"136001.21x", entries[0].bytes});
         std::vector<uint8_t> zip = testing::ZipBytes(entries, true);
         for (std::size_t at = 0; at + 10 <= zip.size(); ++at) {
           if (std::memcmp(&zip[at], "136001.21x", 10) == 0) zip[at + 9] = '1';
         }
         std::ofstream(folder / "dravella.zip", std::ios::binary)
             .write(reinterpret_cast<const char*>(zip.data()),
                    static_cast<std::streamsize>(zip.size()));
         return folder / "dravella.zip";
       },
       "Brimtock cannot use dravella.zip: it holds two files of the same name"},
      {"a 2 KiB image of 5000 bytes",
       [&](const fs::path& folder) {
         return testing::WriteZip(folder / "dravella.zip", set(std::vector<uint8_t>(5000, 1)));
       },
       "Brimtock: the Dravella set in dravella.zip cannot be used: 136001.211: it is 5000 bytes, "
       "more than the 2048 bytes its image holds"},
      {"an empty image and one missing",
       [&](const fs::path& folder) {
         std::vector<testing::ZipEntry> entries = set({});
         entries.pop_back();
         return testing::WriteZip(folder / "dravella.zip", entries);
       },
       "Brimtock: the Dravella set in dravella.zip cannot be used: missing: 136001.310; "
       "136001.211 is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec.messages.clear();
    testing::TempDir folder;
    EXPECT_FALSE(Load(c.make(folder.path())));
    EXPECT_EQ(rec.messages, std::vector<std::string>{c.says});
  }
}

TEST_F(LibretroCore, RefusesAStateOfTheOtherBoard) {
  ASSERT_TRUE(Load(kDemo / "136001.307"));
  for (int i = 0; i < 5; ++i) Run(0);
  std::vector<uint8_t> dravella(core.retro_serialize_size());
  ASSERT_TRUE(core.retro_serialize(dravella.data(), dravella.size()));
  ASSERT_TRUE(Load(kDemo / "136013.101"));
  const Frame next = [&] {
    std::vector<uint8_t> s(core.retro_serialize_size());
    EXPECT_TRUE(core.retro_serialize(s.data(), s.size()));
    EXPECT_FALSE(core.retro_unserialize(dravella.data(), dravella.size()));
    Frame f = Run(0);
    EXPECT_TRUE(core.retro_unserialize(s.data(), s.size()));
    return f;
  }();
  EXPECT_EQ(Run(0), next);
}

#if BRIMTOCK_HAVE_PNG
// The picture of a PNG file as XRGB8888; empty when it cannot be read.
Frame ReadPng(const fs::path& path, unsigned& width, unsigned& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_BGRA;
  width = image.width;
  height = image.height;
  Frame f(std::size_t{width} * height);
  if (!png_image_finish_read(&image, nullptr, f.data(), 0, nullptr)) return {};
  for (uint32_t& p : f) p &= 0x00FFFFFFu;
  return f;
}
#endif

// A frontend hands over the content's path as UTF-8: a set in a folder whose name is not
// ASCII loads, loose or as an archive, and plays as the frame-level interface does.
TEST_F(LibretroCore, LoadsASetFromAFolderNamedOutsideAscii) {
  const fs::path folder = dir.path() / PathFromUtf8("Spiele \xC3\xBC \xC3\xA9");
  fs::create_directories(folder);
  for (const RomImage& image : kDravella.roms) {
    fs::copy_file(kDemo / image.name, folder / std::string(image.name));
  }
  WriteZip(folder / "quenmoor.zip", kQuenmoor);
  const std::pair<fs::path, Board> cases[] = {{folder / "136001.307", Board::Dravella},
                                              {folder / "quenmoor.zip", Board::Quenmoor}};
  for (const auto& [content, game] : cases) {
    SCOPED_TRACE(Utf8Of(content));
    ASSERT_TRUE(Load(content)) << (rec.messages.empty() ? "" : rec.messages.back());
    Reference ref(game);
    for (int i = 0; i < 60; ++i) ASSERT_EQ(Run(Script(i)), ref.Next(Script(i))) << "frame " << i;
    core.retro_unload_game();
  }
}

// Every build of the core (GCC, Clang, the Windows DLL) plays the same content into the
// same pictures and states: the CRC-32s of frames 120 and 20,000 of each demo under a
// repeating pad script, and of the state after them, go to BRIMTOCK_CORE_DIGESTS; a build
// given another's file (the DLL's run is given the Linux core's) must match it line for
// line.
TEST_F(LibretroCore, PlaysAsEveryOtherBuildOfTheCore) {
  std::vector<std::string> digests;
  auto line = [&](const std::string& what, std::span<const uint8_t> bytes) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", Crc32(0, bytes));
    digests.push_back(what + " " + hex);
  };
  std::chrono::steady_clock::duration running{};
  for (const BoardDescription* board : {&kDravella, &kQuenmoor}) {
    const fs::path zip = dir.path() / (std::string(board->name) + ".zip");
    WriteZip(zip, *board);
    ASSERT_TRUE(Load(zip)) << (rec.messages.empty() ? "" : rec.messages.back());
    for (int i = 1; i <= 20000; ++i) {
      const Frame frame = Run(Script(i % 600));
      if (i == 120 || i == 20000) {
        line(std::string(board->name) + " frame " + std::to_string(i),
             {reinterpret_cast<const uint8_t*>(frame.data()), frame.size() * sizeof(uint32_t)});
      }
    }
    std::vector<uint8_t> state(core.retro_serialize_size());
    ASSERT_TRUE(core.retro_serialize(state.data(), state.size()));
    // Without the file's own checksum: with it, every state's CRC would be the same.
    line(std::string(board->name) + " state", std::span(state).first(state.size() - 4));
#if !BRIMTOCK_SANITIZED
    // The core's own time for a frame, handed to a frontend that does not copy it.
    core.retro_set_video_refresh([](const void*, unsigned, unsigned, size_t) {});
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 5000; ++i) core.retro_run();
    running += std::chrono::steady_clock::now() - started;
    core.retro_set_video_refresh(Video);
#endif
    core.retro_unload_game();
  }
  if (running.count() > 0) {
    std::cout << "retro_run, 5000 frames of each demo: "
              << std::chrono::duration<double, std::micro>(running).count() / 10000
              << " us a frame\n";
  }

  // Written beside the file under a name of this run's own, then renamed over it, so that a
  // build reading it meanwhile sees the old digests or the new ones, never a part.
  const fs::path own = fs::path(BRIMTOCK_CORE_DIGESTS);
  std::string suffix(1, '.');  // appended: GCC 12 warns wrongly of overlap in "." + string
  suffix += dir.path().filename().string();
  const fs::path part = fs::path(own).concat(suffix);
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    for (const std::string& d : digests) out << d << "\n";
    ASSERT_TRUE(out.flush()) << "cannot write " << part;
  }
  fs::rename(part, own);
#ifdef BRIMTOCK_CORE_DIGESTS_EXPECTED
  std::ifstream expected(BRIMTOCK_CORE_DIGESTS_EXPECTED);
  ASSERT_TRUE(expected) << BRIMTOCK_CORE_DIGESTS_EXPECTED
                        << " is missing: the Linux build's libretro test writes it";
  std::vector<std::string> theirs;
  for (std::string l; std::getline(expected, l);) theirs.push_back(l);
  EXPECT_EQ(digests, theirs) << "against " << BRIMTOCK_CORE_DIGESTS_EXPECTED;
#endif
}

bool OnPath(const char* program) {
  return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

// Debian's RetroArch, run on the core under a private X server and D-Bus session with a
// private configuration: frames frames of content, then a screenshot of the core's own
// frame. Everything it writes (its configuration, the core information cache beside the
// information files, states, screenshots) goes into the test's temporary folder. Skips
// the test when RetroArch cannot start here.
class RetroArch : public LibretroCore {
 protected:
  void SetUp() override {
    LibretroCore::SetUp();
#if BRIMTOCK_SANITIZED
    GTEST_SKIP() << "a sanitized core cannot be loaded into RetroArch, which is not";
#endif
#if defined(_WIN32)
    GTEST_SKIP() << "Debian's RetroArch loads the Linux core, not this DLL";
#endif
#if !BRIMTOCK_HAVE_PNG
    GTEST_SKIP() << "built without libpng: the screenshot cannot be read";
#endif
    for (const char* program : {"retroarch", "xvfb-run", "Xvfb", "dbus-run-session"}) {
      if (!OnPath(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps)";
    }
    zip = dir.path() / "quenmoor.zip";
    WriteZip(zip, kQuenmoor);
    fs::create_directories(dir.path() / "states");
    fs::create_directories(dir.path() / "shots");
    // RetroArch writes its cache of the information files into their folder, so it is
    // given a copy of the core's, as an installed RetroArch holds it in its own folder.
    fs::create_directories(infoDir());
    fs::copy_file(BRIMTOCK_LIBRETRO_INFO, infoDir() / fs::path(BRIMTOCK_LIBRETRO_INFO).filename());
  }

  fs::path infoDir() const { return dir.path() / "info"; }

  // The screenshot after frames frames, as XRGB8888; empty (with the failure added) if
  // there is none. The state is saved when RetroArch ends and loaded when it starts.
  Frame Shot(int frames, bool saveAtEnd, bool loadAtStart) {
    const fs::path config = dir.path() / "retroarch.cfg";
    {
      std::ofstream out(config);
      auto key = [&](const char* name, const std::string& value) {
        out << name << " = \"" << value << "\"\n";
      };
      key("gamemode_enable", "false");
      key("audio_driver", "null");
      key("audio_enable", "false");
      key("video_gpu_screenshot", "false");
      key("video_font_enable", "false");
      key("config_save_on_exit", "false");
      key("savestate_directory", (dir.path() / "states").string());
      key("screenshot_directory", (dir.path() / "shots").string());
      // RetroArch takes save states only from a core it finds with its information file.
      if (appendConfig.empty()) {
        key("libretro_directory", fs::path(BRIMTOCK_LIBRETRO_CORE).parent_path().string());
        key("libretro_info_path", infoDir().string());
      }
      key("savestate_auto_save", saveAtEnd ? "true" : "false");
      key("savestate_auto_load", loadAtStart ? "true" : "false");
    }
    const fs::path shot = dir.path() / "shot.png";
    fs::remove(shot);
    const fs::path log = dir.path() / "retroarch.log";
    const std::string command =
        "HOME='" + dir.path().string() + "' XDG_RUNTIME_DIR='" + dir.path().string() +
        "' timeout 120 xvfb-run -a -s '-screen 0 640x480x24' dbus-run-session -- retroarch "
        "--config='" +
        config.string() + "' " +
        (appendConfig.empty() ? std::string() : "--appendconfig='" + appendConfig + "' ") + "-L '" +
        BRIMTOCK_LIBRETRO_CORE + "' '" + zip.string() + "' --max-frames=" + std::to_string(frames) +
        " --max-frames-ss --max-frames-ss-path='" + shot.string() + "' > '" + log.string() +
        "' 2>&1";
    const int status = std::system(command.c_str());
    unsigned width = 0, height = 0;
    Frame picture;
#if BRIMTOCK_HAVE_PNG
    if (fs::exists(shot)) picture = ReadPng(shot, width, height);
#endif
    if (status != 0 || picture.empty()) {
      std::ifstream in(log);
      ADD_FAILURE() << "retroarch ended with status " << status << " and no screenshot:\n"
                    << std::string{std::istreambuf_iterator<char>(in), {}};
      return {};
    }
    EXPECT_EQ(width, static_cast<unsigned>(kWidth));
    EXPECT_EQ(height, static_cast<unsigned>(kHeight));
    return picture;
  }

  // This frontend's frames of the same content with no input, from frame 1.
  std::vector<Frame> Frames(int count) {
    EXPECT_TRUE(Load(zip));
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(Run(0));
    return frames;
  }

  fs::path zip;
  std::string appendConfig;  // a configuration appended to the private one, if any
};

TEST_F(RetroArch, ShowsTheFrameThisFrontendDraws) {
  const Frame picture = Shot(120, false, false);
  ASSERT_FALSE(picture.empty());
  // Its cache lands in the folder it was given, none beside the sources' information file.
  EXPECT_TRUE(fs::exists(infoDir() / "core_info.cache"));
  EXPECT_FALSE(fs::exists(fs::path(BRIMTOCK_LIBRETRO_INFO).parent_path() / "core_info.cache"));
  const std::vector<Frame> frames = Frames(120);
  EXPECT_EQ(picture, frames[119]);
  EXPECT_NE(picture, frames[59]);
}

// A state RetroArch saves as it ends at frame 60 and loads as it starts again: RetroArch
// puts it in after its first frame, so 60 frames later the picture is frame 60 + 59.
TEST_F(RetroArch, AStateSavedAndLoadedThroughItGoesOn) {
  const Frame first = Shot(60, true, false);
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(fs::exists(dir.path() / "states" / "quenmoor.state.auto"));
  const Frame second = Shot(60, false, true);
  ASSERT_FALSE(second.empty());
  const std::vector<Frame> frames = Frames(120);
  EXPECT_EQ(first, frames[59]);
  EXPECT_EQ(second, frames[118]);
}

// The build folder's core as the README runs it, RetroArch's core and information folders
// taken from the configuration the build writes beside the core: it finds the information
// file, so it saves the state.
TEST_F(RetroArch, RunsTheBuildFoldersCoreWithTheConfigurationBesideIt) {
  appendConfig =
      (fs::path(BRIMTOCK_LIBRETRO_CORE).parent_path() / "brimtock-retroarch.cfg").string();
  ASSERT_TRUE(fs::exists(appendConfig));
  ASSERT_FALSE(Shot(60, true, false).empty());
  EXPECT_TRUE(fs::exists(dir.path() / "states" / "quenmoor.state.auto"));
}

}  // namespace
}  // namespace brimtock
