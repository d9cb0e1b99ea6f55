/*
 * Serves ROM images out of a zip archive, from a file on disk or from bytes in memory, through
 * libzip. Either constructor prepares a libzip source and hands it to Open, which opens the
 * archive read-only and has Index map lower-cased file names to entry numbers. Read then looks a
 * name up in that map and unpacks the entry under a size limit. Trouble with the archive as a
 * whole is kept as a clause that Searched reports, while trouble with one entry goes into the
 * result of Read.
 */
#include "shell/zip_source.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <system_error>

namespace brimtock {

namespace {

// libzip's words as a clause: its capital dropped, unless the word is an abbreviation
// ("CRC error").
std::string Clause(const char* words) {
  std::string text = words;
  // The casts matter: passing a negative char to these functions is undefined. "Read error"
  // becomes "read error", while "CRC error" keeps its capital because its second letter is one
  // too.
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

std::string Clause(zip_error_t& error) { return Clause(zip_error_strerror(&error)); }

// The archive's whole-file problems that are about reaching it rather than its contents.
bool CouldNotReach(int code) {
  return code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_SEEK ||
         code == ZIP_ER_MEMORY || code == ZIP_ER_TELL;
}

// An entry's name split at '/' and '\', with empty and "." parts dropped. Sets escapes
// when the name is absolute or climbs out ("..", a drive such as "C:").
std::vector<std::string_view> PartsOf(std::string_view name, bool& escapes) {
  std::vector<std::string_view> parts;
  escapes = !name.empty() && (name.front() == '/' || name.front() == '\\');
  std::size_t start = 0;
  // The bound is <= so that a name ending in a separator gives one last empty part, which is
  // dropped. The parts are views into name and live no longer than its characters. "a/./b.bin"
  // gives "a" and "b.bin".
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") escapes = true;
    // A colon counts only in the first part that is kept, so "./C:/x" escapes and "x/C:" does not.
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

// Changes A to Z alone, whatever the locale. Index and Read must both build their keys with it, or
// lookups would miss.
std::string AsciiLower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

ZipRomSource::ZipRomSource(const std::filesystem::path& path, const BoardDescription* board)
    : board_(board), place_(path.string()) {
  std::error_code ec;
  // A failed size query does not count as empty; it goes on to libzip, which words the failure.
  if (std::filesystem::file_size(path, ec) == 0 && !ec) {
    trouble_ = "is empty";
    return;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  if (source == nullptr) {
    // The text has to be copied out before zip_error_fini, which may release it.
    trouble_ = "cannot be read: " + Clause(error);
    zip_error_fini(&error);
    return;
  }
  zip_error_fini(&error);
  Open(source, false);
}

ZipRomSource::ZipRomSource(std::vector<uint8_t> bytes, std::string place,
                           const BoardDescription* board)
    : board_(board), bytes_(std::move(bytes)), place_(std::move(place)) {
  if (bytes_.empty()) {
    trouble_ = "is empty";
    return;
  }
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer's ownership here: libzip reads straight from bytes_, which must stay
  // unchanged for as long as the archive is open.
  zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
  if (source == nullptr) {
    trouble_ = "cannot be read: " + Clause(error);
    zip_error_fini(&error);
    return;
  }
  zip_error_fini(&error);
  Open(source, true);
}

ZipRomSource::~ZipRomSource() {
  // Discarding closes the archive without writing anything. It runs before the members are
  // destroyed, so bytes_ is still there.
  if (archive_ != nullptr) zip_discard(archive_);
}

void ZipRomSource::Open(zip_source_t* source, bool inMemory) {
  zip_error_t error;
  zip_error_init(&error);
  archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive_ == nullptr) {
    // A successful open takes over the source; after a failed one it is still ours to free.
    zip_source_free(source);
    // Bytes in memory are always there: whatever fails is in them.
    const bool reached = inMemory || !CouldNotReach(zip_error_code_zip(&error));
    trouble_ = (reached ? "is damaged: " : "cannot be read: ") + Clause(error);
  } else {
    Index();
  }
  zip_error_fini(&error);
}

void ZipRomSource::Index() {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  // Depth 1 (the root) first, then depth 2 (one folder).
  std::map<std::string, std::pair<int, uint64_t>, std::less<>> best;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) continue;
    const std::string_view name(raw);
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;  // a folder
    bool escapes = false;
    const std::vector<std::string_view> parts = PartsOf(name, escapes);
    if (parts.empty()) continue;
    std::string key = AsciiLower(parts.back());
    if (escapes) {
      // Kept only so that Read can say why the file was refused. This comes before the depth test,
      // so an escaping name is recorded however deep it lies.
      escaping_.try_emplace(std::move(key), name);
      continue;
    }
    const int depth = static_cast<int>(parts.size());
    if (depth > 2) continue;
    const auto it = best.find(key);
    if (it == best.end()) {
      best.emplace(std::move(key), std::pair{depth, static_cast<uint64_t>(i)});
    } else if (depth < it->second.first) {
      // A shallower entry wins wherever it stands: "a.bin" replaces an earlier "roms/A.BIN". At
      // equal depth the first one stays.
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
  if (board_ != nullptr) {
    for (const RomImage& image : board_->roms) {
      // The board can only lower the caller's limit, never raise it.
      if (image.name == name) maxBytes = std::min(maxBytes, static_cast<std::size_t>(image.size));
    }
  }
  const std::string key = AsciiLower(name);
  const auto it = entries_.find(key);
  if (it == entries_.end()) {
    // Reached only when no acceptable entry has this name, so a usable file always wins over an
    // escaping one.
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
    read.reason = "it is damaged in the archive: " + Clause(zip_strerror(archive_));
    return read;
  }
  const bool sized = (stat.valid & ZIP_STAT_SIZE) != 0;
  if (sized && stat.size > maxBytes) {
    read.status = RomFileRead::Status::TooBig;
    // Capped so that the conversion to a signed length cannot turn negative.
    read.length = static_cast<int64_t>(std::min<zip_uint64_t>(stat.size, INT64_MAX));
    read.reason = "it is " + std::to_string(stat.size) + " bytes, more than the " +
                  std::to_string(maxBytes) + " its image holds";
    return read;
  }

  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) {
    read.status = RomFileRead::Status::Unreadable;
    read.reason = "it cannot be read from the archive: " + Clause(zip_strerror(archive_));
    return read;
  }
  // One byte past the limit shows an entry that goes on beyond it.
  const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 16384> chunk;
  bool failed = false;
  // With maxBytes 2048 the limit is 2049: a 2048-byte entry needs a second read, for one byte,
  // which returns 0. Reaching the end this way also lets libzip check the entry's checksum.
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
    // The message belongs to the open file, so it is taken before zip_fclose.
    read.reason = "it is damaged in the archive: " + Clause(zip_file_strerror(file));
    zip_fclose(file);
    return read;
  }
  zip_fclose(file);
  if (bytes.size() > maxBytes) {
    read.status = RomFileRead::Status::TooBig;
    // No length is given here, as reading stopped one byte past the limit and the full size is
    // unknown.
    read.reason = "it is more than the " + std::to_string(maxBytes) + " bytes its image holds";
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

}  // namespace brimtock
