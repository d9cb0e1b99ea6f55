/*
 * Reads, lists and writes files through the C runtime's descriptors and streams, and turns to
 * Win32 for replacing a file, asking after a process and wording system errors. An atomic write
 * first clears the folder of what unfinished saves left, then fills a fresh temporary through
 * write_ and moves it over the target. Failures to open, read or write come back as words in the
 * result. errno and GetLastError hold only until a later call changes them, so they are read
 * before any clean-up closes or deletes something.
 */
#include "services/windows_file_system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

namespace brimtock {

namespace {

namespace fs = std::filesystem;

// The system's message for a Windows error, as a clause without its full stop.
std::string SystemMessage(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, which is why LocalFree has to release it. No arguments are
  // passed for placeholders such as %1, so they must be left unexpanded.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words;
  if (length > 0 && text != nullptr) {
    // The first call only measures the UTF-8 length, the second fills the string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    words.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), words.data(), size, nullptr,
                        nullptr);
  }
  if (text != nullptr) LocalFree(text);
  // The text becomes part of a longer sentence: "Access is denied." with its line end turns into
  // "access is denied".
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  if (words.empty()) return "system error " + std::to_string(code);
  // tolower is undefined for negative values, which a UTF-8 byte held in a plain char can be,
  // hence the cast.
  words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

// Opens for reading raw bytes, not handed on to programs this one starts; -1 and errno
// set when it cannot be opened.
int OpenRead(const fs::path& path) {
  return _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// False has two meanings that error keeps apart: nonzero when the descriptor could not be
// examined, 0 when it is open on something other than a regular file.
bool IsRegular(int fd, int& error) {
  struct _stat64 info;
  if (_fstat64(fd, &info) != 0) {
    error = errno;
    return false;
  }
  error = 0;
  return (info.st_mode & _S_IFMT) == _S_IFREG;
}

}  // namespace

std::string SystemErrorInWords(unsigned long code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "the disk is full";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_WRITE_PROTECT: return "the disk is read-only";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "another program has the file open";
    default: break;
  }
  return SystemMessage(code);
}

// ------------------------------------------------------------------ reading

WindowsFileSystem::WindowsFileSystem()
    : write_([](int fd, const uint8_t* data, std::size_t size) -> ssize_t {
        // _write reports its count as an int, so one call is held to INT_MAX bytes; the loop in
        // WriteAtomically sends the rest.
        const unsigned piece = size > INT_MAX ? unsigned{INT_MAX} : static_cast<unsigned>(size);
        return _write(fd, data, piece);
      }) {}

int64_t WindowsFileSystem::FileLength(const fs::path& path) {
  std::error_code ec;
  // A missing file, a folder and a failed query all give -1, while an empty file gives 0.
  if (!fs::is_regular_file(path, ec)) return -1;
  const auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

FileBytes WindowsFileSystem::ReadFile(const fs::path& path, std::size_t maxBytes) {
  FileBytes result;
  const int fd = OpenRead(path);
  if (fd < 0) {
    result.error = "it could not be opened";
    return result;
  }
  // The full maxBytes are allocated before reading, however short the file is, and cut to the
  // bytes read at the end.
  result.bytes.resize(maxBytes);
  std::size_t done = 0;
  // _read may deliver less than asked, so only 0, the end of the file, or a full buffer ends the
  // loop. A file longer than maxBytes is cut there and still counts as ok.
  while (done < maxBytes) {
    const std::size_t left = maxBytes - done;
    const int n = _read(fd, result.bytes.data() + done,
                        left > INT_MAX ? unsigned{INT_MAX} : static_cast<unsigned>(left));
    if (n < 0) {
      _close(fd);
      result.bytes.clear();
      result.error = "reading it failed";
      return result;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  _close(fd);
  result.bytes.resize(done);
  result.ok = true;
  return result;
}

FileProbe WindowsFileSystem::Probe(const fs::path& path) {
  // An empty text means the file could be opened for reading; nothing is read from it.
  return ProbeWithOpen(path, [](const fs::path& regular) -> std::string {
    const int fd = OpenRead(regular);
    if (fd < 0) return ErrorInWords(errno);
    _close(fd);
    return {};
  });
}

std::vector<std::string> WindowsFileSystem::List(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error on the way ends the list with
  // the names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(Utf8Of(it->path().filename()));
  }
  return names;
}

namespace {

// Owns the descriptor and closes it when destroyed. The length is the one taken at opening, so
// bytes added to the file later do not move the end that ReadAt checks.
class WindowsReadableFile : public ReadableFile {
 public:
  WindowsReadableFile(int fd, uint64_t length) : fd_(fd), length_(length) {}
  ~WindowsReadableFile() override { _close(fd_); }
  WindowsReadableFile(const WindowsReadableFile&) = delete;
  WindowsReadableFile& operator=(const WindowsReadableFile&) = delete;

  uint64_t Length() const override { return length_; }
  int64_t ReadAt(uint64_t offset, uint8_t* data, std::size_t size, std::string& error) override {
    if (offset >= length_ || size == 0) return 0;
    // Each read seeks first, so it does not depend on where the one before left the position.
    if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) {
      error = ErrorInWords(errno);
      return -1;
    }
    // May return fewer bytes than size; the caller has to go by the count.
    const int n =
        _read(fd_, data, size > INT_MAX ? unsigned{INT_MAX} : static_cast<unsigned>(size));
    if (n < 0) {
      error = ErrorInWords(errno);
      return -1;
    }
    return n;
  }

 private:
  int fd_;
  uint64_t length_;
};

}  // namespace

OpenedFile WindowsFileSystem::OpenForReading(const fs::path& path) {
  OpenedFile opened;
  const int fd = OpenRead(path);
  if (fd < 0) {
    opened.error = ErrorInWords(errno);
    return opened;
  }
  int error = 0;
  // The open descriptor is examined, not the path, so the file checked is the very one that will
  // be read.
  if (!IsRegular(fd, error)) {
    opened.error = error != 0 ? ErrorInWords(error) : "it is not a regular file";
    _close(fd);
    return opened;
  }
  const __int64 length = _filelengthi64(fd);
  if (length < 0) {
    opened.error = ErrorInWords(errno);
    _close(fd);
    return opened;
  }
  opened.file = std::make_unique<WindowsReadableFile>(fd, static_cast<uint64_t>(length));
  return opened;
}

// ------------------------------------------------------------------ atomic writes

namespace {

std::string CouldNotSave(const fs::path& path, const std::string& words) {
  return "could not save \"" + Utf8Of(path) + "\": " + words;
}

// An invalid parameter error means that no process has this number. Any other refusal, such as
// denied access, counts as still running, so that a live save keeps its file.
bool ProcessGone(unsigned long id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD status = 0;
  const bool ended = GetExitCodeProcess(process, &status) != 0 && status != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

// A file of a save that did not finish: its process is gone, or it is older than any
// save takes (its number may since have gone to another process).
bool Stale(unsigned long writer, const fs::path& file) {
  if (ProcessGone(writer)) return true;
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  // When the age cannot be read the file is kept.
  return !ec && fs::file_time_type::clock::now() - written > kStaleTemporaryAge;
}

void RemoveStaleTemporaries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A writer of 0 marks a name that is not treated as a temporary, and it is left alone. Errors
    // on a single entry go to kind, because one in ec would end the loop.
    const auto writer = static_cast<unsigned long>(WriterOf(Utf8Of(it->path().filename())));
    std::error_code kind;
    if (writer == 0 || !it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (Stale(writer, it->path())) fs::remove(it->path(), kind);
  }
}

}  // namespace

// Returns an empty text on success. Until the final move the old file is untouched, so a failure
// costs only the temporary.
std::string WindowsFileSystem::WriteAtomically(const fs::path& path,
                                               std::span<const uint8_t> bytes) {
  if (path.filename().empty()) return CouldNotSave(path, "it names a folder");
  // A bare name such as "a.state" has no parent path, and its folder is the current one.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CouldNotSave(path, ErrorInWords(ec.value()));
  RemoveStaleTemporaries(folder);

  fs::path temp;
  int fd = -1;
  // _O_EXCL refuses a name already in use, so another save's temporary is never opened. Only that
  // refusal is worth a new name; any other error would come back, and ends the save at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = FreshName(path, _getpid());
    fd = _wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno != EEXIST) return CouldNotSave(path, ErrorInWords(errno));
  }
  if (fd < 0) return CouldNotSave(path, ErrorInWords(EEXIST));
  auto fail = [&](const std::string& words) {
    if (fd >= 0) _close(fd);
    _wunlink(temp.c_str());
    return CouldNotSave(path, words);
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    // A part may be taken: if 4 of 10 bytes are written, the next round offers the remaining 6.
    const ssize_t n = write_(fd, bytes.data() + done, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ErrorInWords(errno));
    }
    // A count of 0 would repeat the loop forever, and one above left would push done past the end
    // as if all had been written.
    if (n == 0 || static_cast<std::size_t>(n) > left) return fail(ErrorInWords(EIO));
    done += static_cast<std::size_t>(n);
  }
  // The contents must be on the disk before the move, or a power cut could leave the real name on
  // a file without its data.
  if (_commit(fd) != 0) return fail(ErrorInWords(errno));
  const int closed = _close(fd);
  // Cleared even if closing failed, so that fail does not close the descriptor a second time. The
  // file has to be closed before the move, since Windows will not rename it while this descriptor
  // holds it open.
  fd = -1;
  if (closed != 0) return fail(ErrorInWords(errno));
  // One step that replaces the old file, on the disk before it returns.
  constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(temp.c_str(), path.c_str(), kReplace) == 0) {
    return fail(SystemErrorInWords(GetLastError()));
  }
  return {};
}

