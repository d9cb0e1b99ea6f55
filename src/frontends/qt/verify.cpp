/*
 * Compares the ROM files found on this machine with the images each board lists, prints the result
 * as text and reduces it to 0 or 1. The folders to search are gathered once, and each requested
 * game then gets its own search over them. An image that is read gets a line with its length,
 * checksums and place; one that is not gets the reason instead. Only presence and length decide
 * the result: the checksums are printed for the reader to compare and do not change it.
 */
#include "frontends/qt/verify.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QSettings>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "frontends/qt/arcade.h"
#include "frontends/qt/settings.h"
#include "services/crc32.h"
#include "services/frame.h"
#include "services/posix_file_system.h"
#include "services/rom_search.h"

namespace brimtock {

namespace {

// A file longer than this is far from any image; its digests are of its first bytes.
constexpr std::size_t kReadAtMost = 1 << 20;

// Where the program looks: its own folder, the --rompath folders, the chosen ROM folder.
std::vector<std::filesystem::path> Folders(const Options& options) {
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  folders.push_back(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
  for (const QString& dir : options.romPaths)
    folders.emplace_back(QFile::encodeName(dir).toStdString());
  std::string problem;
  const std::unique_ptr<QSettings> settings = Settings::Open(problem);
  if (!settings) {
    std::fprintf(stderr, "brimtock: %s\n", problem.c_str());
    // The folders gathered so far still serve, so settings that cannot be opened cost only the
    // chosen ROM folder.
    return folders;
  }
  const QString chosen = settings->value("roms/folder").toString();
  if (!chosen.isEmpty()) folders.emplace_back(QFile::encodeName(chosen).toStdString());
  return folders;
}

bool VerifyGame(Board game, const std::vector<std::filesystem::path>& folders, std::FILE* out) {
  const BoardDescription& board = DescriptionOf(game);
  PosixFileSystem files;
  RomSearch search(files, folders, &board);
  std::fprintf(out, "%s\n", std::string(board.name).c_str());
  bool fit = true;
  for (const RomImage& image : board.roms) {
    const RomFileRead read = search.Read(image.name, kReadAtMost);
    const std::string name(image.name);
    if (read.status != RomFileRead::Status::Ok) {
      // One bad image settles the result for the game, but the loop goes on so that the report
      // still covers the rest.
      fit = false;
      const std::string what = read.status == RomFileRead::Status::Missing ? "missing"
                               : read.status == RomFileRead::Status::Empty ? "empty"
                                                                           : read.reason;
      std::fprintf(out, "  %-11s %s\n", name.c_str(), what.c_str());
      continue;
    }
    // A negative length means the search gave none, and the count of bytes read stands in for it.
    // A given length is preferred because the bytes stop at kReadAtMost.
    const int64_t length = read.length >= 0 ? read.length : static_cast<int64_t>(read.bytes.size());
    const bool right = length == image.size;
    fit = fit && right;
    const uint32_t crc = Crc32(0, read.bytes);
    // fromRawData copies nothing: the array points into read.bytes, which must stay unchanged
    // until the hash is done.
    const QByteArray sha1 = QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(read.bytes.data()),
                                static_cast<qsizetype>(read.bytes.size())),
        QCryptographicHash::Sha1);
    std::fprintf(out, "  %-11s %6lld / %-6d crc32 %08lx  sha1 %s  %s  in %s\n", name.c_str(),
                 static_cast<long long>(length), image.size, static_cast<unsigned long>(crc),
                 sha1.toHex().constData(), right ? "ok" : "wrong length", read.place.c_str());
  }
  const RomPlaces searched = search.Searched();
  std::fprintf(out, "  searched, loose and in %s:", searched.archive.c_str());
  for (const RomPlace& place : searched.places) {
    std::fprintf(out, " %s%s%s", place.where.c_str(), place.note.empty() ? "" : " (",
                 place.note.empty() ? "" : (place.note + ")").c_str());
  }
  std::fprintf(out, "\n");
  return fit;
}

}  // namespace

int VerifyRoms(const Options& options, std::FILE* out) {
  const std::vector<std::filesystem::path> folders = Folders(options);
  bool fit = true;
  if (options.game) {
    fit = VerifyGame(*options.game, folders, out);
  } else {
    // The call stands before "&& fit" so that the second game is still reported when the first has
    // failed.
    for (const Board game : {Board::Dravella, Board::Quenmoor})
      fit = VerifyGame(game, folders, out) && fit;
  }
  return fit ? 0 : 1;
}

}  // namespace brimtock
