#pragma once
// Zip archives made with libzip for tests and fuzz seeds.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brimtock::testing {

struct ZipEntry {
  std::string name;  // as stored, unchecked: "../x" and "/x" go in as they are
  std::vector<uint8_t> bytes;
};

// The archive's bytes; entries deflated unless stored is set.
std::vector<uint8_t> ZipBytes(const std::vector<ZipEntry>& entries, bool stored = false);

// The archive written to path; returns path.
std::filesystem::path WriteZip(const std::filesystem::path& path,
                               const std::vector<ZipEntry>& entries, bool stored = false);

}  // namespace brimtock::testing
