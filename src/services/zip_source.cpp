#include "services/zip_source.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <system_error>

#include "services/folder_source.h"

namespace brimtock {

namespace {

// What libzip found, in a player's words: libzip's own ("no such file", "file already
// exists") say what went wrong inside libzip, not what is wrong with the archive.

bool CouldNotReach(int code) {
  return code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_SEEK || code == ZIP_ER_TELL;
}

// Why an archive did not open, after its name. Unless the file system failed a read
// (its words are in unreadable), whatever fails is in the bytes.
std::string ArchiveTrouble(const zip_error_t& error, const std::string& unreadable) {
  const int code = zip_error_code_zip(&error);
  if (CouldNotReach(code)) {
    return unreadable.empty() ? "is damaged: its table of contents points past its end"
                              : "cannot be read: " + unreadable;
  }
  switch (code) {
    case ZIP_ER_NOZIP: return "is damaged: not a zip archive";
    case ZIP_ER_INCONS: return "is damaged: its table of contents does not match its files";
    // A size or position in the table that leads nowhere, such as a size of 0xFFFFFFFF
    // without the 64-bit record it promises.
    case ZIP_ER_NOENT: return "is damaged: its table of contents is incomplete";
    case ZIP_ER_EOF: return "is damaged: it ends too early";
    case ZIP_ER_EXISTS: return "holds two files of the same name";
    case ZIP_ER_MULTIDISK: return "is one part of an archive split into several files";
    case ZIP_ER_MEMORY: return "cannot be read: there is not enough memory";
    case ZIP_ER_OPNOTSUPP: return "is not a file an archive can be read from";
    default: return "is damaged: it cannot be read as a zip archive";
  }
}

// Why an entry could not be read, as the clause after "but".
std::string EntryTrouble(const zip_error_t& error, const std::string& unreadable) {
  const int code = zip_error_code_zip(&error);
  if (CouldNotReach(code)) {
    return "it cannot be read from the archive" + (unreadable.empty() ? "" : ": " + unreadable);
  }
  switch (code) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP: return "it is encrypted in the archive";
    case ZIP_ER_COMPNOTSUPP: return "it is compressed in the archive in a way that cannot be read";
    case ZIP_ER_CRC: return "it is damaged in the archive: its checksum does not match its data";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return "it is damaged in the archive: its compressed data is broken";
    case ZIP_ER_EOF: return "it is damaged in the archive: the archive ends inside it";
    case ZIP_ER_MEMORY: return "there is not enough memory to read it";
    default: return "it is damaged in the archive";
  }
}

// What stands at path when it is no regular file, after its name; empty when one is
// there, or when opening it will say what is wrong.
std::string NotAnArchiveFile(const FileProbe& probe) {
  switch (probe.kind) {
    case FileKind::Directory: return "is a directory";
    case FileKind::Pipe: return "is a named pipe";
    case FileKind::Device: return "is a device";
    case FileKind::Socket: return "is a socket";
    case FileKind::Other: return probe.error.empty() ? "is not a regular file" : std::string();
    default: return {};
  }
}

// An entry's name split at '/' and '\', with empty and "." parts dropped. Sets escapes
// when the name is absolute or climbs out ("..", a drive such as "C:").
std::vector<std::string_view> PartsOf(std::string_view name, bool& escapes) {
  std::vector<std::string_view> parts;
  escapes = !name.empty() && (name.front() == '/' || name.front() == '\\');
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") escapes = true;
    if (parts.empty() && part.find(':') != std::string_view::npos) escapes = true;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// A name from the archive as it may appear in a message: control characters and
// bytes beyond ASCII as '?', so no name can start a line of its own.
std::string Printable(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  return text;
}

}  // namespace

// libzip's view of the archive: a seekable source over the file system's file. libzip
// opens and closes it as it pleases; the file stays open for the source's life.
struct ZipRomSource::Reader {
  std::unique_ptr<ReadableFile> file;
  uint64_t offset = 0;
  zip_error_t error;
  std::string unreadable;  // the file system's words for the last read that failed

  Reader() { zip_error_init(&error); }
  ~Reader() { zip_error_fini(&error); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  zip_int64_t Command(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN: offset = 0; return 0;
      case ZIP_SOURCE_READ: {
        const int64_t got = file->ReadAt(offset, static_cast<uint8_t*>(data),
                                         static_cast<std::size_t>(length), unreadable);
        if (got < 0) {
          zip_error_set(&error, ZIP_ER_READ, 0);
          return -1;
        }
        offset += static_cast<uint64_t>(got);
        return got;
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = file->Length();
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&error, data, length);
      case ZIP_SOURCE_FREE: return 0;
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t to =
            zip_source_seek_compute_offset(offset, file->Length(), data, length, &error);
        if (to < 0) return -1;
        offset = static_cast<uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(offset);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default: zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    return static_cast<Reader*>(state)->Command(data, length, command);
  }
};

ZipRomSource::ZipRomSource(FileSystem& files, const std::filesystem::path& path,
                           const BoardDescription* board)
    : board_(board), place_(path.string()) {
  Open(files, path);
}

ZipRomSource::~ZipRomSource() {
  if (archive_ != nullptr) zip_discard(archive_);
}

void ZipRomSource::Open(FileSystem& files, const std::filesystem::path& path) {
  trouble_ = NotAnArchiveFile(files.Probe(path));
  if (!trouble_.empty()) return;
  if (files.FileLength(path) == 0) {
    trouble_ = "is empty";
    return;
  }
  OpenedFile opened = files.OpenForReading(path);
  if (opened.file == nullptr) {
    trouble_ = "cannot be read: " + opened.error;
    return;
  }
  if (opened.file->Length() == 0) {
    trouble_ = "is empty";
    return;
  }
  reader_ = std::make_unique<Reader>();
  reader_->file = std::move(opened.file);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&Reader::Callback, reader_.get(), &error);
  if (source != nullptr) {
    // No consistency check of each local header against the table of contents: archivers
    // that write a data descriptor (libarchive's bsdtar, and so Windows's own tar) leave
    // some sizes in the local header and not others, which the check takes for damage. An
    // entry's data is still held to its checksum as it is read.
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive_ == nullptr) zip_source_free(source);
  }
  if (archive_ == nullptr) {
    trouble_ = ArchiveTrouble(error, reader_->unreadable);
  } else {
    Index();
  }
  zip_error_fini(&error);
}

