#pragma once
// The file system of a POSIX system. An atomic write goes to a file of a fresh name in
// the same folder, is flushed to the disk, and that file is renamed over the old one;
// then the folder itself is flushed, so the rename is on the disk too. (A failure to
// flush the folder comes after the rename: the new bytes are in place, but may not
// survive a power cut, and the message says so.)

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "services/file_system.h"
#include "services/fresh_name.h"

namespace brimtock {

// How the bytes of an atomic write reach the file: as ::write, it writes some of size
// bytes to fd and returns how many, or -1 with errno set. Tests hand in one that fails
// part way.
using WriteSome = std::function<ssize_t(int fd, const uint8_t* data, std::size_t size)>;

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem();
  explicit PosixFileSystem(WriteSome write) : write_(std::move(write)) {}

  int64_t FileLength(const std::filesystem::path& path) override;
  FileBytes ReadFile(const std::filesystem::path& path, std::size_t maxBytes) override;
  FileProbe Probe(const std::filesystem::path& path) override;
  std::vector<std::string> List(const std::filesystem::path& folder) override;
  OpenedFile OpenForReading(const std::filesystem::path& path) override;
  std::string WriteAtomically(const std::filesystem::path& path,
                              std::span<const uint8_t> bytes) override;
  CreatedFile Create(const std::filesystem::path& path) override;

 private:
  WriteSome write_;
};

}  // namespace brimtock
