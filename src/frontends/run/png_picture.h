#pragma once
// The picture as a player sees it at 1:1, the same pixels as the window's screenshot:
// the shown area of Machine::Screen (kShownWidth x kShownHeight) in the screen's palette,
// with the rows below the picture black. Written as a PNG without a window.

#include <cstdint>
#include <vector>

#include "machine.h"

namespace brimtock {

// kShownWidth x kShownHeight pixels, row by row, three bytes (red, green, blue) each.
std::vector<uint8_t> ShownRgb(const Picture& screen);

// ShownRgb as the bytes of a PNG file (8-bit RGB, no alpha); empty when the encoder failed.
std::vector<uint8_t> ShownPng(const Picture& screen);

}  // namespace brimtock
