/*
 * Answers file, timing and exit requests with the standard library alone, and reports file
 * failures in return values.
 */
#include "shell/host.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

namespace brimtock {

// Ends at once: no destructors or atexit handlers run.
void Host::EndProgram() { std::_Exit(0); }

int64_t Host::FileLength(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

FileBytes Host::ReadFile(const std::filesystem::path& path, std::size_t maxBytes) {
  FileBytes result;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = "it could not be opened";
    return result;
  }
  result.bytes.resize(maxBytes);
  in.read(reinterpret_cast<char*>(result.bytes.data()), static_cast<std::streamsize>(maxBytes));
  // Reaching the end early sets eofbit and failbit, not badbit, so a 10-byte file read with
  // maxBytes 16 passes here and is trimmed to 10.
  if (in.bad()) {
    result.bytes.clear();
    result.error = "reading it failed";
    return result;
  }
  result.bytes.resize(static_cast<std::size_t>(in.gcount()));
  result.ok = true;
  return result;
}

void Host::WaitUntil(Clock::time_point due) { std::this_thread::sleep_until(due); }

}  // namespace brimtock
