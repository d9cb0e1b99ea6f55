#include "video/video.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brimtock {

namespace {

// The present step reads eight pixels as one word, lowest address in the lowest byte.
static_assert(std::endian::native == std::endian::little);

constexpr int kPlane = FrameBufferPlanes::kSize;  // pixels per row and rows per plane
static_assert(kPlane % 8 == 1);
constexpr int kHiddenObjectV = 248;  // V at or above this hides an object
constexpr int kVisibleWidth = 240;   // objects are clipped to the playfield's columns

// Character code of a playfield byte under the board's rule. Offset64 codes run
// 64..319; bytes of 0xC0 and more wrap into the 256 characters there are, 0..63.
// With no board the Offset64 rule applies.
int TileCode(TileRule rule, uint8_t b) {
  if (rule == TileRule::TwoBanks) return (b & 0x3F) + ((b & 0x40) ? 0xC0 : 0x40);
  return (b + 64) & 0xFF;
}

uint8_t* PlaneRow(Machine& m, int plane, int y) { return &m.FrameBuffer(plane, 0, y); }

}  // namespace

int GfxBit(const Machine& m, int16_t index) {
  const int mask = 0x80 >> (index % 8);
  return (m.GfxRom[index / 8] & mask) == mask ? 1 : 0;
}

// Each plane holds a character as eight column bytes whose bit g is row g; the
// decoded form is row by row, one byte per pixel, so drawing only copies bytes. Bit
// 8 (8c + l) + 7 - g of a plane (GfxBit's numbering) is bit g of its byte 8c + l, so
// the bytes are read whole.
void DecodeCharset(Machine& m) {
  constexpr int kPlaneOne = 0x800;
  for (int c = 0; c < 256; ++c) {
    uint8_t* pixels = &m.CharPixels[64 * c];
    for (int l = 0; l < 8; ++l) {
      const unsigned low = m.GfxRom[8 * c + l], high = m.GfxRom[kPlaneOne + 8 * c + l];
      for (int g = 0; g < 8; ++g) {
        pixels[8 * g + l] = static_cast<uint8_t>(((low >> g) & 1) | (((high >> g) & 1) << 1));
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
void DrawPlayfield(Machine& m, TileRule rule) {
  // The plane, the playfield and the characters are fixed for the whole frame: taken
  // once here, as the stores into the plane would otherwise make the compiler reload them.
  uint8_t* plane = PlaneRow(m, m.DrawPlane, 0);
  const uint8_t* cells = &m.Memory[m.PlayfieldBase];
  const uint8_t* chars = m.CharPixels.data();
  int i = 0;
  for (int cx = 0; cx < kPlayfieldColumns; ++cx) {
    for (int cy = kPlayfieldRows - 1; cy >= 0; --cy) {
      uint64_t rows[8];
      std::memcpy(rows, chars + 64 * TileCode(rule, cells[i++]), sizeof rows);
      uint8_t* at = plane + 8 * cy * kPlane + 8 * cx;
      for (int r = 0; r < 8; ++r) std::memcpy(at + r * kPlane, &rows[r], 8);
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
    int left = screen.changed[y].left, right = screen.changed[y].right;  // kept in registers
    for (int x0 = 0; x0 + 8 <= kPlane; x0 += 8) {
      uint64_t a, b;
      std::memcpy(&a, now + x0, 8);
      std::memcpy(&b, before + x0, 8);
      const uint64_t diff = a ^ b;
      if (diff == 0) continue;
      // 0xFF in each byte that differs, without a loop over them.
      uint64_t t = diff | (diff >> 4);
      t |= t >> 2;
      t |= t >> 1;
      const uint64_t bytes = (t & 0x0101010101010101ull) * 0xFF;
      uint64_t s;
      std::memcpy(&s, shown + x0, 8);
      s ^= (s ^ a) & bytes;
      std::memcpy(shown + x0, &s, 8);
      left = std::min(left, x0 + std::countr_zero(diff) / 8);
      right = std::max(right, x0 + 7 - std::countl_zero(diff) / 8);
      std::memcpy(before + x0, &a, 8);
    }
    screen.changed[y] = {static_cast<int16_t>(left), static_cast<int16_t>(right)};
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

void RenderFrame(Machine& m, TileRule rule) {
  DrawPlayfield(m, rule);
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

void ClearScreen(Machine& m) {
  m.Screen.pixels.fill(0);
  m.Screen.MarkAll();
  m.Screen.erased = true;
  m.WholeFrameDue = true;
}

}  // namespace brimtock
