#pragma once
// ROM images and the save file from a folder, read through the file system.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "boards/roms.h"
#include "services/file_system.h"

namespace brimtock {

// How a file's name is matched: as the file system matches names, or, when no file of
// that exact name is there, also by the name in any case (the first in the order of
// names), as a set copied from another kind of system may have changed case.
enum class NameMatch : uint8_t { Exact, AnyCase };

class FolderRomSource : public RomSource {
 public:
  FolderRomSource(FileSystem& files, std::filesystem::path folder,
                  NameMatch match = NameMatch::Exact)
      : files_(files), folder_(std::move(folder)), match_(match) {}
  // The file by its name. Missing (nothing there), NotAFile (a directory, a device, a
  // pipe, a socket, a symbolic link that leads nowhere or in a loop: the reason says
  // which), Empty (no bytes), Unreadable (it could not be read, with the system's reason
  // where it gives one, or it held fewer bytes than its length promised), or the file's
  // first bytes. The file system's FileLength decides whether a regular file is there;
  // only when it says none is the path probed for what else stands there.
  RomFileRead Read(std::string_view name, std::size_t maxBytes) override;
  RomPlaces Searched() const override { return {{{folder_.string(), {}}}, {}}; }

 private:
  RomFileRead ReadPath(const std::filesystem::path& path, std::size_t maxBytes);

  FileSystem& files_;
  std::filesystem::path folder_;
  NameMatch match_;
};

// What stands at a path that holds no regular file, as the clause after "but": "it is a
// directory". Empty when nothing is there.
std::string NotAFileReason(const FileProbe& probe);

// The name in folder by its exact name when something stands there; else by its name in
// any case (the first in the order of names, when several differ only in case); else
// the exact name.
std::filesystem::path NameInAnyCase(FileSystem& files, const std::filesystem::path& folder,
                                    std::string_view name);

// The name's characters A-Z as a-z.
std::string AsciiLower(std::string_view name);

}  // namespace brimtock
