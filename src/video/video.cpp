#include "video/video.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "boards/bus.h"

namespace brimtock {

namespace {

// The present step reads eight pixels as one word, lowest address in the lowest byte.
static_assert(std::endian::native == std::endian::little);

constexpr int kPlane = FrameBufferPlanes::kSize;  // pixels per row and rows per plane
static_assert(kPlane % 8 == 1);
constexpr int kPlayfieldColumns = 30;
constexpr int kPlayfieldRows = 32;
constexpr int kObjectCount = 16;
constexpr int kHiddenObjectV = 248;  // V at or above this hides an object
constexpr int kVisibleWidth = 240;   // objects are clipped to the playfield's columns

// Character code of a playfield byte under the board's rule. Offset64 codes run
// 64..319; bytes of 0xC0 and more wrap into the 256 characters there are, 0..63.
// With no board the Offset64 rule applies.
int TileCode(TileRule rule, uint8_t b) {
  if (rule == TileRule::TwoBanks) return (b & 0x3F) + ((b & 0x40) ? 0xC0 : 0x40);
  return (b + 64) & 0xFF;
}

TileRule TileRuleOf(Board board) {
  const BoardDescription* d = BoardOf(board);
  return d ? d->tileRule : TileRule::Offset64;
}

uint8_t* PlaneRow(Machine& m, int plane, int y) { return &m.FrameBuffer(plane, 0, y); }

}  // namespace

int GfxBit(const Machine& m, int16_t index) {
  const int mask = 0x80 >> (index % 8);
  return (m.GfxRom[index / 8] & mask) == mask ? 1 : 0;
}

// Each plane holds a character as eight column bytes whose bit g is row g; the
// decoded form is row by row, one byte per pixel, so drawing only copies bytes.
void DecodeCharset(Machine& m) {
  constexpr int kPlaneOneBits = 0x800 * 8;
  for (int c = 0; c < 256; ++c) {
    for (int g = 0; g < 8; ++g) {
      for (int l = 0; l < 8; ++l) {
        const auto bit = static_cast<int16_t>(8 * (8 * c + l) + (7 - g));
        m.CharPixels[64 * c + 8 * g + l] = static_cast<uint8_t>(
            GfxBit(m, bit) + 2 * GfxBit(m, static_cast<int16_t>(bit + kPlaneOneBits)));
      }
    }
  }
}

// Tiles are opaque: all 64 pixels replace what the plane held.
void DrawTile(Machine& m, int t, int16_t cx, int16_t cy) {
  const uint8_t* source = &m.CharPixels[64 * t];
  for (int row = 0; row < 8; ++row) {
    std::memcpy(&m.FrameBuffer(m.DrawPlane, 8 * cx, 8 * cy + row), source + 8 * row, 8);
  }
}

// Two characters side by side, 16 x 8 pixels, value 0 transparent. A larger H moves
// the object left, a larger V moves it up; the flipped object sits one column
// further right than the unflipped one.
void DrawObject(Machine& m, uint8_t picture, uint8_t h, uint8_t v) {
  const int c0 = (picture & 0x3E) + 128 * (picture & 0x01);
  const bool flipped = (picture & 0x80) != 0;
  const uint8_t* first = &m.CharPixels[64 * c0];
  const uint8_t* second = &m.CharPixels[64 * (c0 + 1)];
  for (int r = 0; r < 8; ++r) {
    const int y = (248 - v + r) & 0xFF;
    for (int col = 0; col < 8; ++col) {
      const uint8_t p1 = first[8 * r + col];
      const uint8_t p2 = second[8 * r + col];
      int x1, x2;  // columns of this pixel of the first and second character
      if (!flipped) {
        x1 = (238 - h + col) & 0xFF;
        x2 = x1 + 8;
      } else {
        x2 = (246 - h - col) & 0xFF;
        x1 = x2 + 8;
      }
      if (p1 != 0 && x1 < kVisibleWidth) m.FrameBuffer(m.DrawPlane, x1, y) = p1;
      if (p2 != 0 && x2 < kVisibleWidth) m.FrameBuffer(m.DrawPlane, x2, y) = p2;
    }
  }
}

namespace {

// Each playfield column is stored from its bottom cell upwards.
void DrawPlayfield(Machine& m) {
  const TileRule rule = TileRuleOf(m.CurrentBoard);
  int i = 0;
  for (int cx = 0; cx < kPlayfieldColumns; ++cx) {
    for (int cy = kPlayfieldRows - 1; cy >= 0; --cy) {
      const uint8_t b = m.Memory[m.PlayfieldBase + i++];
      DrawTile(m, TileCode(rule, b), static_cast<int16_t>(cx), static_cast<int16_t>(cy));
    }
  }
}

// Later objects cover earlier ones.
void DrawObjects(Machine& m) {
  for (int j = 0; j < kObjectCount; ++j) {
    const uint8_t v = m.Memory[m.ObjYBase + j];
    if (v >= kHiddenObjectV) continue;
    DrawObject(m, m.Memory[m.ObjPictureBase + j], m.Memory[m.ObjXBase + j], v);
  }
}

// Only pixels that differ from the previous frame reach the screen; the other
// plane then takes them, so both planes hold this frame. Rows are compared whole,
// then eight pixels at a time, visiting only the bytes that differ.
void PresentChanges(Machine& m) {
  const int drawn = m.DrawPlane;
  const int previous = 1 - drawn;
  Picture& screen = m.Screen;
  for (int y = 0; y < kPlane; ++y) {
    const uint8_t* now = PlaneRow(m, drawn, y);
    uint8_t* before = PlaneRow(m, previous, y);
    if (std::memcmp(now, before, kPlane) == 0) continue;
    uint8_t* shown = screen.Row(y);
    for (int x0 = 0; x0 + 8 <= kPlane; x0 += 8) {
      uint64_t a, b;
      std::memcpy(&a, now + x0, 8);
      std::memcpy(&b, before + x0, 8);
      for (uint64_t diff = a ^ b; diff != 0;) {
        const int byte = std::countr_zero(diff) / 8;
        diff &= ~(uint64_t{0xFF} << (8 * byte));
        shown[x0 + byte] = now[x0 + byte];
        screen.Mark(x0 + byte, y);
      }
      std::memcpy(before + x0, &a, 8);
    }
    constexpr int kLast = kPlane - 1;  // the row's odd pixel after its 32 words
    if (now[kLast] != before[kLast]) {
      shown[kLast] = now[kLast];
      screen.Mark(kLast, y);
      before[kLast] = now[kLast];
    }
  }
}

// The plane as it stands goes to the screen, every pixel.
void PresentWhole(Machine& m, int plane) {
  std::memcpy(m.Screen.pixels.data(), PlaneRow(m, plane, 0), m.Screen.pixels.size());
  m.Screen.MarkAll();
}

}  // namespace

void RenderFrame(Machine& m) {
  DrawPlayfield(m);
  DrawObjects(m);
  if (m.WholeFrameDue) {
    PresentWhole(m, m.DrawPlane);
    std::memcpy(PlaneRow(m, 1 - m.DrawPlane, 0), PlaneRow(m, m.DrawPlane, 0),
                m.Screen.pixels.size());
    m.WholeFrameDue = false;
  } else {
    PresentChanges(m);
  }
  m.DrawPlane = m.DrawPlane == 0 ? 1 : 0;
}

void ShowCharset(Machine& m) {
  for (int cx = 0; cx < 32; ++cx) {
    for (int cy = 0; cy < 8; ++cy) {
      DrawTile(m, 32 * cy + cx, static_cast<int16_t>(cx), static_cast<int16_t>(cy));
    }
  }
  PresentWhole(m, m.DrawPlane);
  // The screen holds a whole plane now; the frames after it go on from there.
  m.WholeFrameDue = false;
}

void ShowLastFrame(Machine& m) { PresentWhole(m, 1 - m.DrawPlane); }

void EraseScreen(Machine& m) {
  m.Screen.pixels.fill(0);
  m.Screen.MarkAll();
  m.Screen.erased = true;
  m.WholeFrameDue = true;
}

}  // namespace brimtock
