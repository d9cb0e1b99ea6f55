#include "services/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace brimtock {

namespace {

namespace fs = std::filesystem;

}  // namespace

std::string ErrorInWords(int error) {
  switch (error) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "the disk is read-only";
    case EISDIR: return "a folder of that name is in the way";
    case ENOTDIR:
    case EEXIST: return "a file is in the way of its folder";
    default: break;
  }
  std::string text = std::generic_category().message(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

namespace {

std::string CouldNotSave(const fs::path& path, int error) {
  return "could not save \"" + path.string() + "\": " + ErrorInWords(error);
}

// A name beside the target that no other writer picks: this process, a count within it
// and the clock. A leftover of a crash keeps its name out of the way of the next save.
fs::path FreshName(const fs::path& target) {
  static std::atomic<unsigned> count{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name(1, '.');
  name += target.filename().string();
  for (const auto part : {static_cast<long long>(::getpid()), static_cast<long long>(count++),
                          static_cast<long long>(now)}) {
    name += '.';
    name += std::to_string(part);
  }
  name += ".tmp";
  return target.parent_path() / name;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process id in a name FreshName gives (".<name>.<pid>.<count>.<clock>.tmp"), or 0
// for any other name.
pid_t WriterOf(std::string_view name) {
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kEnd)) return 0;
  name.remove_suffix(kEnd.size());
  std::string_view fields[3];
  for (int i = 2; i >= 0; --i) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return 0;
    fields[i] = name.substr(dot + 1);
    if (!AllDigits(fields[i])) return 0;
    name = name.substr(0, dot);
  }
  if (name.size() < 2 || fields[0].size() > 9) return 0;  // ".": a target's name must follow
  return static_cast<pid_t>(std::stoi(std::string(fields[0])));
}

// A file of a save that did not finish: its process is gone, or it is older than any
// save takes (its number may since have gone to another process).
bool Stale(pid_t writer, const fs::path& file) {
  if (::kill(writer, 0) != 0 && errno == ESRCH) return true;
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  return !ec && fs::file_time_type::clock::now() - written > kStaleTemporaryAge;
}

}  // namespace

void RemoveStaleTemporaries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t writer = WriterOf(it->path().filename().native());
    std::error_code kind;
    if (writer <= 0 || !it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (Stale(writer, it->path())) fs::remove(it->path(), kind);
  }
}

std::string WriteFileAtomically(const fs::path& path, std::span<const uint8_t> bytes) {
  return WriteFileAtomically(path, bytes, [](int fd, const uint8_t* data, std::size_t size) {
    return ::write(fd, data, size);
  });
}

std::string WriteFileAtomically(const fs::path& path, std::span<const uint8_t> bytes,
                                const WriteSome& write) {
  if (path.filename().empty()) return "could not save \"" + path.string() + "\": it names a folder";
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CouldNotSave(path, ec.value());
  RemoveStaleTemporaries(folder);

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = FreshName(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return CouldNotSave(path, errno);
  }
  if (fd < 0) return CouldNotSave(path, EEXIST);
  auto fail = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return CouldNotSave(path, error);
  };

  // A file saved over keeps who may read it.
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd, old.st_mode & 07777);  // a failure leaves the usual mode: no reason to stop
  }

  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    const ssize_t n = write(fd, bytes.data() + done, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0 || static_cast<std::size_t>(n) > left) return fail(EIO);  // no progress
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);

  // Folders that cannot be flushed say EINVAL; there is nothing more to do on those.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = dir < 0 ? errno : 0;
  if (dir >= 0) {
    if (::fsync(dir) != 0 && errno != EINVAL) error = errno;
    ::close(dir);
  }
  if (error != 0) {
    return "\"" + path.string() +
           "\" was saved, but may not survive a power cut: " + ErrorInWords(error);
  }
  return {};
}

}  // namespace brimtock