// ------------------------------------------------------------------ growing files

namespace {

// Owns the stream. Append passes through both buffers, the runtime's by fflush and the system's by
// _commit, so an empty answer means the bytes have been handed to the disk.
class WindowsGrowingFile : public GrowingFile {
 public:
  explicit WindowsGrowingFile(std::FILE* file) : file_(file) {}
  ~WindowsGrowingFile() override { std::fclose(file_); }
  WindowsGrowingFile(const WindowsGrowingFile&) = delete;
  WindowsGrowingFile& operator=(const WindowsGrowingFile&) = delete;

  std::string Append(std::span<const uint8_t> bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0) {
      return "writing it failed (" + std::string(std::strerror(errno)) + ")";
    }
    if (_commit(_fileno(file_)) != 0)
      return "writing it to the disk failed (" + std::string(std::strerror(errno)) + ")";
    return {};
  }

 private:
  std::FILE* file_;
};

}  // namespace

CreatedFile WindowsFileSystem::Create(const fs::path& path) {
  CreatedFile created;
  // Empties a file already there. The N keeps the handle from being inherited by programs this one
  // starts, as _O_NOINHERIT does for the descriptors.
  std::FILE* file = _wfopen(path.c_str(), L"wbN");
  if (file == nullptr) {
    created.error = "it could not be created (" + std::string(std::strerror(errno)) + ")";
    return created;
  }
  created.file = std::make_unique<WindowsGrowingFile>(file);
  return created;
}

}  // namespace brimtock
