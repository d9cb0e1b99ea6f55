#pragma once
// ROM images and the save file from a zip archive, read with libzip through the file
// system. The files lie at the archive's root or in one folder of it, and names match
// without regard to case. Nothing in the archive is taken on trust: its directory is
// checked as it is opened, an entry is decompressed no further than the size asked for
// (and one byte more, to see that it does not go on), whatever its recorded size says,
// and an entry whose name leads out of the archive ("../", "/", "C:") is never taken.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board.h"
#include "boards/roms.h"
#include "services/file_system.h"

struct zip;

namespace brimtock {

class ZipRomSource : public RomSource {
 public:
  // The archive in the file at path, read through files; its place is the path. With a
  // board, no entry of one of its images is taken beyond the image's size.
  ZipRomSource(FileSystem& files, const std::filesystem::path& path,
               const BoardDescription* board = nullptr);
  ~ZipRomSource() override;
  ZipRomSource(const ZipRomSource&) = delete;
  ZipRomSource& operator=(const ZipRomSource&) = delete;

  // Whether the archive could be opened; every read of one that could not is Missing.
  bool Opened() const { return archive_ != nullptr; }
  // What is wrong with the archive as a whole, after its subject, in a player's words:
  // "is empty", "is a directory", "is damaged: not a zip archive", "holds two files of
  // the same name", "holds no files" (it opened). Empty when nothing is.
  const std::string& Trouble() const { return trouble_; }

  // The entry for name: Missing, Empty, TooBig (more than maxBytes, or than its image's
  // size, by its recorded size or by what its data gives), Unreadable (its data is damaged or
  // cannot be decompressed, or its only entry by that name leads out of the archive), or its bytes,
  // all of them. Its place is the archive's.
  RomFileRead Read(std::string_view name, std::size_t maxBytes) override;
  RomPlaces Searched() const override;

 private:
  struct Reader;
  void Open(FileSystem& files, const std::filesystem::path& path);
  void Index();

  const BoardDescription* board_;
  std::unique_ptr<Reader> reader_;  // what libzip reads the archive through
  ::zip* archive_ = nullptr;
  std::string place_;
  std::string trouble_;
  // By file name in lower case: the entry to take (at the root before one in a folder,
  // then the first in the archive's order), and the first whose name leads outside.
  std::map<std::string, uint64_t, std::less<>> entries_;
  std::map<std::string, std::string, std::less<>> escaping_;
};

// The board an archive's file name names, without regard to case: "Dravella.zip" is
// Dravella's; any other name, none.
std::optional<Board> BoardOfArchiveName(std::string_view fileName);

}  // namespace brimtock
