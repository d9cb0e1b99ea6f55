// The libretro API over the frame-level interface. The frontend owns the loop: each
// retro_run is one frame of the board, its picture converted to XRGB8888 and handed to
// the video callback, with a frame's worth of silence for the audio callback (the boards
// make no sound). The random byte's seed is fixed per loaded game, so that a run is the
// same every time, as rewind, run-ahead and netplay need.

#include <libretro.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board.h"
#include "boards/controls.h"
#include "boards/roms.h"
#include "machine.h"
#include "services/crc32.h"
#include "services/folder_source.h"
#include "services/frame.h"
#include "services/native_file_system.h"
#include "services/state.h"
#include "services/zip_source.h"
#include "video/video.h"

// Only the libretro API leaves the library: exported from a Windows DLL, visible from a
// shared object (the rest is hidden there).
#if defined(_WIN32)
#define BRIMTOCK_API extern "C" __declspec(dllexport)
#else
#define BRIMTOCK_API extern "C" __attribute__((visibility("default")))
#endif

namespace brimtock {
namespace {

namespace fs = std::filesystem;

// The window's picture (the last rows of the area stay black).
constexpr int kWidth = kShownWidth;
constexpr int kHeight = kShownHeight;
constexpr double kFramesPerSecond = 60.0;
constexpr double kSampleRate = 44100.0;
constexpr std::size_t kAudioFramesPerVideoFrame = 735;  // 44100 / 60

// The boards' two players share one set of controls and take turns, so the core has two
// pads that drive the same controls: a control is down while either pad holds it. The
// second pad is where a netplay client's input arrives.
constexpr unsigned kPadPorts = 2;

// No save file: a run depends on the ROM images and the seed alone.
class NoFiles : public RomSource {
 public:
  RomFileRead Read(std::string_view, std::size_t) override { return {}; }
};

// What the frontend hands over, often before retro_init.
struct Callbacks {
  retro_environment_t environment = nullptr;
  retro_video_refresh_t videoRefresh = nullptr;
  retro_audio_sample_t audioSample = nullptr;
  retro_audio_sample_batch_t audioBatch = nullptr;
  retro_input_poll_t inputPoll = nullptr;
  retro_input_state_t inputState = nullptr;
};

// Everything between retro_init and retro_deinit.
struct Core {
  explicit Core(const Callbacks& callbacks) : cb(callbacks) {}
  const Callbacks& cb;
  NativeFileSystem files;
  // Made anew for each game loaded, so that nothing of the game before is left over.
  std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  bool loaded = false;
  Board game = Board::Dravella;
  uint64_t seed = 0;
  std::array<uint32_t, kWidth * kHeight> frame{};
  std::array<int16_t, 2 * kAudioFramesPerVideoFrame> silence{};
  std::string message;  // kept alive while the frontend shows it
  // The kind of device plugged into each pad port: a RetroPad until the frontend says
  // otherwise.
  std::array<unsigned, kPadPorts> padDevice = {RETRO_DEVICE_JOYPAD, RETRO_DEVICE_JOYPAD};
};

// The one instance the C interface allows: the frontend's callbacks, and the core.
struct Instance {
  Callbacks cb;
  std::unique_ptr<Core> core;
};
Instance instance;

constexpr uint32_t XrgbOf(const Rgb& c) {
  return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | uint32_t{c.b};
}
constexpr uint32_t kBlack = XrgbOf(ScreenPalette[0]);

// The palette as arithmetic on the pixel value, which the compiler turns into vector
// code: bit 0 is blue at half strength, bit 1 green at half strength.
constexpr uint32_t Xrgb(uint8_t pixel) {
  return (uint32_t{pixel & 1u} << 7) | (uint32_t{pixel & 2u} << 14);
}
static_assert(
    [] {
      for (uint8_t i = 0; i < ScreenPalette.size(); ++i) {
        if (Xrgb(i) != XrgbOf(ScreenPalette[i])) return false;
      }
      return true;
    }(),
    "Xrgb must give ScreenPalette's colours");

// The changed spans of Screen into the XRGB8888 frame, then the changes taken.
void ConvertScreen(Core& c) {
  Picture& screen = c.machine->Screen;
  if (screen.erased) c.frame.fill(kBlack);
  for (int y = 0; y < Picture::kSize; ++y) {
    const Picture::Span span = screen.changed[y];
    const int left = std::max<int>(span.left, 0);
    const int right = std::min<int>(span.right, kWidth - 1);
    if (left > right) continue;
    const uint8_t* from = screen.Row(y);
    uint32_t* to = &c.frame[static_cast<std::size_t>(y) * kWidth];
    for (int x = left; x <= right; ++x) to[x] = Xrgb(from[x]);
  }
  screen.Taken();
}

void Say(Core& c, std::string text) {
  c.message = std::move(text);
  if (c.cb.environment == nullptr) return;
  retro_message msg{c.message.c_str(), 360};
  c.cb.environment(RETRO_ENVIRONMENT_SET_MESSAGE, &msg);
}

// The files missing, "missing: A, B", then each file that is there but cannot be
// used with its reason, "A is empty", "B: it is a directory".
std::string ProblemList(const RomSet& roms) {
  std::string missing, others;
  for (const RomProblem& p : roms.problems) {
    if (p.status == RomFileRead::Status::Missing) {
      missing += (missing.empty() ? "missing: " : ", ") + p.name;
      continue;
    }
    if (!others.empty()) others += "; ";
    others += p.name;
    if (p.status == RomFileRead::Status::Empty || p.reason.empty()) {
      others += " is empty";
    } else {
      others += ": " + p.reason;
    }
  }
  return missing.empty() || others.empty() ? missing + others : missing + "; " + others;
}

// The game whose images include the file's name, without regard to case.
std::optional<Board> GameOwning(std::string_view fileName) {
  const std::string lower = AsciiLower(fileName);
  for (Board g : {Board::Dravella, Board::Quenmoor}) {
    for (const RomImage& image : DescriptionOf(g).roms) {
      if (AsciiLower(image.name) == lower) return g;
    }
  }
  return std::nullopt;
}

uint64_t SeedOf(const RomSet& roms) {
  uint32_t crc = 0;
  for (const std::vector<uint8_t>& image : roms.images) crc = Crc32(crc, image);
  return crc;
}

void StartRun(Core& c) {
  NoFiles saves;
  BeginRun(*c.machine, saves, c.seed);
  c.frame.fill(kBlack);
}

bool LoadContent(Core& c, const char* pathText) {
  if (pathText == nullptr || *pathText == '\0') {
    Say(c, "Brimtock needs a ROM set: a zip archive or one of its ROM files");
    return false;
  }
  const fs::path path = PathFromUtf8(pathText);
  std::optional<Board> named;
  std::string where;
  std::pair<Board, RomSet> found;
  if (AsciiLower(path.extension().string()) == ".zip") {
    const ZipRomSource zip(c.files, path);
    if (!zip.Opened() || !zip.Trouble().empty()) {
      Say(c, "Brimtock cannot use " + path.filename().string() + ": it " +
                 (zip.Trouble().empty() ? std::string("cannot be opened") : zip.Trouble()));
      return false;
    }
    named = BoardOfArchiveName(path.filename().string());
    where = path.filename().string();
    // Opened for each board, so that no entry is taken beyond the size of its image.
    found = FindSet(
        [&](Board g) {
          ZipRomSource source(c.files, path, &DescriptionOf(g));
          return LoadGame(g, source);
        },
        named);
  } else {
    // The loose files by exact name first, then by name in any case: a set copied from
    // another kind of system may have changed case.
    FolderRomSource source(c.files, path.parent_path(), NameMatch::AnyCase);
    named = GameOwning(path.filename().string());
    where = path.parent_path().string();
    found = FindSet([&](Board g) { return LoadGame(g, source); }, named);
  }
  auto& [game, roms] = found;
  if (!roms.ok()) {
    const bool allMissing =
        std::all_of(roms.problems.begin(), roms.problems.end(),
                    [](const auto& p) { return p.status == RomFileRead::Status::Missing; });
    Say(c, "Brimtock: the " + std::string(DisplayName(game)) + " set in " + where +
               (allMissing ? " is incomplete, " : " cannot be used: ") + ProblemList(roms));
    return false;
  }
  c.machine = std::make_unique<Machine>();
  c.game = game;
  c.seed = SeedOf(roms);
  StartBoard(*c.machine, game, roms, c.seed);
  StartRun(c);
  c.loaded = true;
  return true;
}

// The RetroPad's buttons, the control each holds and what the frontend calls it.
struct PadButton {
  unsigned id;
  Control control;
  const char* description;
};
constexpr std::array<PadButton, 8> kPad = {{
    {RETRO_DEVICE_ID_JOYPAD_LEFT, Control::Left, "Left"},
    {RETRO_DEVICE_ID_JOYPAD_UP, Control::Up, "Up"},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, Control::Right, "Right"},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, Control::Down, "Down"},
    {RETRO_DEVICE_ID_JOYPAD_B, Control::Ctrl, "Ctrl"},
    {RETRO_DEVICE_ID_JOYPAD_A, Control::Ctrl, "Ctrl"},
    {RETRO_DEVICE_ID_JOYPAD_START, Control::One, "1"},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, Control::Three, "3"},
}};

