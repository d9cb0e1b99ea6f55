#pragma once
// The file system of Windows. Paths are held as the system's wide characters; names read
// from a folder come back as UTF-8. An atomic write goes to a file of a fresh name in the
// same folder, is committed to the disk, and that file is moved over the old one in one
// step that is itself written through to the disk before it returns.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "services/file_system.h"
#include "services/fresh_name.h"

namespace brimtock {

// How the bytes of an atomic write reach the file: as _write, it writes some of size
// bytes to fd and returns how many, or -1 with errno set. Tests hand in one that fails
// part way.
using WriteSome = std::function<ssize_t(int fd, const uint8_t* data, std::size_t size)>;

class WindowsFileSystem : public FileSystem {
 public:
  WindowsFileSystem();
  explicit WindowsFileSystem(WriteSome write) : write_(std::move(write)) {}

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

// A Windows error code (GetLastError) in words for a player.
std::string SystemErrorInWords(unsigned long code);

}  // namespace brimtock
