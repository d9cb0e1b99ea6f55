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
  ForgetDrawnFrame(m);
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
  ForgetDrawnFrame(m);
  const uint8_t* source = &m.CharPixels[64 * t];
  for (int row = 0; row < 8; ++row) {
    std::memcpy(&m.FrameBuffer(m.DrawPlane, 8 * cx, 8 * cy + row), source + 8 * row, 8);
    m.PlaneWrites.Mark(m.DrawPlane, 8 * cy + row, uint64_t{1} << cx);
  }
}

namespace {

// Two characters side by side, 16 x 8 pixels, value 0 transparent. A larger H moves
// the object left, a larger V moves it up; the flipped object sits one column
// further right than the unflipped one. Calls pixel(x, y, p) for each pixel p the object
// shows, at most once for each (x, y).
template <class Pixel>
void ForEachObjectPixel(const Machine& m, uint8_t picture, uint8_t h, uint8_t v, Pixel pixel) {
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
      if (p1 != 0 && x1 < kVisibleWidth) pixel(x1, y, p1);
      if (p2 != 0 && x2 < kVisibleWidth) pixel(x2, y, p2);
    }
  }
}

void PaintObject(Machine& m, uint8_t picture, uint8_t h, uint8_t v) {
  uint8_t* plane = PlaneRow(m, m.DrawPlane, 0);
  ForEachObjectPixel(m, picture, h, v,
                     [plane](int x, int y, uint8_t p) { plane[y * kPlane + x] = p; });
}

// The cells an object's 16 x 8 pixels can land in: its pixel columns do not depend on
// the row, so the cells are every one of `columns` (bit cx) in every one of `rows` (bit cy).
struct CellGrid {
  uint32_t columns = 0, rows = 0;
};

CellGrid ObjectCells(uint8_t picture, uint8_t h, uint8_t v) {
  CellGrid g;
  for (int r = 0; r < 8; ++r) g.rows |= 1u << (((248 - v + r) & 0xFF) >> 3);
  const bool flipped = (picture & 0x80) != 0;
  for (int col = 0; col < 8; ++col) {
    const int x = flipped ? (246 - h - col) & 0xFF : (238 - h + col) & 0xFF;
    if (x < kVisibleWidth) g.columns |= 1u << (x >> 3);
    if (x + 8 < kVisibleWidth) g.columns |= 1u << ((x + 8) >> 3);
  }
  return g;
}

}  // namespace

void DrawObject(Machine& m, uint8_t picture, uint8_t h, uint8_t v) {
  ForgetDrawnFrame(m);
  const uint32_t columns = ObjectCells(picture, h, v).columns;
  for (int r = 0; r < 8; ++r) m.PlaneWrites.Mark(m.DrawPlane, (248 - v + r) & 0xFF, columns);
  PaintObject(m, picture, h, v);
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
    PaintObject(m, m.Memory[m.ObjPictureBase + j], m.Memory[m.ObjXBase + j], v);
  }
}

// 0xFF in each byte of w that is not 0, without a loop over them.
uint64_t NonZeroBytes(uint64_t w) {
  uint64_t t = w | (w >> 4);
  t |= t >> 2;
  t |= t >> 1;
  return (t & 0x0101010101010101ull) * 0xFF;
}

// Eight pixels of the screen (shown) after the drawn plane's (now) replaced the other
// plane's (before); diff is now ^ before. The pixels that did not differ stay as shown.
uint64_t ShownAfter(uint64_t shown, uint64_t before, uint64_t now, uint64_t diff) {
  if (shown == before)
    return now;  // the screen showed the other plane's pixels: it takes all eight
  return shown ^ ((shown ^ now) & NonZeroBytes(diff));
}

// The pixels of the block of eight at x0 that differ between the drawn plane (now) and
// the other one (before) go to the screen (shown) and to the other plane. Returns which
// bits differed: a byte of them for each pixel that did, 0 when none did.
uint64_t PresentBlock(const uint8_t* now, uint8_t* before, uint8_t* shown, int x0) {
  uint64_t a, b;
  std::memcpy(&a, now + x0, 8);
  std::memcpy(&b, before + x0, 8);
  const uint64_t diff = a ^ b;
  if (diff == 0) return 0;
  uint64_t s;
  std::memcpy(&s, shown + x0, 8);
  s = ShownAfter(s, b, a, diff);
  std::memcpy(shown + x0, &s, 8);
  std::memcpy(before + x0, &a, 8);
  return diff;
}

