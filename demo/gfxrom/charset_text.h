#pragma once
// The demo character set as text, and the two graphics ROM images made from it.
//
// Text: blocks of a header line and pixel rows, top row first.
//   char <code> <label>   8 rows of 8 pixels
//   pair <code> <label>   8 rows of 16 pixels: <code> on the left, <code> + 1 on the right
// Pixel symbols: '.' or '0' = 0, '+' or '1' = 1, 'o' or '2' = 2, '#' or '3' = 3.
// Blank lines and lines starting with ';' are skipped.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brimtock::demo {

inline constexpr int kCharacters = 256;
inline constexpr int kPlaneBytes = 2048;  // 8 bytes a character, one bit plane

// Pixel (row g, column l) of character c is pixels[c][8 * g + l], a value 0..3.
struct CharacterSet {
  std::array<std::array<uint8_t, 64>, kCharacters> pixels{};
  std::array<bool, kCharacters> defined{};
};

struct ParsedCharacterSet {
  CharacterSet set;
  std::string error;  // empty when the text is well formed; else "line N: what is wrong"
};

ParsedCharacterSet ParseCharacterSet(std::string_view text);

// Bit plane p holds bit p of every pixel: byte 8c + l is column l of character c,
// and its bit g (the bit of value 1 << g) is row g.
struct PlaneImages {
  std::array<uint8_t, kPlaneBytes> plane0{};
  std::array<uint8_t, kPlaneBytes> plane1{};
};

PlaneImages EncodePlanes(const CharacterSet& set);

}  // namespace brimtock::demo
