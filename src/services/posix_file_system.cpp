/*
 * Reads, lists, probes and writes files through POSIX calls and the standard library, reporting
 * failures as values and sentences. An atomic write clears leftovers of dead saves from the
 * folder, fills a new temporary file beside the target, flushes it and renames it into place, in
 * that order, so the old file stays whole until the new one is complete. Files opened for reading
 * or growing are handed out as objects that own their descriptor or stream and close it when
 * destroyed.
 */
#include "services/posix_file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

namespace brimtock {

namespace {

namespace fs = std::filesystem;

}  // namespace

// ------------------------------------------------------------------ reading

PosixFileSystem::PosixFileSystem()
    : write_(
          [](int fd, const uint8_t* data, std::size_t size) { return ::write(fd, data, size); }) {}

// Symbolic links are followed, so a link to a regular file gives that file's length. An empty file
// gives 0; -1 covers everything that is not a regular file and a size that cannot be taken.
int64_t PosixFileSystem::FileLength(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return -1;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

FileBytes PosixFileSystem::ReadFile(const fs::path& path, std::size_t maxBytes) {
  FileBytes result;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = "it could not be opened";
    return result;
  }
  // The buffer takes maxBytes at once, however short the file is, and is cut to the bytes read at
  // the end.
  result.bytes.resize(maxBytes);
  in.read(reinterpret_cast<char*>(result.bytes.data()), static_cast<std::streamsize>(maxBytes));
  // A file shorter than maxBytes sets the stream's eof and fail bits but not bad, so a short read
  // counts as success and the caller must compare sizes.
  if (in.bad()) {
    result.bytes.clear();
    result.error = "reading it failed";
    return result;
  }
  result.bytes.resize(static_cast<std::size_t>(in.gcount()));
  result.ok = true;
  return result;
}

FileProbe PosixFileSystem::Probe(const fs::path& path) {
  // Opened without waiting on a pipe or a terminal, as nothing is read.
  return ProbeWithOpen(path, [](const fs::path& regular) -> std::string {
    const int fd = ::open(regular.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return SystemWords(std::error_code(errno, std::system_category()));
    ::close(fd);
    return {};
  });
}

std::vector<std::string> PosixFileSystem::List(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error ends the loop without being reported: a folder that cannot be opened gives an empty
  // list, and one that fails part way gives the names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

namespace {

class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(int fd, uint64_t length) : fd_(fd), length_(length) {}
  ~PosixReadableFile() override { ::close(fd_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  uint64_t Length() const override { return length_; }
  int64_t ReadAt(uint64_t offset, uint8_t* data, std::size_t size, std::string& error) override {
    // The length is the one taken when the file was opened, so bytes added to the file later are
    // not reached from an offset past it.
    if (offset >= length_ || size == 0) return 0;
    for (;;) {
      const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      error = ErrorInWords(errno);
      return -1;
    }
  }

 private:
  int fd_;
  uint64_t length_;
};

}  // namespace

OpenedFile PosixFileSystem::OpenForReading(const fs::path& path) {
  OpenedFile opened;
  // Not blocking: a pipe put in a file's place must not keep the program waiting.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    opened.error = ErrorInWords(errno);
    return opened;
  }
  struct stat info;
  // Asked of the open descriptor and not of the path, so the file that is judged is the one that
  // will be read, even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) {
    opened.error = ErrorInWords(errno);
    ::close(fd);
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    opened.error = "it is not a regular file";
    ::close(fd);
    return opened;
  }
  opened.file = std::make_unique<PosixReadableFile>(fd, static_cast<uint64_t>(info.st_size));
  return opened;
}

// ------------------------------------------------------------------ atomic writes

namespace {

std::string CouldNotSave(const fs::path& path, int error) {
  return "could not save \"" + path.string() + "\": " + ErrorInWords(error);
}

// A file of a save that did not finish: its process is gone, or it is older than any
// save takes (its number may since have gone to another process).
bool Stale(pid_t writer, const fs::path& file) {
  // Signal 0 sends nothing and only tests whether the process exists. Another error, such as EPERM
  // for another user's process, means it does exist, so only ESRCH counts as gone.
  if (::kill(writer, 0) != 0 && errno == ESRCH) return true;
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  return !ec && fs::file_time_type::clock::now() - written > kStaleTemporaryAge;
}

void RemoveStaleTemporaries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto writer = static_cast<pid_t>(WriterOf(it->path().filename().native()));
    std::error_code kind;
    // A writer of 0 marks a name FreshName did not give, and kill would take 0 as the caller's own
    // process group. The link test is separate because is_regular_file follows links.
    if (writer <= 0 || !it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (Stale(writer, it->path())) fs::remove(it->path(), kind);
  }
}

}  // namespace

std::string PosixFileSystem::WriteAtomically(const fs::path& path, std::span<const uint8_t> bytes) {
  if (path.filename().empty()) return "could not save \"" + path.string() + "\": it names a folder";
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CouldNotSave(path, ec.value());
  RemoveStaleTemporaries(folder);

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = FreshName(path, ::getpid());
    // O_EXCL refuses a name that already exists, links included, so no other file is overwritten.
    // Only that refusal leads to another name, up to 16 times; other errors end the save.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return CouldNotSave(path, errno);
  }
  if (fd < 0) return CouldNotSave(path, EEXIST);
  // The error comes in as an argument because close and unlink may change errno before the message
  // is made.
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
    const ssize_t n = write_(fd, bytes.data() + done, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // A writer that returns 0 would keep this loop going forever, and a count above what was left
    // would run done past the end.
    if (n == 0 || static_cast<std::size_t>(n) > left) return fail(EIO);  // no progress
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename: otherwise a power cut could leave the new name on the disk without
  // its bytes.
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  // Keeps fail from closing the same number a second time, when it might already belong to another
  // file.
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

// ------------------------------------------------------------------ growing files

namespace {

class PosixGrowingFile : public GrowingFile {
 public:
  explicit PosixGrowingFile(std::FILE* file) : file_(file) {}
  ~PosixGrowingFile() override { std::fclose(file_); }
  PosixGrowingFile(const PosixGrowingFile&) = delete;
  PosixGrowingFile& operator=(const PosixGrowingFile&) = delete;

  std::string Append(std::span<const uint8_t> bytes) override {
    // Two steps are needed: fflush passes the stream's buffer to the system, and the fsync below
    // makes the system put it on the disk. An empty result means both succeeded.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0) {
      return "writing it failed (" + std::string(std::strerror(errno)) + ")";
    }
    if (::fsync(::fileno(file_)) != 0)
      return "writing it to the disk failed (" + std::string(std::strerror(errno)) + ")";
    return {};
  }

 private:
  std::FILE* file_;
};

}  // namespace

CreatedFile PosixFileSystem::Create(const fs::path& path) {
  CreatedFile created;
  // The mode "wb" empties a file that already stands at the path.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    created.error = "it could not be created (" + std::string(std::strerror(errno)) + ")";
    return created;
  }
  created.file = std::make_unique<PosixGrowingFile>(file);
  return created;
}

}  // namespace brimtock