// The pixels that differed in a row, from the blocks presented left to right: the first
// and the last block that differed, and their bits.
struct RowDifference {
  int firstX0 = 0, lastX0 = 0;
  uint64_t first = 0, last = 0;

  void Add(int x0, uint64_t diff) {
    if (diff == 0) return;
    if (first == 0) firstX0 = x0, first = diff;
    lastX0 = x0, last = diff;
  }
  // The row's changed span widened over the pixels that differed.
  void Widen(Picture::Span& span) const {
    if (first == 0) return;
    const int left = firstX0 + static_cast<int>(static_cast<unsigned>(std::countr_zero(first)) / 8);
    const int right =
        lastX0 + 7 - static_cast<int>(static_cast<unsigned>(std::countl_zero(last)) / 8);
    span.left = static_cast<int16_t>(std::min<int>(span.left, left));
    span.right = static_cast<int16_t>(std::max<int>(span.right, right));
  }
};

// Only pixels that differ from the previous frame reach the screen; the other
// plane then takes them, so both planes hold this frame. Rows are compared whole,
// then eight pixels at a time, visiting only the bytes that differ. Returns the blocks
// of 8 pixels that differed (bit k for the pixels 8k to 8k + 7, as PlaneWriteMarks).
uint64_t PresentRowChanges(Machine& m, int y) {
  const int drawn = m.DrawPlane;
  const int previous = 1 - drawn;
  Picture& screen = m.Screen;
  const uint8_t* now = PlaneRow(m, drawn, y);
  uint8_t* before = PlaneRow(m, previous, y);
  if (std::memcmp(now, before, kPlane) == 0) return 0;
  uint8_t* shown = screen.Row(y);
  RowDifference difference;
  uint64_t differed = 0;
  for (int x0 = 0; x0 + 8 <= kPlane; x0 += 8) {
    const uint64_t diff = PresentBlock(now, before, shown, x0);
    difference.Add(x0, diff);
    if (diff != 0) differed |= uint64_t{1} << (x0 / 8);
  }
  difference.Widen(screen.changed[y]);
  constexpr int kLast = kPlane - 1;  // the row's odd pixel after its 32 words
  if (now[kLast] != before[kLast]) {
    shown[kLast] = now[kLast];
    screen.Mark(kLast, y);
    before[kLast] = now[kLast];
    differed |= uint64_t{1} << (kLast / 8);
  }
  return differed;
}

void PresentChanges(Machine& m) {
  for (int y = 0; y < kPlane; ++y) PresentRowChanges(m, y);
}

// The plane as it stands goes to the screen, every pixel.
void PresentWhole(Machine& m, int plane) {
  std::memcpy(m.Screen.pixels.data(), PlaneRow(m, plane, 0), m.Screen.pixels.size());
  m.Screen.MarkAll();
}

}  // namespace

namespace {

// After a present both planes hold the frame just drawn; the record says which.
void RecordDrawnFrame(Machine& m, TileRule rule) {
  DrawnFrame& f = m.Drawn;
  f.valid = true;
  f.tileRule = static_cast<uint8_t>(rule);
  std::memcpy(f.cells.data(), &m.Memory[m.PlayfieldBase], f.cells.size());
  for (int j = 0; j < kObjectCount; ++j) {
    f.picture[j] = m.Memory[m.ObjPictureBase + j];
    f.h[j] = m.Memory[m.ObjXBase + j];
    f.v[j] = m.Memory[m.ObjYBase + j];
  }
}

// Cells to redraw, one word per cell row with bit cx for column cx.
struct DirtyCells {
  std::array<uint32_t, kPlayfieldRows> row{};