// The descriptors of kPad on each port for RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS,
// ended by an empty one.
constexpr std::array<retro_input_descriptor, kPadPorts * kPad.size() + 1> kPadDescriptors = [] {
  std::array<retro_input_descriptor, kPadPorts * kPad.size() + 1> descriptors{};
  for (unsigned port = 0; port < kPadPorts; ++port) {
    for (std::size_t i = 0; i < kPad.size(); ++i) {
      descriptors[port * kPad.size() + i] = {port, RETRO_DEVICE_JOYPAD, 0, kPad[i].id,
                                             kPad[i].description};
    }
  }
  return descriptors;
}();

// Each port takes a RetroPad, for RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, ended by an
// empty entry.
constexpr std::array<retro_controller_description, 1> kPadTypes = {{
    {"RetroPad", RETRO_DEVICE_JOYPAD},
}};
constexpr std::array<retro_controller_info, kPadPorts + 1> kPadPortTypes = {{
    {kPadTypes.data(), kPadTypes.size()},
    {kPadTypes.data(), kPadTypes.size()},
    {nullptr, 0},
}};

// The controls that the pads plugged in hold; only those that changed are set.
void ReadPad(Core& c) {
  if (c.cb.inputPoll != nullptr) c.cb.inputPoll();
  uint8_t wanted = 0;
  if (c.cb.inputState != nullptr) {
    for (unsigned port = 0; port < kPadPorts; ++port) {
      if (c.padDevice[port] != RETRO_DEVICE_JOYPAD) continue;
      for (const PadButton& button : kPad) {
        if (c.cb.inputState(port, RETRO_DEVICE_JOYPAD, 0, button.id) != 0) {
          wanted |= LatchOf(button.control).heldBit;
        }
      }
    }
  }
  for (const ControlLatch& l : kControlLatches) {
    if (((wanted ^ c.machine->KeysHeld) & l.heldBit) != 0) {
      SetControl(*c.machine, l.control, (wanted & l.heldBit) != 0);
    }
  }
}

}  // namespace
}  // namespace brimtock

