/*
 * Runs a game by scheduling actions on the scripted host's pump count, then reads the screen back
 * by comparing its pixels with the machine's own character pixels. Actions must be scheduled
 * before Run, which returns only when the game has ended. Text and picture searches both rest on
 * ValueAt, which turns a colour back into a pixel value.
 */
#include "demo_screen.h"

#include "video/video.h"

#ifndef BRIMTOCK_DEMO_DIR
#error "BRIMTOCK_DEMO_DIR names the folder of the built demo ROM sets"
#endif

namespace brimtock::testing {

namespace {
constexpr int kFontFirst = 64, kFontLast = 127;
constexpr int kFontAsciiOffset = 32;  // character code = ASCII + 32
}  // namespace

std::filesystem::path DemoDirectory() { return BRIMTOCK_DEMO_DIR; }

DemoSession::DemoSession(Board g, std::filesystem::path directory)
    : game(g), budget(DescriptionOf(g).instructionsPerFrame) {
  host.executableDirectory = std::move(directory);
  SetFullSpeed(host.session, true);
}

void DemoSession::AtFrame(int frame, Action action) {
  // Pumps count from 1, budget to a frame: with a budget of 5000, frame 2 starts at pump 10001.
  host.AtPump(static_cast<int64_t>(frame) * budget + 1, std::move(action));
}

void DemoSession::EveryFrames(int first, int step, int end, Action action) {
  if (first >= end) return;
  AtFrame(first, [this, first, step, end, action](Session& s) {
    action(s);
    EveryFrames(first + step, step, end, action);
  });
}

void DemoSession::Run(int frames) {
  // The last pump of frame frames - 1, so an action set for frame `frames` itself doesn't run.
  host.AtPump(static_cast<int64_t>(frames) * budget, EscapeNow);
  StartGame(host.session, game);
}

int DemoSession::ValueAt(int x, int y) const {
  const Rgb colour = host.Pixel(x, y);
  for (int v = 0; v < 4; ++v) {
    if (ScreenPalette[v] == colour) return v;
  }
  return -1;
}

bool DemoSession::Shows(int cx, int cy, int c) const {
  for (int p = 0; p < 64; ++p) {
    if (ValueAt(8 * cx + p % 8, 8 * cy + p / 8) != m.CharPixels[64 * c + p]) return false;
  }
  return true;
}

std::string DemoSession::Text(int cx, int cy, int length) const {
  std::string text;
  for (int cell = cx; cell < cx + length; ++cell) {
    char shown = '?';
    // Codes 64 to 127 stand for ASCII 32 to 95, so lower case never matches; 'A' (65) is character
    // 97.
    for (int c = kFontFirst; c <= kFontLast && shown == '?'; ++c) {
      if (Shows(cell, cy, c)) shown = static_cast<char>(c - kFontAsciiOffset);
    }
    text += shown;
  }
  return text;
}

std::vector<ScreenPoint> DemoSession::FindPicture(int c0) const {
  struct Lit {
    int dx, dy, value;
  };
  std::vector<Lit> lit;
  for (int r = 0; r < 8; ++r) {
    for (int col = 0; col < 16; ++col) {
      // Column 9 is column 1 of character c0 + 1. Zero pixels are left out, so whatever lies
      // behind them can't spoil a match.
      const int value = m.CharPixels[64 * (c0 + col / 8) + 8 * r + col % 8];
      if (value != 0) lit.push_back({col, r, value});
    }
  }
  std::vector<ScreenPoint> found;
  // With no lit pixel every position would match.
  if (lit.empty()) return found;
  for (int y = 0; y + 8 <= 256; ++y) {
    for (int x = 0; x + 16 <= 240; ++x) {
      bool all = true;
      for (const Lit& p : lit) {
        if (ValueAt(x + p.dx, y + p.dy) != p.value) {
          all = false;
          break;
        }
      }
      if (all) found.push_back({x, y});
    }
  }
  return found;
}

std::optional<ScreenPoint> DemoSession::FindOne(int c0) const {
  const std::vector<ScreenPoint> found = FindPicture(c0);
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

}  // namespace brimtock::testing