  void Add(CellGrid g) {
    for (uint32_t rows = g.rows; rows != 0; rows &= rows - 1)
      row[std::countr_zero(rows)] |= g.columns;
  }
  bool Touches(CellGrid g) const {
    for (uint32_t rows = g.rows; rows != 0; rows &= rows - 1) {
      if ((row[std::countr_zero(rows)] & g.columns) != 0) return true;
    }
    return false;
  }
};

// The playfield cells whose byte differs from the one drawn, compared eight at a time.
void AddChangedCells(const Machine& m, DirtyCells& dirty) {
  const uint8_t* now = &m.Memory[m.PlayfieldBase];
  const uint8_t* drawn = m.Drawn.cells.data();
  static_assert(DrawnFrame::kCells % 8 == 0);
  for (int i = 0; i < DrawnFrame::kCells; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, now + i, 8);
    std::memcpy(&b, drawn + i, 8);
    if (a == b) continue;
    for (int k = 0; k < 8; ++k) {
      if (now[i + k] == drawn[i + k]) continue;
      const int cell = i + k;
      dirty.row[kPlayfieldRows - 1 - cell % kPlayfieldRows] |= 1u << (cell / kPlayfieldRows);
    }
  }
}

// An object that moved or changed dirties the cells it covered and those it covers now.
void AddChangedObjects(const Machine& m, DirtyCells& dirty) {
  const DrawnFrame& f = m.Drawn;
  for (int j = 0; j < kObjectCount; ++j) {
    const uint8_t p = m.Memory[m.ObjPictureBase + j], h = m.Memory[m.ObjXBase + j],
                  v = m.Memory[m.ObjYBase + j];
    if (p == f.picture[j] && h == f.h[j] && v == f.v[j]) continue;
    if (f.v[j] < kHiddenObjectV) dirty.Add(ObjectCells(f.picture[j], f.h[j], f.v[j]));
    if (v < kHiddenObjectV) dirty.Add(ObjectCells(p, h, v));
  }
}

// A visible object's pixels as the cells under it take them: for each of its rows, the 24
// pixel columns from the first cell column it covers, 0 where it shows nothing. Its pixels
// lie within 16 columns (within the first 16 when they wrap), so three cell columns hold them.
struct ObjectPixels {
  CellGrid cells;
  int top = 0;   // the pixel row of its first row
  int left = 0;  // the first cell column it covers
  uint8_t rows[8][24];
};

// The 8 pixels of a word in the opposite order.
uint64_t Reversed(uint64_t w) {
  w = ((w & 0x00FF00FF00FF00FFull) << 8) | ((w >> 8) & 0x00FF00FF00FF00FFull);
  w = ((w & 0x0000FFFF0000FFFFull) << 16) | ((w >> 16) & 0x0000FFFF0000FFFFull);
  return (w << 32) | (w >> 32);
}

void TakeObjectPixels(const Machine& m, uint8_t picture, uint8_t h, uint8_t v, CellGrid cells,
                      ObjectPixels& o) {
  o.cells = cells;
  o.top = 248 - v;
  o.left = std::countr_zero(cells.columns);
  const bool flipped = (picture & 0x80) != 0;
  // The leftmost of its 16 columns; they run on from there unless they wrap at 256.
  const int start = flipped ? ((246 - h) & 0xFF) - 7 : (238 - h) & 0xFF;
  if (start < 0 || start > 248) {
    std::memset(o.rows, 0, sizeof o.rows);
    ForEachObjectPixel(m, picture, h, v,
                       [&o](int x, int y, uint8_t p) { o.rows[y - o.top][x - 8 * o.left] = p; });
    return;
  }
  // Flipped, the second character comes first, each mirrored.
  const int c0 = (picture & 0x3E) + 128 * (picture & 0x01);
  const uint8_t* first = &m.CharPixels[64 * c0];
  const uint8_t* second = &m.CharPixels[64 * (c0 + 1)];
  const int at = start - 8 * o.left;  // 0 to 7
  const int clip = 240 - 8 * o.left;  // columns of rows from here on are not shown
  for (int r = 0; r < 8; ++r) {
    uint64_t a, b;
    std::memcpy(&a, first + 8 * r, 8);
    std::memcpy(&b, second + 8 * r, 8);
    const uint64_t left = flipped ? Reversed(b) : a, right = flipped ? Reversed(a) : b;
    uint8_t* row = o.rows[r];
    std::memset(row, 0, sizeof o.rows[r]);
    std::memcpy(row + at, &left, 8);
    std::memcpy(row + at + 8, &right, 8);
    if (clip < 24) std::memset(row + clip, 0, 24 - clip);
  }
}

