/*
 * Keeps a file system for tests in a map from path text to nodes, each with a kind, an error and
 * shared bytes, without touching the disk. Tests fill it with the adding methods and Deny, and the
 * code under test sees it through the reading and writing ones. They all reach the map through
 * Key, so different spellings of a path meet at one node. Writing a file puts a new node in place
 * of the old, while a file made by Create shares its node's bytes and grows them in place.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace brimtock::testing {

// "/a/./b/../c/" becomes "/a/c". This works on the text alone, so a relative path is not matched
// with its absolute form.
std::string MemoryFileSystem::Key(const std::filesystem::path& path) {
  std::string key = path.lexically_normal().generic_string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// For "/saves/one/a.state" this marks "/saves/one" and "/saves". The walk ends at the root, or at
// the empty path if relative. Only the kind is set, so an error already on a folder stays.
void MemoryFileSystem::AddParents(const std::filesystem::path& path) {
  const std::filesystem::path normal = path.lexically_normal();
  for (std::filesystem::path up = normal.parent_path(); !up.empty() && up != up.root_path();
       up = up.parent_path()) {
    nodes_[Key(up)].kind = FileKind::Directory;
  }
}

void MemoryFileSystem::Add(const std::filesystem::path& path, std::vector<uint8_t> bytes) {
  AddParents(path);
  Node node;
  *node.bytes = std::move(bytes);
  // The whole node is replaced, including an error set by Deny, so Deny has to come after Add.
  nodes_[Key(path)] = std::move(node);
}

void MemoryFileSystem::AddFolder(const std::filesystem::path& path) {
  AddParents(path);
  nodes_[Key(path)].kind = FileKind::Directory;
}

void MemoryFileSystem::AddOther(const std::filesystem::path& path, FileKind kind,
                                std::string error) {
  AddParents(path);
  Node node;
  node.kind = kind;
  node.error = std::move(error);
  nodes_[Key(path)] = std::move(node);
}

void MemoryFileSystem::Deny(const std::filesystem::path& path, std::string error) {
  nodes_[Key(path)].error = std::move(error);
}

void MemoryFileSystem::Remove(const std::filesystem::path& path) { nodes_.erase(Key(path)); }

// Looks up without the map's [], which would create a node for each path merely asked about.
const MemoryFileSystem::Node* MemoryFileSystem::Find(const std::filesystem::path& path) const {
  const auto it = nodes_.find(Key(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

const MemoryFileSystem::Node* MemoryFileSystem::ReadableFile(
    const std::filesystem::path& path) const {
  const Node* node = Find(path);
  return node != nullptr && node->kind == FileKind::Regular && node->error.empty() ? node : nullptr;
}

// Ignores the node's error, so a test can still look into a file it has denied.
const std::vector<uint8_t>* MemoryFileSystem::Bytes(const std::filesystem::path& path) const {
  const Node* node = Find(path);
  return node != nullptr && node->kind == FileKind::Regular ? node->bytes.get() : nullptr;
}

int64_t MemoryFileSystem::FileLength(const std::filesystem::path& path) {
  const Node* node = Find(path);
  if (node == nullptr || node->kind != FileKind::Regular) return -1;
  return static_cast<int64_t>(node->bytes->size());
}

FileBytes MemoryFileSystem::ReadFile(const std::filesystem::path& path, std::size_t maxBytes) {
  FileBytes result;
  const Node* node = ReadableFile(path);
  if (node == nullptr) {
    result.error = "it could not be opened";
    return result;
  }
  // A longer file is cut to maxBytes and still counts as read.
  const std::size_t n = std::min(maxBytes, node->bytes->size());
  result.bytes.assign(node->bytes->begin(), node->bytes->begin() + static_cast<std::ptrdiff_t>(n));
  result.ok = true;
  return result;
}

FileProbe MemoryFileSystem::Probe(const std::filesystem::path& path) {
  const Node* node = Find(path);
  if (node == nullptr) return {};
  return {node->kind, node->error};
}

std::vector<std::string> MemoryFileSystem::List(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  const std::string key = Key(folder);
  for (const auto& [path, node] : nodes_) {
    const std::filesystem::path p(path);
    // The root is its own parent, so without the second test it would be listed inside itself.
    if (Key(p.parent_path()) == key && path != key) names.push_back(p.filename().string());
  }
  return names;
}

namespace {

class MemoryReadableFile : public brimtock::ReadableFile {
 public:
  explicit MemoryReadableFile(std::shared_ptr<const std::vector<uint8_t>> bytes)
      : bytes_(std::move(bytes)) {}
  uint64_t Length() const override { return bytes_->size(); }
  int64_t ReadAt(uint64_t offset, uint8_t* data, std::size_t size, std::string&) override {
    // Also keeps the subtraction below from wrapping. Reading 5 bytes at offset 8 of 10 gives 2.
    if (offset >= bytes_->size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes_->size() - offset);
    std::memcpy(data, bytes_->data() + offset, n);
    return static_cast<int64_t>(n);
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

class MemoryGrowingFile : public GrowingFile {
 public:
  explicit MemoryGrowingFile(std::shared_ptr<std::vector<uint8_t>> bytes)
      : bytes_(std::move(bytes)) {}
  std::string Append(std::span<const uint8_t> bytes) override {
    bytes_->insert(bytes_->end(), bytes.begin(), bytes.end());
    return {};
  }

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;
};

}  // namespace

OpenedFile MemoryFileSystem::OpenForReading(const std::filesystem::path& path) {
  OpenedFile opened;
  const Node* node = Find(path);
  if (node == nullptr) {
    // The kind is judged before the error, so an error given to AddOther for another kind shows
    // only in Probe.
    opened.error = "no such file or directory";
  } else if (node->kind != FileKind::Regular) {
    opened.error = "it is not a regular file";
  } else if (!node->error.empty()) {
    opened.error = node->error;
  } else {
    // A copy, as an open file keeps the bytes it had when a later write replaces them.
    opened.file = std::make_unique<MemoryReadableFile>(
        std::make_shared<const std::vector<uint8_t>>(*node->bytes));
  }
  return opened;
}

std::string MemoryFileSystem::WriteAtomically(const std::filesystem::path& path,
                                              std::span<const uint8_t> bytes) {
  // Only a folder blocks the write; an error set by Deny does not, and Add then drops it.
  if (const Node* node = Find(path); node != nullptr && node->kind == FileKind::Directory) {
    return "could not save \"" + path.string() + "\": a folder of that name is in the way";
  }
  Add(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return {};
}

CreatedFile MemoryFileSystem::Create(const std::filesystem::path& path) {
  CreatedFile created;
  if (const Node* node = Find(path); node != nullptr && node->kind != FileKind::Regular) {
    created.error = "it could not be created (Is a directory)";
    return created;
  }
  Add(path, {});
  // Shares the vector of the node just added, so appended bytes show in Bytes and ReadFile at
  // once, until another write replaces the node.
  created.file = std::make_unique<MemoryGrowingFile>(nodes_[Key(path)].bytes);
  return created;
}

}  // namespace brimtock::testing
