#include "frontends/run/png_picture.h"

#include <png.h>

#include <cstddef>

#include "video/video.h"

namespace brimtock {

std::vector<uint8_t> ShownRgb(const Picture& screen) {
  std::vector<uint8_t> rgb(static_cast<std::size_t>(kShownWidth) * kShownHeight * 3, 0);
  // Only the picture's rows: the rows of the shown area below it stay black, as the
  // window keeps them.
  for (int y = 0; y < Picture::kSize && y < kShownHeight; ++y) {
    const uint8_t* row = screen.Row(y);
    uint8_t* to = rgb.data() + static_cast<std::size_t>(y) * kShownWidth * 3;
    for (int x = 0; x < kShownWidth; ++x) {
      const Rgb c = ScreenPalette[row[x] & 3];
      *to++ = c.r;
      *to++ = c.g;
      *to++ = c.b;
    }
  }
  return rgb;
}

namespace {

void Append(png_structp png, png_bytep data, png_size_t size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + size);
}

void Flush(png_structp) {}

// The encoder reports a failure by jumping back to its setjmp; only the objects made
// before it live here, and they are freed by the caller's return.
bool Encode(std::vector<uint8_t>& out, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, kShownWidth, kShownHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Nothing but the pixels: no colour-space or gamma chunk, as in the window's screenshot,
// so that a reader takes the palette's values as they are.
std::vector<uint8_t> ShownPng(const Picture& screen) {
  std::vector<uint8_t> rgb = ShownRgb(screen);
  std::vector<png_bytep> rows(kShownHeight);
  for (int y = 0; y < kShownHeight; ++y) {
    rows[y] = rgb.data() + static_cast<std::size_t>(y) * kShownWidth * 3;
  }
  std::vector<uint8_t> png;
  png.reserve(16 << 10);
  if (!Encode(png, rows)) return {};
  return png;
}

}  // namespace brimtock