// The visible objects over any dirty cell, in their order.
struct ObjectsOverDirtyCells {
  std::array<ObjectPixels, kObjectCount> object;
  int count = 0;
};

void TakeObjectsOver(const Machine& m, const DirtyCells& dirty, ObjectsOverDirtyCells& over) {
  for (int j = 0; j < kObjectCount; ++j) {
    const uint8_t p = m.Memory[m.ObjPictureBase + j], h = m.Memory[m.ObjXBase + j],
                  v = m.Memory[m.ObjYBase + j];
    if (v >= kHiddenObjectV) continue;
    const CellGrid cells = ObjectCells(p, h, v);
    if (cells.columns != 0 && dirty.Touches(cells))
      TakeObjectPixels(m, p, h, v, cells, over.object[over.count++]);
  }
}

// A row of cells as the whole frame draws them, 8 pixel rows of the cells' blocks of eight:
// block cx of row r holds the pixels 8cx to 8cx + 7.
using BandPixels = std::array<std::array<uint64_t, kPlayfieldColumns>, 8>;

// An object's pixels over the cell (cx, cy) of a band of cell row cy.
void PaintOver(BandPixels& band, const ObjectPixels& o, int cx, int cy) {
  if (((o.cells.columns >> cx) & 1) == 0) return;
  const int first = std::max(0, o.top - 8 * cy), last = std::min(7, o.top + 7 - 8 * cy);
  const int at = 8 * (cx - o.left);
  for (int r = first; r <= last; ++r) {
    uint64_t w;
    std::memcpy(&w, &o.rows[8 * cy + r - o.top][at], 8);
    band[r][cx] = (band[r][cx] & ~NonZeroBytes(w)) | w;
  }
}

// The cells (bit cx of columns) of cell row cy: their tiles, then every object over them
// in order.
void ComposeBand(const Machine& m, TileRule rule, int cy, uint32_t columns,
                 const ObjectsOverDirtyCells& over, BandPixels& band) {
  const ObjectPixels* objects[kObjectCount];
  int count = 0;
  uint32_t covered = 0;  // the cells with an object over them
  for (int k = 0; k < over.count; ++k) {
    const ObjectPixels& o = over.object[k];
    if (((o.cells.rows >> cy) & 1) == 0) continue;
    objects[count++] = &o;
    covered |= o.cells.columns;
  }
  const uint8_t* cells = &m.Memory[m.PlayfieldBase];
  const uint8_t* chars = m.CharPixels.data();
  for (; columns != 0; columns &= columns - 1) {
    const int cx = std::countr_zero(columns);
    const uint8_t* tile =
        chars + 64 * TileCode(rule, cells[kPlayfieldRows * cx + (kPlayfieldRows - 1 - cy)]);
    for (int r = 0; r < 8; ++r) std::memcpy(&band[r][cx], tile + 8 * r, 8);
    if (((covered >> cx) & 1) != 0) {
      for (int k = 0; k < count; ++k) PaintOver(band, *objects[k], cx, cy);
    }
  }
}

// Calls run(first, end) for each run of set bits first..end - 1 of columns, lowest first.
template <class Run>
void ForEachRun(uint32_t columns, Run run) {
  static_assert(kPlayfieldColumns < 32);
  while (columns != 0) {
    const int first = std::countr_zero(columns);
    const int end = first + std::countr_one(columns >> first);
    run(first, end);
    columns &= ~((1u << end) - 1);
  }
}

// The first and the last of the blocks in columns (bit cx for the pixels 8cx to 8cx + 7)
// of a row whose pixels (now) differ from the other plane's, as RowDifference has them;
// empty when none does.
RowDifference RowEnds(const uint8_t* other, uint32_t columns, const uint64_t* now) {
  RowDifference d;
  for (uint32_t left = columns; left != 0; left &= left - 1) {
    const int cx = std::countr_zero(left);
    uint64_t before;
    std::memcpy(&before, other + 8 * cx, 8);
    if (now[cx] == before) continue;
    d.firstX0 = 8 * cx, d.first = now[cx] ^ before;
    break;
  }
  if (d.first == 0) return d;
  for (uint32_t left = columns; left != 0;) {
    const int cx = 31 - std::countl_zero(left);
    left &= ~(1u << cx);
    uint64_t before;
    std::memcpy(&before, other + 8 * cx, 8);
    if (now[cx] == before) continue;
    d.lastX0 = 8 * cx, d.last = now[cx] ^ before;
    break;
  }
  return d;
}