using brimtock::instance;
namespace {
std::unique_ptr<brimtock::Core>& core = instance.core;
}

BRIMTOCK_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

BRIMTOCK_API void retro_set_environment(retro_environment_t cb) {
  instance.cb.environment = cb;
  cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS,
     const_cast<retro_input_descriptor*>(brimtock::kPadDescriptors.data()));
  cb(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO,
     const_cast<retro_controller_info*>(brimtock::kPadPortTypes.data()));
  bool noGame = false;
  cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &noGame);
  unsigned format = RETRO_PIXEL_FORMAT_XRGB8888;
  cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
}

BRIMTOCK_API void retro_set_video_refresh(retro_video_refresh_t cb) {
  instance.cb.videoRefresh = cb;
}
BRIMTOCK_API void retro_set_audio_sample(retro_audio_sample_t cb) { instance.cb.audioSample = cb; }
BRIMTOCK_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
  instance.cb.audioBatch = cb;
}
BRIMTOCK_API void retro_set_input_poll(retro_input_poll_t cb) { instance.cb.inputPoll = cb; }
BRIMTOCK_API void retro_set_input_state(retro_input_state_t cb) { instance.cb.inputState = cb; }

BRIMTOCK_API void retro_init(void) {
  if (!core) core = std::make_unique<brimtock::Core>(instance.cb);
}
BRIMTOCK_API void retro_deinit(void) { core.reset(); }

