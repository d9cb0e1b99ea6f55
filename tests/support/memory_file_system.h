#pragma once
// A file system held in memory, for tests and fuzzers: files, folders and the other
// things that may stand at a path (a device, a pipe, a file that cannot be read), so that
// ROM places, archives, saves and recordings run on one without a disk.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/file_system.h"

namespace brimtock::testing {

class MemoryFileSystem : public FileSystem {
 public:
  // A regular file; the folders to it are there too.
  void Add(const std::filesystem::path& path, std::vector<uint8_t> bytes);
  void AddFolder(const std::filesystem::path& path);
  // Something else at path: a device, a pipe, a symbolic link that leads nowhere.
  void AddOther(const std::filesystem::path& path, FileKind kind, std::string error = {});
  // The file at path, kept as it is, can no longer be opened: error is why.
  void Deny(const std::filesystem::path& path, std::string error);
  void Remove(const std::filesystem::path& path);
  // The bytes of the regular file at path; none when there is none.
  const std::vector<uint8_t>* Bytes(const std::filesystem::path& path) const;

  int64_t FileLength(const std::filesystem::path& path) override;
  FileBytes ReadFile(const std::filesystem::path& path, std::size_t maxBytes) override;
  FileProbe Probe(const std::filesystem::path& path) override;
  std::vector<std::string> List(const std::filesystem::path& folder) override;
  OpenedFile OpenForReading(const std::filesystem::path& path) override;
  std::string WriteAtomically(const std::filesystem::path& path,
                              std::span<const uint8_t> bytes) override;
  CreatedFile Create(const std::filesystem::path& path) override;

 private:
  struct Node {
    FileKind kind = FileKind::Regular;
    std::string error;
    std::shared_ptr<std::vector<uint8_t>> bytes = std::make_shared<std::vector<uint8_t>>();
  };
  static std::string Key(const std::filesystem::path& path);
  const Node* Find(const std::filesystem::path& path) const;
  const Node* ReadableFile(const std::filesystem::path& path) const;
  void AddParents(const std::filesystem::path& path);
  std::map<std::string, Node> nodes_;
};

}  // namespace brimtock::testing