// The blocks in columns of one row of both planes take the row's pixels (now); the screen
// (shown) takes those that differ from the other plane's.
void PresentRow(uint8_t* drawn, uint8_t* other, uint8_t* shown, uint32_t columns,
                const uint64_t* now) {
  ForEachRun(columns, [&](int first, int end) {
    for (int cx = first; cx < end; ++cx) {
      const uint64_t a = now[cx];
      uint64_t before, s;
      std::memcpy(&before, other + 8 * cx, 8);
      std::memcpy(&s, shown + 8 * cx, 8);
      // Where nothing differs these stores leave every pixel as it was.
      s = ShownAfter(s, before, a, a ^ before);
      std::memcpy(shown + 8 * cx, &s, 8);
      std::memcpy(drawn + 8 * cx, &a, 8);
      std::memcpy(other + 8 * cx, &a, 8);
    }
  });
}

// Both planes hold the recorded frame, so the pixels of the band that equal the other
// plane's are in the drawn plane as well. Of the dirty blocks (bit cx of columns) of each
// of its 8 rows, those from the first to the last that differ are presented and marked in
// both planes (a pixel of either plane that changed is one that differed between them;
// a block between that did not differ is marked too), and the row's changed span widened
// over the pixels that differed.
void PresentBand(Machine& m, int cy, uint32_t columns, const BandPixels& band) {
  uint8_t* drawn = PlaneRow(m, m.DrawPlane, 8 * cy);
  uint8_t* other = PlaneRow(m, 1 - m.DrawPlane, 8 * cy);
  uint8_t* shown = m.Screen.Row(8 * cy);
  for (int r = 0; r < 8; ++r, drawn += kPlane, other += kPlane, shown += kPlane) {
    const RowDifference ends = RowEnds(other, columns, band[r].data());
    if (ends.first == 0) continue;
    const int y = 8 * cy + r;
    ends.Widen(m.Screen.changed[y]);
    const uint32_t presented = columns & ((2u << (ends.lastX0 / 8)) - (1u << (ends.firstX0 / 8)));
    PresentRow(drawn, other, shown, presented, band[r].data());
    m.PlaneWrites.Mark(0, y, presented);
    m.PlaneWrites.Mark(1, y, presented);
  }
}

// The dirty cells (bit cx of columns) of cell row cy drawn as the whole frame would draw
// them, and presented.
void RedrawBand(Machine& m, TileRule rule, int cy, uint32_t columns,
                const ObjectsOverDirtyCells& over) {
  BandPixels band;
  ComposeBand(m, rule, cy, columns, over, band);
  PresentBand(m, cy, columns, band);
}

// The frame drawn from what changed since the recorded one; false when there is no
// usable record (or the screen wants the whole frame) and nothing was done.
bool RenderChanges(Machine& m, TileRule rule) {
  if (!m.Drawn.valid || m.Drawn.tileRule != static_cast<uint8_t>(rule) || m.WholeFrameDue)
    return false;
  DirtyCells dirty;
  AddChangedCells(m, dirty);
  AddChangedObjects(m, dirty);
  ObjectsOverDirtyCells over;
  TakeObjectsOver(m, dirty, over);
  for (int cy = 0; cy < kPlayfieldRows; ++cy) {
    if (dirty.row[cy] != 0) RedrawBand(m, rule, cy, dirty.row[cy], over);
  }
  RecordDrawnFrame(m, rule);
  return true;
}

}  // namespace

void RenderWholeFrame(Machine& m, TileRule rule) {
  m.PlaneWrites.MarkAll();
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
  RecordDrawnFrame(m, rule);
  m.DrawPlane = m.DrawPlane == 0 ? 1 : 0;
}

void RenderFrame(Machine& m, TileRule rule) {
  if (RenderChanges(m, rule)) {
    m.DrawPlane = m.DrawPlane == 0 ? 1 : 0;
  } else {
    RenderWholeFrame(m, rule);
  }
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
