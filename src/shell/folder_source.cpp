/*
 * Checks a file's length through the host before reading it, then turns the outcome into a status
 * and a reason.
 */
#include "shell/folder_source.h"

#include <algorithm>
#include <cstdint>

namespace brimtock {

RomFileRead FolderRomSource::Read(std::string_view name, std::size_t maxBytes) {
  RomFileRead read;
  read.place = folder_.string();
  const std::filesystem::path path = folder_ / std::filesystem::path(name);
  const int64_t length = host_.FileLength(path);
  if (length < 0) return read;
  if (length == 0) {
    read.status = RomFileRead::Status::Empty;
    return read;
  }
  // With maxBytes 4096, a 5000-byte file gives its first 4096 bytes and still counts as Ok.
  const auto wanted = std::min(static_cast<std::size_t>(length), maxBytes);
  FileBytes file = host_.ReadFile(path, wanted);
  // Stands for both failures below; only a full read replaces it.
  read.status = RomFileRead::Status::Unreadable;
  if (!file.ok) {
    read.reason = file.error;
  } else if (file.bytes.size() < wanted) {
    read.reason = "it became shorter while it was read";
  } else {
    read.status = RomFileRead::Status::Ok;
    read.bytes = std::move(file.bytes);
    read.bytes.resize(wanted);
  }
  return read;
}

}  // namespace brimtock
