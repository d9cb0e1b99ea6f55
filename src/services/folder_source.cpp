/*
 * Turns a file name into the bytes of a ROM image, or into a status and a reason why there are
 * none. Read settles the path, searching the folder for another spelling only under AnyCase, and
 * hands it to ReadPath. There FileLength decides first, ReadFile follows for a file that has
 * bytes, and Probe is asked only after one of them has failed, to put the failure into words.
 */
#include "services/folder_source.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brimtock {

std::string AsciiLower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string NotAFileReason(const FileProbe& probe) {
  switch (probe.kind) {
    case FileKind::Missing:
    case FileKind::Regular: return {};
    case FileKind::Directory: return "it is a directory";
    case FileKind::Device: return "it is a device";
    case FileKind::Pipe: return "it is a named pipe";
    case FileKind::Socket: return "it is a socket";
    case FileKind::BrokenLink: return "it is a symbolic link that leads nowhere";
    case FileKind::LinkLoop: return "it is a symbolic link that leads round in a loop";
    case FileKind::Other: break;
  }
  return probe.error.empty() ? "it is not a regular file"
                             : "it cannot be looked at: " + probe.error;
}

std::filesystem::path NameInAnyCase(FileSystem& files, const std::filesystem::path& folder,
                                    std::string_view name) {
  std::filesystem::path exact = folder / std::filesystem::path(name);
  // Anything that stands there wins, even a directory or a broken link, so the reader can name it
  // instead of passing on to another spelling.
  if (files.Probe(exact).kind != FileKind::Missing) return exact;
  const std::string wanted = AsciiLower(name);
  std::vector<std::string> found;
  for (std::string& entry : files.List(folder)) {
    if (AsciiLower(entry) == wanted) found.push_back(std::move(entry));
  }
  if (found.empty()) return exact;
  // Taking the smallest name makes the choice independent of the order List gives: of "rom.bin"
  // and "ROM.BIN" it is "ROM.BIN", as capitals sort before small letters.
  return folder / *std::min_element(found.begin(), found.end());
}

RomFileRead FolderRomSource::Read(std::string_view name, std::size_t maxBytes) {
  const std::filesystem::path path = match_ == NameMatch::AnyCase
                                         ? NameInAnyCase(files_, folder_, name)
                                         : folder_ / std::filesystem::path(name);
  return ReadPath(path, maxBytes);
}

RomFileRead FolderRomSource::ReadPath(const std::filesystem::path& path, std::size_t maxBytes) {
  RomFileRead read;
  read.place = folder_.string();
  const int64_t length = files_.FileLength(path);
  if (length < 0) {
    const FileProbe probe = files_.Probe(path);
    read.reason = NotAFileReason(probe);
    if (read.reason.empty()) return read;  // nothing there, or a regular file the system denies
    read.status = probe.kind == FileKind::Other && !probe.error.empty()
                      ? RomFileRead::Status::Unreadable
                      : RomFileRead::Status::NotAFile;
    return read;
  }
  if (length == 0) {
    read.status = RomFileRead::Status::Empty;
    return read;
  }
  // A file of 5000 bytes with maxBytes 4096 gives 4096; one of 100 bytes gives 100, and a read
  // that brings fewer than that counts as a failure below.
  const auto wanted = std::min(static_cast<std::size_t>(length), maxBytes);
  FileBytes file = files_.ReadFile(path, wanted);
  read.status = RomFileRead::Status::Unreadable;
  if (!file.ok) {
    // The system's reason when the file is still there and cannot be opened; else the
    // file system's words (a file gone since its length was taken, a failed read).
    const FileProbe probe = files_.Probe(path);
    read.reason = probe.kind == FileKind::Regular && !probe.error.empty()
                      ? "it cannot be read: " + probe.error
                      : file.error;
  } else if (file.bytes.size() < wanted) {
    read.reason = "it became shorter while it was read";
  } else {
    read.status = RomFileRead::Status::Ok;
    read.bytes = std::move(file.bytes);
    read.bytes.resize(wanted);
    // The whole file's length, which is more than bytes.size() when maxBytes cut the read.
    read.length = length;
  }
  return read;
}

}  // namespace brimtock
