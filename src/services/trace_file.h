#pragma once
// The instruction trace written into a file. Every write is checked: the first that
// fails (a full disk, a file system gone read-only) ends the trace, the lines after it
// are dropped, and Error() says which file and why, so that a trace is never cut short
// without a word.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace brimtock {

class TraceFile {
 public:
  // Creates the file, or empties the one there; Error() says why that failed.
  explicit TraceFile(std::filesystem::path path);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Whether lines are still written: the file opened and no write has failed.
  bool Writing() const { return file_ != nullptr && error_.empty(); }
  // One line and its line end; false once the trace has ended on a failure.
  bool Write(std::string_view line);
  // Flushes what is buffered and closes the file; false when that, or any write
  // before it, failed.
  bool Close();
  // What went wrong, in words for a player, naming the file; empty while nothing has.
  const std::string& Error() const { return error_; }

 private:
  void Fail(int error, bool opening);

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::string error_;
};

}  // namespace brimtock
