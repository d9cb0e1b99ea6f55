// gfxrom <charset text> <plane 0 image> <plane 1 image>
// Writes the two graphics ROM images of a board from the character set text.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "charset_text.h"

namespace {

bool WriteImage(const char* path, const std::array<uint8_t, brimtock::demo::kPlaneBytes>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then still reaches the test below, as
  // does a failed open.
  out.close();
  if (!out) {
    std::cerr << path << ": cannot write the image\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: gfxrom <charset text> <plane 0 image> <plane 1 image>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot read the character set\n";
    return 1;
  }
  std::ostringstream text;
  // An empty file gives an empty string, which parses without error into a blank set: both images
  // come out all zeros.
  text << in.rdbuf();
  const auto parsed = brimtock::demo::ParseCharacterSet(text.str());
  if (!parsed.error.empty()) {
    std::cerr << argv[1] << ": " << parsed.error << "\n";
    return 1;
  }
  const auto images = brimtock::demo::EncodePlanes(parsed.set);
  // If the first image fails, the second is not tried. Both paths are removed either way, so that
  // half a pair is not left behind.
  if (!WriteImage(argv[2], images.plane0) || !WriteImage(argv[3], images.plane1)) {
    std::remove(argv[2]);
    std::remove(argv[3]);
    return 1;
  }
  return 0;
}
