#pragma once
// The file system as the services see it: every file the program reads or writes (ROM
// images, archives, the save file, states, recordings, label files) goes through one
// FileSystem. PosixFileSystem is the system's; a test hands in one held in memory.
// Errors are words for a player, never error numbers, so that another system's
// implementation says the same things.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace brimtock {

// Outcome of reading a file.
struct FileBytes {
  bool ok = false;             // false: the file could not be opened or read
  std::vector<uint8_t> bytes;  // at most the requested number of bytes, from offset 0
  std::string error;           // why it failed, in words for a player
};

// What stands at a path.
enum class FileKind : uint8_t {
  Missing,  // nothing there
  Regular,
  Directory,
  Device,  // a character or block device
  Pipe,    // a named pipe
  Socket,
  BrokenLink,  // a symbolic link to nothing
  LinkLoop,    // symbolic links that lead round in a loop
  Other,       // something else, or what is there could not be looked at (see error)
};

struct FileProbe {
  FileKind kind = FileKind::Missing;
  // Regular: why it cannot be opened for reading; Other: why it could not be looked at.
  // The system's words, in lower case ("permission denied"); empty when nothing is wrong.
  std::string error;
};

// A regular file open for reading at any offset, as an archive is read.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Its length when it was opened.
  virtual uint64_t Length() const = 0;
  // Up to size bytes from offset into data: how many were read (0 at or past the end),
  // or -1 when the read failed, with the reason in error.
  virtual int64_t ReadAt(uint64_t offset, uint8_t* data, std::size_t size, std::string& error) = 0;
};

struct OpenedFile {
  std::unique_ptr<ReadableFile> file;  // null when it could not be opened
  std::string error;                   // then why, in the system's words in lower case
};

// A file written piece by piece (a recording), each piece on the disk before Append
// returns, so that a crash loses at most the piece being written.
class GrowingFile {
 public:
  virtual ~GrowingFile() = default;
  // Empty when the bytes were written whole, else why not, as the end of a sentence
  // ("writing it failed (No space left on device)").
  virtual std::string Append(std::span<const uint8_t> bytes) = 0;
};

struct CreatedFile {
  std::unique_ptr<GrowingFile> file;  // null when it could not be created
  std::string error;                  // then why: "it could not be created (...)"
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Length in bytes, or -1 when there is no regular file at that path.
  virtual int64_t FileLength(const std::filesystem::path& path) = 0;
  // Reads up to maxBytes from the start of the file.
  virtual FileBytes ReadFile(const std::filesystem::path& path, std::size_t maxBytes) = 0;
  // What is at the path, following symbolic links; a regular file is opened and closed
  // again to learn whether it can be read. Nothing else is opened.
  virtual FileProbe Probe(const std::filesystem::path& path) = 0;
  // The names of what stands in a folder, in no particular order; none when it cannot
  // be listed.
  virtual std::vector<std::string> List(const std::filesystem::path& folder) = 0;
  // Opens a regular file for reading; anything else (a pipe would keep the reader
  // waiting) is not opened.
  virtual OpenedFile OpenForReading(const std::filesystem::path& path) = 0;

  // Replaces path's contents so that whatever happens (a full disk, a failed write, a
  // crash or a power cut half-way) the file holds either its old bytes or all of the new
  // ones, creating the folders to it that are missing. Returns what went wrong, in words
  // for a player ("could not save \"/home/p/a.state\": the disk is full"), or an empty
  // text; on a failure the old file, if there was one, is as it was.
  virtual std::string WriteAtomically(const std::filesystem::path& path,
                                      std::span<const uint8_t> bytes) = 0;
  // Creates the file, or empties the one there, to be written piece by piece.
  virtual CreatedFile Create(const std::filesystem::path& path) = 0;
};

// Paths as UTF-8 text, on every system: a path handed in by a frontend (a libretro
// frontend's content path) is UTF-8, and so is every path put in a message. (Windows
// keeps paths in wide characters and would otherwise read narrow text in its own code
// page.)
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8Of(const std::filesystem::path& path);

// A C library error number in words for a player: "the disk is full", "permission denied".
std::string ErrorInWords(int error);
// The system's own message for an error, as a clause: "permission denied".
std::string SystemWords(const std::error_code& ec);
// An error that says nothing is at a path (no such file, or a file where a folder
// should be on the way to it).
bool NothingThere(const std::error_code& ec);

// What is at path, as the standard library sees it, for a file system's Probe: a link
// followed to what it names, a loop or a link to nothing told apart. A regular file is
// opened for reading once by openError, which gives the reason it could not be, or an
// empty text.
FileProbe ProbeWithOpen(const std::filesystem::path& path,
                        std::string (*openError)(const std::filesystem::path&));

// A file a player chose (a state, a recording), read whole up to maxBytes.
struct ChosenFile {
  enum class Status : uint8_t { Ok, Missing, NotAFile, Unreadable } status = Status::Missing;
  std::vector<uint8_t> bytes;  // Ok: at most maxBytes
  // Unreadable: why, as the end of a sentence ("it could not be opened (Permission denied)").
  std::string reason;
};
// Missing also when a symbolic link leads nowhere; NotAFile for anything else that is no
// regular file.
ChosenFile ReadChosenFile(FileSystem& files, const std::filesystem::path& path,
                          std::size_t maxBytes);

}  // namespace brimtock
