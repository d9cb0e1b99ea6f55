#pragma once
// ROM images and the save file from a folder, read through the host's file access.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "boards/roms.h"
#include "services/host.h"

namespace brimtock {

class FolderRomSource : public RomSource {
 public:
  FolderRomSource(Host& host, std::filesystem::path folder)
      : host_(host), folder_(std::move(folder)) {}
  // The file by its exact name, as the file system matches names. Missing (nothing
  // there), NotAFile (a directory, a device, a pipe, a socket, a symbolic link that
  // leads nowhere or in a loop: the reason says which), Empty (no bytes), Unreadable
  // (it could not be read, with the system's reason where it gives one, or it held
  // fewer bytes than its length promised), or the file's first bytes. The host's
  // FileLength decides whether a regular file is there; only when it says none is the
  // path probed for what else stands there.
  RomFileRead Read(std::string_view name, std::size_t maxBytes) override;
  RomPlaces Searched() const override { return {{{folder_.string(), {}}}, {}}; }

 private:
  Host& host_;
  std::filesystem::path folder_;
};

// What stands at a path that holds no regular file, as the clause after "but": "it is a
// directory". Empty when nothing is there.
std::string NotAFileReason(const FileProbe& probe);

}  // namespace brimtock
