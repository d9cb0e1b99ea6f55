/*
 * Reads a whole label file into memory and hands its text to ParseLabels. Each check before that
 * ends in a LabelFile holding a single problem, so a caller finds failures of reading in the same
 * list as other problems.
 */
#include "services/label_file.h"

#include <cstdint>
#include <string>
#include <utility>

namespace brimtock {

namespace {

LabelFile FileProblem(std::string text) {
  LabelFile file;
  file.problems.push_back({0, std::move(text)});
  return file;
}

std::string MoreThanAllowed(const std::filesystem::path& path) {
  return path.string() + " is more than the " + std::to_string(kLabelFileMaxBytes >> 20) +
         " MiB a label file may hold";
}

}  // namespace

LabelFile LoadLabels(FileSystem& files, const std::filesystem::path& path) {
  const int64_t length = files.FileLength(path);
  if (length < 0) return FileProblem(path.string() + " was not found");
  // The cast keeps the value because negative lengths have already returned; the shift by 20 in
  // the messages turns bytes into whole MiB.
  if (static_cast<std::uintmax_t>(length) > kLabelFileMaxBytes) {
    return FileProblem(path.string() + " is " + std::to_string(length) + " bytes, more than the " +
                       std::to_string(kLabelFileMaxBytes >> 20) + " MiB a label file may hold");
  }
  // One byte past the limit: a file that grew since its length was taken is refused too.
  const FileBytes read = files.ReadFile(path, static_cast<std::size_t>(kLabelFileMaxBytes) + 1);
  if (!read.ok) return FileProblem(path.string() + " could not be read");
  if (read.bytes.size() > kLabelFileMaxBytes) return FileProblem(MoreThanAllowed(path));
  return ParseLabels(
      std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
}

}  // namespace brimtock
