#include "services/trace_file.h"

#include <cerrno>

#include "services/native_file_system.h"

namespace brimtock {

TraceFile::TraceFile(std::filesystem::path path) : path_(std::move(path)) {
  errno = 0;
#if defined(_WIN32)
  file_ = _wfopen(path_.c_str(), L"wb");  // the same bytes on every system
  // Windows refuses a folder as it refuses a file it may not write.
  if (file_ == nullptr && errno == EACCES && std::filesystem::is_directory(path_)) errno = EISDIR;
#else
  file_ = std::fopen(path_.c_str(), "w");
#endif
  if (file_ == nullptr) Fail(errno, true);
}

TraceFile::~TraceFile() { Close(); }

void TraceFile::Fail(int error, bool opening) {
  if (!error_.empty()) return;  // the first failure is the one to tell
  const std::string reason = error != 0 ? ErrorInWords(error) : "the write failed";
  // Appended piece by piece: GCC 12 warns wrongly of overlap in "text" + string&&.
  error_ = opening ? "\"" : "the trace into \"";
  error_.append(path_.string()).append(opening ? "\" cannot be written: " : "\" stopped: ");
  error_.append(reason);
}

bool TraceFile::Write(std::string_view line) {
  if (!Writing()) return false;
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fputc('\n', file_) == EOF) {
    Fail(errno, false);
    return false;
  }
  return true;
}

bool TraceFile::Close() {
  if (file_ == nullptr) return error_.empty();
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  const int flushError = errno;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed) Fail(flushError, false);
  if (!closed) Fail(errno, false);
  return error_.empty();
}

}  // namespace brimtock
