#include "frontends/web/web_game.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "services/folder_source.h"
#include "services/frame.h"
#include "services/state.h"
#include "services/zip_source.h"

namespace brimtock {

namespace {

// The screen's palette as the canvas's bytes: red, green, blue, opaque.
constexpr std::array<std::array<uint8_t, 4>, 4> kRgba = [] {
  std::array<std::array<uint8_t, 4>, 4> rgba{};
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    rgba[i] = {ScreenPalette[i].r, ScreenPalette[i].g, ScreenPalette[i].b, 255};
  }
  return rgba;
}();

// What stops a set from loading, file by file: "136001.211 is missing; 136001.307 is
// empty; 136001.308: its data is damaged".
std::string Problems(const RomSet& roms) {
  std::string text;
  for (const RomProblem& p : roms.problems) {
    if (!text.empty()) text += "; ";
    text += p.name;
    switch (p.status) {
      case RomFileRead::Status::Missing: text += " is missing"; break;
      case RomFileRead::Status::Empty: text += " is empty"; break;
      default: text += p.reason.empty() ? std::string(" cannot be used") : ": " + p.reason;
    }
  }
  return text;
}

}  // namespace

WebGame::WebGame(FileSystem& files)
    : files_(files),
      machine_(std::make_unique<Machine>()),
      rgba_(static_cast<std::size_t>(kWidth) * kHeight * 4) {
  Convert(true);
}

std::string WebGame::Open(const std::filesystem::path& path, std::string_view name, uint64_t seed) {
  const std::string shown(name);
  {
    const ZipRomSource zip(files_, path);
    if (!zip.Opened() || !zip.Trouble().empty()) {
      return shown + " cannot be used: it " +
             (zip.Trouble().empty() ? std::string("cannot be opened") : zip.Trouble());
    }
  }
  // Opened again for each board, so that no entry is taken beyond its image's size.
  const auto load = [&](Board g) {
    ZipRomSource source(files_, path, BoardOf(g));
    return LoadGame(g, source);
  };
  auto [game, roms] = FindSet(load, BoardOfArchiveName(name));
  if (!roms.ok()) {
    return shown + " holds no " + std::string(DisplayName(game)) +
           " set that loads: " + Problems(roms);
  }
  roms_ = std::move(roms);
  game_ = game;
  path_ = path;
  loaded_ = true;
  Start(seed);
  return {};
}

void WebGame::Start(uint64_t seed) {
  if (!loaded_) return;
  machine_ = std::make_unique<Machine>();
  StartBoard(*machine_, game_, roms_, seed);
  Reset(seed);
}

void WebGame::Reset(uint64_t seed) {
  if (!loaded_) return;
  // The save file, when the archive holds one, as the window takes it from the ROM folder.
  ZipRomSource saves(files_, path_);
  BeginRun(*machine_, saves, seed);
  framesRun_ = 0;
  Convert(true);
}

void WebGame::SetControl(Control control, bool down) {
  if (loaded_) brimtock::SetControl(*machine_, control, down);
}

bool WebGame::RunFrame() {
  if (!loaded_ || !brimtock::RunFrame(*machine_)) return false;
  ++framesRun_;
  Convert(false);
  return true;
}

std::string WebGame::Stop() {
  if (!loaded_) return {};
  RequestStop(*machine_);
  char digits[9];
  std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(machine_->PC));
  return std::string("Exit Address=$") + digits;
}

std::vector<uint8_t> WebGame::SaveState() const {
  if (!loaded_) return {};
  return brimtock::SaveState(*machine_);
}

std::string WebGame::LoadState(std::span<const uint8_t> file) {
  if (!loaded_) return "there is no game running to load it into";
  // A state that does not load leaves the machine untouched.
  std::string why = brimtock::LoadState(*machine_, file);
  if (!why.empty()) return why;
  RequestWholeFrame(*machine_);
  Convert(true);
  return {};
}

void WebGame::Convert(bool whole) {
  Picture& screen = machine_->Screen;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = &rgba_[static_cast<std::size_t>(y) * kWidth * 4];
    if (y >= Picture::kSize) {
      // Below the board's picture: black, as the first conversion left it.
      if (!whole) break;
      for (int x = 0; x < kWidth; ++x) std::memcpy(row + 4 * x, kRgba[0].data(), 4);
      continue;
    }
    int left = 0;
    int right = kWidth - 1;
    if (!whole && !screen.erased) {
      left = std::max<int>(screen.changed[y].left, 0);
      right = std::min<int>(screen.changed[y].right, kWidth - 1);
    }
    const uint8_t* from = screen.Row(y);
    for (int x = left; x <= right; ++x) std::memcpy(row + 4 * x, kRgba[from[x] & 3].data(), 4);
  }
  screen.Taken();
}

}  // namespace brimtock
