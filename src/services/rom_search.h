#pragma once
// ROM images and the save file from the places a player keeps them, in order: the
// executable's folder first, then the folders the player named. In each place the
// loose file is looked for by its exact name (the file system's own rule: names differ
// by case where it says they do), then the board's archive there ("dravella.zip"): by
// its exact name, else by its name in any case ("DRAVELLA.ZIP", "Dravella.zip"), as
// players' archives come from every kind of system; its entries match without regard
// to case too.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board.h"
#include "boards/roms.h"
#include "services/file_system.h"
#include "services/folder_source.h"
#include "services/zip_source.h"

namespace brimtock {

struct Session;

class RomSearch : public RomSource {
 public:
  // board: whose archive is looked for (its CurrentGame name with ".zip") and whose
  // image sizes bound that archive's entries; null to look for loose files only.
  RomSearch(FileSystem& files, std::vector<std::filesystem::path> folders,
            const BoardDescription* board);
  ~RomSearch() override;

  // The file from the first place where it loads. When none has it, the first place's
  // finding other than Missing (a directory, an empty file, an entry too big), or
  // Missing with no place: every place searched is in Searched().
  RomFileRead Read(std::string_view name, std::size_t maxBytes) override;
  // Every folder, in order, with a note for one that is not there and for a board
  // archive that could not be opened or holds nothing.
  RomPlaces Searched() const override;
  // The files the reads that loaded came from, once each, in the order first read: the
  // loose file, or the archive that held the entry.
  const std::vector<std::filesystem::path>& FilesRead() const { return filesRead_; }

 private:
  struct Place;
  ZipRomSource* ArchiveOf(Place& place);
  void NoteFileRead(std::filesystem::path file);

  FileSystem& files_;
  const BoardDescription* board_;
  std::string archiveName_;
  std::vector<std::unique_ptr<Place>> places_;
  std::vector<std::filesystem::path> filesRead_;
};

// The folders a session looks in: the executable's, then s.RomPaths in their order,
// empty ones and repeats left out; or s.OnlyFolder alone when it is set.
std::vector<std::filesystem::path> RomFolders(Session& s);

// One line for standard error about a file that loaded at the wrong size.
std::string RomWarningText(const RomWarning& warning);

}  // namespace brimtock
