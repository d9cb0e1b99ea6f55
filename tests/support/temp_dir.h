#pragma once
// A fresh directory for one test's files, removed with everything in it at the end.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "boards/board.h"
#include "boards/roms.h"

namespace brimtock::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file of raw bytes; returns its path.
  std::filesystem::path Write(std::string_view name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

// Writes every image of the board, zero bytes at its expected size.
void WriteBlankRoms(const TempDir& dir, const BoardDescription& board);

// The same set in memory.
MemoryRomSource BlankRoms(const BoardDescription& board);

}  // namespace brimtock::testing