BRIMTOCK_API void retro_get_system_info(retro_system_info* info) {
  *info = {};
  info->library_name = "Brimtock";
  info->library_version = "0.2";
  info->valid_extensions = "zip|211|212|307|308|309|310|106|107|104|103|102|101";
  info->need_fullpath = true;
  info->block_extract = true;
}

BRIMTOCK_API void retro_get_system_av_info(retro_system_av_info* info) {
  *info = {};
  info->geometry.base_width = brimtock::kWidth;
  info->geometry.base_height = brimtock::kHeight;
  info->geometry.max_width = brimtock::kWidth;
  info->geometry.max_height = brimtock::kHeight;
  info->geometry.aspect_ratio = static_cast<float>(brimtock::kWidth) / brimtock::kHeight;
  info->timing.fps = brimtock::kFramesPerSecond;
  info->timing.sample_rate = brimtock::kSampleRate;
}

// A pad port is read while a RetroPad, or a kind of one, is plugged into it; with nothing
// or any other device there it holds no control. Ports beyond the two pads are not read.
BRIMTOCK_API void retro_set_controller_port_device(unsigned port, unsigned device) {
  if (core && port < brimtock::kPadPorts) core->padDevice[port] = RETRO_DEVICE_MASK & device;
}

BRIMTOCK_API void retro_reset(void) {
  if (core && core->loaded) brimtock::StartRun(*core);
}

BRIMTOCK_API void retro_run(void) {
  if (!core || !core->loaded) return;
  brimtock::Core& c = *core;
  brimtock::ReadPad(c);
  brimtock::RunFrame(*c.machine);
  brimtock::ConvertScreen(c);
  if (c.cb.videoRefresh != nullptr) {
    c.cb.videoRefresh(c.frame.data(), brimtock::kWidth, brimtock::kHeight,
                      brimtock::kWidth * sizeof(uint32_t));
  }
  if (c.cb.audioBatch != nullptr) {
    c.cb.audioBatch(c.silence.data(), brimtock::kAudioFramesPerVideoFrame);
  } else if (c.cb.audioSample != nullptr) {
    for (std::size_t i = 0; i < brimtock::kAudioFramesPerVideoFrame; ++i) c.cb.audioSample(0, 0);
  }
}

BRIMTOCK_API size_t retro_serialize_size(void) {
  return core && core->loaded ? brimtock::kStateFileSize : 0;
}

BRIMTOCK_API bool retro_serialize(void* data, size_t size) {
  if (!core || !core->loaded || data == nullptr || size < brimtock::kStateFileSize) return false;
  const std::vector<uint8_t> state = brimtock::SaveState(*core->machine);
  if (state.size() != brimtock::kStateFileSize) return false;
  std::memcpy(data, state.data(), state.size());
  return true;
}

BRIMTOCK_API bool retro_unserialize(const void* data, size_t size) {
  if (!core || !core->loaded || data == nullptr) return false;
  const std::span<const uint8_t> file(static_cast<const uint8_t*>(data), size);
  if (!brimtock::LoadState(*core->machine, file).empty()) return false;
  // The screen now holds the frame the state was taken after, whole; the frontend's
  // copy goes with it at the next frame.
  brimtock::RequestWholeFrame(*core->machine);
  return true;
}

BRIMTOCK_API void retro_cheat_reset(void) {}
BRIMTOCK_API void retro_cheat_set(unsigned, bool, const char*) {}

BRIMTOCK_API bool retro_load_game(const retro_game_info* game) {
  if (!core) return false;
  core->loaded = false;
  unsigned format = RETRO_PIXEL_FORMAT_XRGB8888;
  if (core->cb.environment != nullptr &&
      !core->cb.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
    brimtock::Say(*core, "Brimtock needs the XRGB8888 pixel format");
    return false;
  }
  return brimtock::LoadContent(*core, game != nullptr ? game->path : nullptr);
}

BRIMTOCK_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) {
  return false;
}

BRIMTOCK_API void retro_unload_game(void) {
  if (core) core->loaded = false;
}

BRIMTOCK_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }

BRIMTOCK_API void* retro_get_memory_data(unsigned id) {
  if (!core || !core->loaded || id != RETRO_MEMORY_SYSTEM_RAM) return nullptr;
  return core->machine->Memory.data();
}

BRIMTOCK_API size_t retro_get_memory_size(unsigned id) {
  if (!core || !core->loaded || id != RETRO_MEMORY_SYSTEM_RAM) return 0;
  return 65536;
}
