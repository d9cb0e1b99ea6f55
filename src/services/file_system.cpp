/*
 * Turns paths and system errors into text a player can read, and sorts what stands at a path
 * before it is read. ReadChosenFile asks the FileSystem's Probe first and calls ReadFile only for
 * a regular file that opened. ProbeWithOpen does the sorting on standard library calls, leaving
 * the trial open to its caller's function. No state is kept between calls.
 */
#include "services/file_system.h"

#include <cctype>
#include <cerrno>

namespace brimtock {

std::filesystem::path PathFromUtf8(std::string_view text) {
  // The char8_t elements make path take the bytes as UTF-8; they are copied unchecked.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ErrorInWords(int error) {
  switch (error) {
    case ENOSPC: return "the disk is full";
#ifdef EDQUOT
    case EDQUOT: return "the disk quota is used up";
#endif
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "the disk is read-only";
    case EISDIR: return "a folder of that name is in the way";
    case ENOTDIR:
    case EEXIST: return "a file is in the way of its folder";
    default: break;
  }
  return SystemWords(std::error_code(error, std::generic_category()));
}

std::string SystemWords(const std::error_code& ec) {
  std::string words = ec.message();
  // An empty message has no first letter to change; the cast keeps bytes above 127 from reaching
  // tolower as negative values, which is undefined.
  if (!words.empty())
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

bool NothingThere(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

FileProbe ProbeWithOpen(const std::filesystem::path& path,
                        std::string (*openError)(const std::filesystem::path&)) {
  namespace fs = std::filesystem;
  FileProbe probe;
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (ec || !fs::exists(own)) {
    // Plain absence leaves the default Missing with no error; a failure such as a folder that may
    // not be searched becomes Other.
    if (ec && !NothingThere(ec)) {
      probe.kind = FileKind::Other;
      probe.error = SystemWords(ec);
    }
    return probe;
  }
  fs::file_status target = own;
  if (fs::is_symlink(own)) {
    target = fs::status(path, ec);
    if (ec == std::errc::too_many_symbolic_link_levels) {
      probe.kind = FileKind::LinkLoop;
      return probe;
    }
    // A dead link can show up as an error or as a not-found status, so both are tested.
    if (NothingThere(ec) || (!ec && !fs::exists(target))) {
      probe.kind = FileKind::BrokenLink;
      return probe;
    }
    if (ec) {
      probe.kind = FileKind::Other;
      probe.error = SystemWords(ec);
      return probe;
    }
  }
  switch (target.type()) {
    case fs::file_type::regular:
      probe.kind = FileKind::Regular;
      // The kind stays Regular even when the open fails, so callers must look at error too.
      probe.error = openError(path);
      break;
    case fs::file_type::directory: probe.kind = FileKind::Directory; break;
    case fs::file_type::character:
    case fs::file_type::block: probe.kind = FileKind::Device; break;
    case fs::file_type::fifo: probe.kind = FileKind::Pipe; break;
    case fs::file_type::socket: probe.kind = FileKind::Socket; break;
    default: probe.kind = FileKind::Other; break;
  }
  return probe;
}

ChosenFile ReadChosenFile(FileSystem& files, const std::filesystem::path& path,
                          std::size_t maxBytes) {
  ChosenFile chosen;
  const FileProbe probe = files.Probe(path);
  if (probe.kind == FileKind::Missing || probe.kind == FileKind::BrokenLink) return chosen;
  if (probe.kind != FileKind::Regular) {
    chosen.status = ChosenFile::Status::NotAFile;
    return chosen;
  }
  // Set ahead of both failure returns below; Ok replaces it only once the bytes are read.
  chosen.status = ChosenFile::Status::Unreadable;
  if (!probe.error.empty()) {
    std::string words = probe.error;  // as a sentence of its own, in the parentheses
    words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    chosen.reason = "it could not be opened (" + words + ")";
    return chosen;
  }
  // The file can change after the probe, so the read's own result still decides.
  FileBytes read = files.ReadFile(path, maxBytes);
  if (!read.ok) {
    chosen.reason = read.error;
    return chosen;
  }
  chosen.status = ChosenFile::Status::Ok;
  chosen.bytes = std::move(read.bytes);
  return chosen;
}

}  // namespace brimtock
