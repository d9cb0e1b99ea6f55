#include "services/file_system.h"

#include <cctype>

namespace brimtock {

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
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
  chosen.status = ChosenFile::Status::Unreadable;
  if (!probe.error.empty()) {
    std::string words = probe.error;  // as a sentence of its own, in the parentheses
    words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    chosen.reason = "it could not be opened (" + words + ")";
    return chosen;
  }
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