void ZipRomSource::Index() {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  // Depth 1 (the root) first, then depth 2 (one folder).
  std::map<std::string, std::pair<int, uint64_t>, std::less<>> best;
  // Two entries of one name are two different files to two different archivers: the
  // archive is refused rather than one of them taken.
  std::set<std::string, std::less<>> names;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) continue;
    const std::string_view name(raw);
    if (!names.emplace(name).second) {
      zip_discard(archive_);
      archive_ = nullptr;
      escaping_.clear();
      trouble_ = "holds two files of the same name";
      return;
    }
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;  // a folder
    bool escapes = false;
    const std::vector<std::string_view> parts = PartsOf(name, escapes);
    if (parts.empty()) continue;
    std::string key = AsciiLower(parts.back());
    if (escapes) {
      escaping_.try_emplace(std::move(key), name);
      continue;
    }
    const int depth = static_cast<int>(parts.size());
    if (depth > 2) continue;
    const auto it = best.find(key);
    if (it == best.end()) {
      best.emplace(std::move(key), std::pair{depth, static_cast<uint64_t>(i)});
    } else if (depth < it->second.first) {
      it->second = {depth, static_cast<uint64_t>(i)};
    }
  }
  for (auto& [key, found] : best) entries_.emplace(key, found.second);
  if (count <= 0) trouble_ = "holds no files";
}

RomPlaces ZipRomSource::Searched() const {
  return {{{place_, trouble_.empty() ? std::string() : "the archive " + trouble_}}, {}};
}

RomFileRead ZipRomSource::Read(std::string_view name, std::size_t maxBytes) {
  RomFileRead read;
  read.place = place_;
  if (archive_ == nullptr) return read;
  reader_->unreadable.clear();
  // Whose limit it is, for the words of an entry too big: the image's, or the caller's.
  std::string holds = "bytes that can be read of it";
  if (board_ != nullptr) {
    for (const RomImage& image : board_->roms) {
      if (image.name == name && static_cast<std::size_t>(image.size) <= maxBytes) {
        maxBytes = static_cast<std::size_t>(image.size);
        holds = "bytes its image holds";
      }
    }
  }
  const std::string key = AsciiLower(name);
  const auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (const auto out = escaping_.find(key); out != escaping_.end()) {
      read.status = RomFileRead::Status::Unreadable;
      read.reason = "its name in the archive, \"" + Printable(out->second) + "\", leads out of it";
    }
    return read;
  }
  const zip_uint64_t index = it->second;

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, index, 0, &stat) != 0) {
    read.status = RomFileRead::Status::Unreadable;
    read.reason = EntryTrouble(*zip_get_error(archive_), reader_->unreadable);
    return read;
  }
  const bool sized = (stat.valid & ZIP_STAT_SIZE) != 0;
  if (sized && stat.size > maxBytes) {
    read.status = RomFileRead::Status::TooBig;
    read.length = static_cast<int64_t>(std::min<zip_uint64_t>(stat.size, INT64_MAX));
    read.reason = "it is " + std::to_string(stat.size) + " bytes, more than the " +
                  std::to_string(maxBytes) + " " + holds;
    return read;
  }

  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) {
    read.status = RomFileRead::Status::Unreadable;
    read.reason = EntryTrouble(*zip_get_error(archive_), reader_->unreadable);
    return read;
  }
  // One byte past the limit shows an entry that goes on beyond it.
  const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 16384> chunk;
  bool failed = false;
  while (bytes.size() < limit) {
    const std::size_t want = std::min(chunk.size(), limit - bytes.size());
    const zip_int64_t got = zip_fread(file, chunk.data(), want);
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  if (failed) {
    read.status = RomFileRead::Status::Unreadable;
    read.reason = EntryTrouble(*zip_file_get_error(file), reader_->unreadable);
    zip_fclose(file);
    return read;
  }
  zip_fclose(file);
  if (bytes.size() > maxBytes) {
    read.status = RomFileRead::Status::TooBig;
    read.reason = "it is more than the " + std::to_string(maxBytes) + " " + holds;
    return read;
  }
  if (sized && bytes.size() != stat.size) {
    read.status = RomFileRead::Status::Unreadable;
    read.reason = "it is damaged in the archive: its data is not as long as its recorded size";
    return read;
  }
  if (bytes.empty()) {
    read.status = RomFileRead::Status::Empty;
    return read;
  }
  read.status = RomFileRead::Status::Ok;
  read.length = static_cast<int64_t>(bytes.size());
  read.bytes = std::move(bytes);
  return read;
}

std::optional<Board> BoardOfArchiveName(std::string_view fileName) {
  const std::string stem = AsciiLower(std::filesystem::path(std::string(fileName)).stem().string());
  if (stem == kDravellaName) return Board::Dravella;
  if (stem == kQuenmoorName) return Board::Quenmoor;
  return std::nullopt;
}

}  // namespace brimtock
