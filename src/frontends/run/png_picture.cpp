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

std::vector<uint8_t> ShownPng(const Picture& screen) {
  const std::vector<uint8_t> rgb = ShownRgb(screen);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kShownWidth;
  image.height = kShownHeight;
  image.format = PNG_FORMAT_RGB;
  const png_int_32 stride = kShownWidth * 3;
  // The first call asks for the size, the second writes.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), stride, nullptr)) {
    png_image_free(&image);
    return {};
  }
  std::vector<uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), stride, nullptr)) {
    png_image_free(&image);
    return {};
  }
  png.resize(size);
  return png;
}

}  // namespace brimtock
