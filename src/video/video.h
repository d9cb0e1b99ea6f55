#pragma once
// Character decoding, the frame buffer, frame rendering and the character-set viewer.
// A frame lands in Machine::Screen as palette indices, with the part of each row that
// changed; a frontend shows it and marks it taken.

#include <array>
#include <cstdint>

#include "machine.h"

namespace brimtock {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// What a frontend shows of the picture at 1:1: its first 243 columns and its 257 rows, in
// an area 4 rows taller whose last rows stay black.
inline constexpr int kShownWidth = 243;
inline constexpr int kShownHeight = 261;
static_assert(kShownWidth <= Picture::kSize && kShownHeight >= Picture::kSize);

inline constexpr std::array<Rgb, 4> ScreenPalette = {Rgb{0, 0, 0}, Rgb{0, 0, 128}, Rgb{0, 128, 0},
                                                     Rgb{0, 128, 128}};

// The playfield: columns of cells in Memory from PlayfieldBase, each column a run of
// rows drawn bottom to top; then the motion objects, one cell each in the three tables.
inline constexpr int kPlayfieldColumns = 30;
inline constexpr int kPlayfieldRows = 32;
inline constexpr int kObjectCount = 16;

// How a playfield byte becomes a character code; each board names its rule.
enum class TileRule : uint8_t {
  Offset64,  // code + 64
  TwoBanks,  // low six bits + 64, or + 192 when bit 6 is set; bit 7 ignored
};

// Bit i of GfxRom, counted from the most significant end of each byte.
int GfxBit(const Machine& m, int16_t index);
void DecodeCharset(Machine& m);
// Draws character code t with its top-left pixel at (8 cx, 8 cy) into plane DrawPlane.
void DrawTile(Machine& m, int t, int16_t cx, int16_t cy);
void DrawObject(Machine& m, uint8_t picture, uint8_t h, uint8_t v);
// Draws the frame into plane DrawPlane with the playfield's characters chosen by rule,
// puts what differs from the previous frame on the screen (all of it when a whole frame
// is due), then swaps the planes.
// Only the cells and objects that differ from the frame the planes hold are redrawn, and
// only their rows compared; the planes, the screen and its marks come out as
// RenderWholeFrame's, which draws and compares everything.
void RenderFrame(Machine& m, TileRule rule);
void RenderWholeFrame(Machine& m, TileRule rule);
// For whatever changes the planes or CharPixels other than a frame (a state put back, a
// board start): the next frame is drawn whole.
inline void ForgetDrawnFrame(Machine& m) { m.Drawn.valid = false; }
// The characters in 8 rows of 32; the whole plane goes to the screen, changed or not.
void ShowCharset(Machine& m);
// The screen goes black, and the next frame is put on it whole: the planes still hold
// the frame before, which the screen no longer shows.
void ClearScreen(Machine& m);
// The next frame goes to the screen whole, for a frontend that lost its copy.
inline void RequestWholeFrame(Machine& m) { m.WholeFrameDue = true; }
// The frame drawn last (the plane before DrawPlane) goes to the screen whole, every row
// marked: for a machine whose screen does not hold that frame, such as one just put back
// to an earlier frame boundary.
void ShowLastFrame(Machine& m);

}  // namespace brimtock
