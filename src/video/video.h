#pragma once
// Character decoding, the frame buffer, frame rendering and the character-set viewer.

#include <array>
#include <cstdint>

#include "machine.h"

namespace brimtock {

// Colours of pixel values 0..3.
inline constexpr std::array<Rgb, 4> ScreenPalette = {Rgb{0, 0, 0}, Rgb{0, 0, 128}, Rgb{0, 128, 0},
                                                     Rgb{0, 128, 128}};

// Bit i of GfxRom, counted from the most significant end of each byte.
int GfxBit(const Machine& m, int16_t index);
void DecodeCharset(Machine& m);
// Draws character code t with its top-left pixel at (8 cx, 8 cy) into plane DrawPlane.
void DrawTile(Machine& m, int t, int16_t cx, int16_t cy);
void DrawObject(Machine& m, uint8_t picture, uint8_t h, uint8_t v);
void RenderFrame(Machine& m);
void ShowCharset(Machine& m);

}  // namespace brimtock
