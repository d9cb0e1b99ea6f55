/*
 * Looks for one file at a time through an ordered list of folders, trying the loose file and then
 * the board's archive in each. Read drives the search, and ArchiveOf opens a folder's archive the
 * first time it is needed. Both leave what they learn in the folder's Place, which Searched turns
 * into notes, so Searched is worth calling only after the reads. RomFolders supplies the list of
 * folders, and RomWarningText words a size warning.
 */
#include "services/rom_search.h"

#include <algorithm>
#include <utility>

#include "services/session.h"

namespace brimtock {

struct RomSearch::Place {
  Place(FileSystem& files, std::filesystem::path where)
      : folder(files, where), path(std::move(where)) {}
  // Must stay declared before path: members are initialised in this order, and path's initialiser
  // moves from the argument that folder still has to read.
  FolderRomSource folder;
  std::filesystem::path path;
  bool anythingFound = false;  // some read found more than nothing here
  bool archiveLooked = false;
  std::unique_ptr<ZipRomSource> archive;  // when there is one and it opened
  std::filesystem::path archivePath;      // the archive's file, as found
  std::string archiveNote;                // what is wrong with the archive, if anything
};

RomSearch::RomSearch(FileSystem& files, std::vector<std::filesystem::path> folders,
                     const BoardDescription* board)
    : files_(files), board_(board) {
  // Without a board the name stays empty, which ArchiveOf takes to mean loose files only.
  if (board_ != nullptr) archiveName_ = std::string(board_->name) + ".zip";
  for (std::filesystem::path& folder : folders) {
    places_.push_back(std::make_unique<Place>(files, std::move(folder)));
  }
}

// Defined here, where Place is complete, because destroying the unique_ptrs needs its full type.
RomSearch::~RomSearch() = default;

ZipRomSource* RomSearch::ArchiveOf(Place& place) {
  if (archiveName_.empty()) return nullptr;
  if (!place.archiveLooked) {
    // Set before the attempt, so a missing or unopenable archive is not tried again on every read.
    place.archiveLooked = true;
    const std::filesystem::path path = NameInAnyCase(files_, place.path, archiveName_);
    const std::string shown = path.filename().string();  // as the player named it
    if (files_.FileLength(path) >= 0) {
      place.anythingFound = true;
      auto archive = std::make_unique<ZipRomSource>(files_, path, board_);
      // Separate from the Opened test: an archive can leave a note and still be used.
      if (!archive->Trouble().empty()) place.archiveNote = shown + " " + archive->Trouble();
      if (archive->Opened()) {
        place.archive = std::move(archive);
        place.archivePath = path;
      }
    } else {
      const std::string reason = NotAFileReason(files_.Probe(path));
      if (!reason.empty()) {
        place.anythingFound = true;
        // "it is a directory" -> "dravella.zip is a directory"
        place.archiveNote = shown + reason.substr(2);
      }
    }
  }
  return place.archive.get();
}

void RomSearch::NoteFileRead(std::filesystem::path file) {
  // An archive that supplies several files is listed once.
  if (std::find(filesRead_.begin(), filesRead_.end(), file) == filesRead_.end())
    filesRead_.push_back(std::move(file));
}

RomFileRead RomSearch::Read(std::string_view name, std::size_t maxBytes) {
  RomFileRead first;  // the first finding other than Missing
  const auto consider = [&](Place& place, RomFileRead read) -> bool {
    if (read.status == RomFileRead::Status::Ok) {
      first = std::move(read);
      return true;
    }
    if (read.status != RomFileRead::Status::Missing) {
      place.anythingFound = true;
      // Only the first finding is kept: a directory in folder one outlasts an empty file in folder
      // two, yet an Ok from folder three replaces it.
      if (first.status == RomFileRead::Status::Missing) first = std::move(read);
    }
    return false;
  };
  for (const std::unique_ptr<Place>& place : places_) {
    if (consider(*place, place->folder.Read(name, maxBytes))) {
      // consider leaves this flag alone on Ok; for an archive, ArchiveOf has already set it.
      place->anythingFound = true;
      NoteFileRead(place->path / name);
      return first;
    }
    if (ZipRomSource* archive = ArchiveOf(*place)) {
      if (consider(*place, archive->Read(name, maxBytes))) {
        NoteFileRead(place->archivePath);
        return first;
      }
    }
  }
  return first;
}

RomPlaces RomSearch::Searched() const {
  RomPlaces searched;
  searched.archive = archiveName_;
  for (const std::unique_ptr<Place>& place : places_) {
    RomPlace entry{place->path.string(), place->archiveNote};
    // A folder where nothing at all turned up may be a wrong name.
    if (!place->anythingFound) {
      const FileProbe probe = files_.Probe(place->path);
      if (probe.kind == FileKind::Missing) {
        entry.note = "there is no such folder";
      } else if (probe.kind != FileKind::Directory) {
        entry.note = "that is not a folder";
      }
    }
    searched.places.push_back(std::move(entry));
  }
  return searched;
}

std::vector<std::filesystem::path> RomFolders(Session& s) {
  std::vector<std::filesystem::path> folders;
  if (!s.OnlyFolder.empty()) return {s.OnlyFolder};
  const auto add = [&](const std::filesystem::path& folder) {
    if (folder.empty()) return;
    // Paths compare as written, so "roms" and "./roms" both stay.
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) return;
    folders.push_back(folder);
  };
  folders.push_back(s.host.ExecutableDirectory());  // first, and never skipped
  for (const std::filesystem::path& folder : s.RomPaths) add(folder);
  return folders;
}

std::string RomWarningText(const RomWarning& w) {
  return "brimtock: " + w.name + " in " + w.place + " is " + std::to_string(w.size) + " bytes, " +
         std::to_string(w.expected) + " expected; it loads as far as it reaches";
}

}  // namespace brimtock
