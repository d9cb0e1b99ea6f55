/*
 * Gives a test its own directory under the system's temporary one, and fills either that directory
 * or a memory source with zeroed images sized from board.roms.
 */
#include "temp_dir.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace brimtock::testing {

TempDir::TempDir() {
  // Shared by the whole process, so directories made at once on several threads get different
  // numbers; the process id keeps parallel processes apart.
  static std::atomic<int> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("brimtock-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter++) + "-" + std::to_string(random()));
    // False means the name was already taken, so another is tried. Only a directory made by this
    // call becomes path_, which the destructor deletes.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be made");
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(std::string_view name,
                                     const std::vector<uint8_t>& bytes) const {
  const auto file = path_ / std::filesystem::path(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + file.string());
  return file;
}

void WriteBlankRoms(const TempDir& dir, const BoardDescription& board) {
  for (const RomImage& rom : board.roms) {
    dir.Write(rom.name, std::vector<uint8_t>(static_cast<std::size_t>(rom.size), 0));
  }
}

MemoryRomSource BlankRoms(const BoardDescription& board) {
  MemoryRomSource source;
  for (const RomImage& rom : board.roms) {
    source.Add(rom.name, std::vector<uint8_t>(static_cast<std::size_t>(rom.size), 0));
  }
  return source;
}

}  // namespace brimtock::testing
