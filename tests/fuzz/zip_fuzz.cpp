// The zip archive reader on any bytes: the input is the archive, read from memory. Each
// board's set loads from it as from the board's archive in a ROM folder: whatever the
// archive claims, no image holds more than its size, a file that failed is named with
// a status that fits what came back and a reason where one is due, and the ROM message
// names it. Reading an entry twice gives the same answer: a read left half done does
// not spoil the next.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "boards/roms.h"
#include "fuzz_input.h"
#include "memory_file_system.h"
#include "services/session.h"
#include "services/zip_source.h"

namespace {

using brimtock::BoardDescription;
using brimtock::RomFileRead;
using brimtock::RomSet;
using Status = RomFileRead::Status;

constexpr const char* kPlace = "fuzz.zip";

void CheckRead(const RomFileRead& read, std::size_t limit) {
  FUZZ_CHECK(read.place == kPlace);
  switch (read.status) {
    case Status::Ok:
      FUZZ_CHECK(!read.bytes.empty() && read.bytes.size() <= limit);
      FUZZ_CHECK(read.length == static_cast<int64_t>(read.bytes.size()));
      FUZZ_CHECK(read.reason.empty());
      break;
    case Status::Missing:
    case Status::Empty: FUZZ_CHECK(read.bytes.empty() && read.reason.empty()); break;
    case Status::TooBig:
    case Status::Unreadable: FUZZ_CHECK(read.bytes.empty() && !read.reason.empty()); break;
    case Status::NotAFile: FUZZ_CHECK(false);  // an archive holds no directories to read
  }
}

void CheckSet(const BoardDescription& board, const std::vector<uint8_t>& archive) {
  brimtock::testing::MemoryFileSystem files;
  files.Add(kPlace, archive);
  brimtock::ZipRomSource zip(files, kPlace, &board);
  const RomSet set = brimtock::LoadRomSet(board, zip);
  std::size_t problem = 0;
  for (std::size_t i = 0; i < board.roms.size(); ++i) {
    const auto size = static_cast<std::size_t>(board.roms[i].size);
    FUZZ_CHECK(set.images[i].size() <= size);
    if (!set.images[i].empty()) continue;
    FUZZ_CHECK(problem < set.problems.size());
    const brimtock::RomProblem& p = set.problems[problem++];
    FUZZ_CHECK(p.name == board.roms[i].name);
    FUZZ_CHECK(p.place == kPlace);
    FUZZ_CHECK(p.status != Status::Ok && p.status != Status::NotAFile);
    FUZZ_CHECK(p.reason.empty() == (p.status == Status::Missing || p.status == Status::Empty));
  }
  FUZZ_CHECK(problem == set.problems.size());
  FUZZ_CHECK(zip.Opened() || set.problems.size() == board.roms.size());
  FUZZ_CHECK(zip.Opened() == (zip.Trouble().empty() || zip.Trouble() == "holds no files"));
  // An archive that did not open is damaged, or holds what no player's set holds.
  FUZZ_CHECK(zip.Opened() || archive.empty() || zip.Trouble().starts_with("is damaged: ") ||
             zip.Trouble() == "holds two files of the same name" ||
             zip.Trouble() == "is one part of an archive split into several files" ||
             zip.Trouble() == "cannot be read: there is not enough memory");
  if (!set.ok()) {
    const std::string text = brimtock::RomMessage(set);
    FUZZ_CHECK(text.starts_with("Place ROMs in the same directory as the executable\n\n"));
    for (const brimtock::RomProblem& p : set.problems) {
      FUZZ_CHECK(text.find("\"" + p.name + "\" ") != std::string::npos);
    }
  }

  // The same entry again gives the same bytes; with no board to bound them, the limit
  // asked for holds by itself.
  const std::string name(board.roms[2].name);
  const RomFileRead again = zip.Read(name, static_cast<std::size_t>(board.roms[2].size));
  CheckRead(again, static_cast<std::size_t>(board.roms[2].size));
  FUZZ_CHECK(again.bytes == set.images[2]);
  brimtock::ZipRomSource unbounded(files, kPlace);
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{4096}}) {
    CheckRead(unbounded.Read(name, limit), limit);
  }
  CheckRead(unbounded.Read(brimtock::kSaveFile.name, 49), 49);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<uint8_t> archive(data, data + size);
  CheckSet(brimtock::kDravella, archive);
  CheckSet(brimtock::kQuenmoor, archive);
  return 0;
}
