#pragma once
// ROM images and the save file from a folder, read through the host's file access.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "boards/roms.h"
#include "shell/host.h"

namespace brimtock {

class FolderRomSource : public RomSource {
 public:
  FolderRomSource(Host& host, std::filesystem::path folder)
      : host_(host), folder_(std::move(folder)) {}
  // Missing (no regular file), Empty (no bytes), Unreadable (it could not be read, or
  // it held fewer bytes than its length promised), or the file's first bytes.
  RomFileRead Read(std::string_view name, std::size_t maxBytes) override;

 private:
  Host& host_;
  std::filesystem::path folder_;
};

}  // namespace brimtock
