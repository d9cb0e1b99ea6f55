#pragma once
// A fresh directory for one test's files, removed with everything in it at the end.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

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

// The ROM file names of each board, in loading order, with their expected sizes.
struct RomName {
  std::string_view name;
  std::size_t size;
};
extern const std::vector<RomName> kDravellaRomNames;
extern const std::vector<RomName> kQuenmoorRomNames;

// Writes a whole ROM set of zero bytes, each file at its expected size.
void WriteBlankRoms(const TempDir& dir, const std::vector<RomName>& names);

}  // namespace brimtock::testing
