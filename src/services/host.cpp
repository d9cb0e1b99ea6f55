#include "services/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

namespace brimtock {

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
  if (in.bad()) {
    result.bytes.clear();
    result.error = "reading it failed";
    return result;
  }
  result.bytes.resize(static_cast<std::size_t>(in.gcount()));
  result.ok = true;
  return result;
}

namespace {

// The system's message for an error, as a clause: "permission denied".
std::string SystemWords(const std::error_code& ec) {
  std::string words = ec.message();
  if (!words.empty())
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

bool NothingThere(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

}  // namespace

FileProbe Host::Probe(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  FileProbe probe;
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (ec || !fs::exists(own)) {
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
    case fs::file_type::regular: {
      probe.kind = FileKind::Regular;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      if (fd < 0) {
        probe.error = SystemWords(std::error_code(errno, std::system_category()));
      } else {
        ::close(fd);
      }
      break;
    }
    case fs::file_type::directory: probe.kind = FileKind::Directory; break;
    case fs::file_type::character:
    case fs::file_type::block: probe.kind = FileKind::Device; break;
    case fs::file_type::fifo: probe.kind = FileKind::Pipe; break;
    case fs::file_type::socket: probe.kind = FileKind::Socket; break;
    default: probe.kind = FileKind::Other; break;
  }
  return probe;
}

void Host::WaitUntil(Clock::time_point due) { std::this_thread::sleep_until(due); }

}  // namespace brimtock
