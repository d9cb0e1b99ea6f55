// Where a ROM set comes from: the executable's folder, then the folders the player
// named; in each, the loose files, then the board's zip archive. What each place can
// hold in a ROM file's stead, what the player reads when a set does not load, and the
// warning for a file of the wrong size.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "boards/dravella.h"
#include "boards/roms.h"
#include "memory_file_system.h"
#include "posix_only.h"
#include "scripted_host.h"
#include "services/frame.h"
#include "services/rom_search.h"
#include "services/session.h"
#include "services/zip_source.h"
#include "temp_dir.h"
#include "zip_fixture.h"

namespace brimtock {
namespace {

namespace fs = std::filesystem;
using testing::ProgramEnded;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteZip;
using testing::ZipEntry;
using Status = RomFileRead::Status;

constexpr const char* kName = "136001.307";  // 2048 bytes at 0x2000
constexpr std::size_t kImage = 2048;
// This comes to 57345 bytes, far above the 2048 of the image. The TooBig rows still expect "more
// than the 2048", so for a zip entry the search must take its limit from the board's image and not
// from the room offered here.
constexpr std::size_t kRoom = 0x10001 - 0x2000;  // what LoadRomSet asks for

// Copies placed in different spots get different fill values, so the bytes read tell which copy
// the search took.
std::vector<uint8_t> Fill(std::size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

// The name is in lower case, and the place check relies on that: it lowers the name the search
// found and compares it with this one.
fs::path ZipIn(const TempDir& dir) { return dir.path() / "dravella.zip"; }

// The lines joined, a newline between each two.
std::string Lines(const std::vector<std::string>& lines) {
  // An empty element becomes a blank line, which is how the expected messages get theirs: {"a",
  // "", "b"} gives "a", an empty line, then "b".
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
  return text;
}

// ---------------------------------------------------------------- one file, two places

enum class From { Nowhere, First, FirstZip, Second, SecondZip };

// One row of the table: a layout to build in two fresh folders, the file to ask for, and the
// result expected from a search of both folders in order.
struct PlaceCase {
  const char* what;
  // A plain function pointer, so a row's lambda can capture nothing. It builds its layout from the
  // two folders and the constants above.
  void (*setUp)(const TempDir& first, const TempDir& second);
  const char* name;  // the file asked for
  Status status;
  // Used as an index into the list of places in the test, so the enumerators and that list must
  // keep the same order.
  From from;         // the place the read names
  std::size_t size;  // Ok: bytes read, each `fill`; TooBig: the entry's length
  uint8_t fill;
  const char* reason;  // a part of the reason; "" for none
};

// clang-format off
const PlaceCase kPlaceCases[] = {
    {"loose in the first folder", [](const TempDir& a, const TempDir&) { a.Write(kName, Fill(kImage, 1)); }, kName, Status::Ok, From::First, kImage, 1, ""},
    {"loose in the second folder only", [](const TempDir&, const TempDir& b) { b.Write(kName, Fill(kImage, 2)); }, kName, Status::Ok, From::Second, kImage, 2, ""},
    {"loose in both: the first wins", [](const TempDir& a, const TempDir& b) { a.Write(kName, Fill(kImage, 1)); b.Write(kName, Fill(kImage, 2)); }, kName, Status::Ok, From::First, kImage, 1, ""},
    {"at the root of the first zip", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{kName, Fill(kImage, 3)}}); }, kName, Status::Ok, From::FirstZip, kImage, 3, ""},
    {"in one folder of the zip", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{"other.txt", Fill(5, 0)}, {std::string("dravella/") + kName, Fill(kImage, 4)}}); }, kName, Status::Ok, From::FirstZip, kImage, 4, ""},
    {"stored, not deflated", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{kName, Fill(kImage, 5)}}, true); }, kName, Status::Ok, From::FirstZip, kImage, 5, ""},
    {"the root of the zip before its folder", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{std::string("set/") + kName, Fill(kImage, 6)}, {kName, Fill(kImage, 7)}}); }, kName, Status::Ok, From::FirstZip, kImage, 7, ""},
    {"two folders deep in the zip is not looked at", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{std::string("a/b/") + kName, Fill(kImage, 8)}}); }, kName, Status::Missing, From::Nowhere, 0, 0, ""},
    {"loose before the zip in the same folder", [](const TempDir& a, const TempDir&) { a.Write(kName, Fill(kImage, 1)); WriteZip(ZipIn(a), {{kName, Fill(kImage, 3)}}); }, kName, Status::Ok, From::First, kImage, 1, ""},
    {"the first folder's zip before the second's loose file", [](const TempDir& a, const TempDir& b) { WriteZip(ZipIn(a), {{kName, Fill(kImage, 3)}}); b.Write(kName, Fill(kImage, 2)); }, kName, Status::Ok, From::FirstZip, kImage, 3, ""},
    {"in the second folder's zip", [](const TempDir&, const TempDir& b) { WriteZip(ZipIn(b), {{kName, Fill(kImage, 9)}}); }, kName, Status::Ok, From::SecondZip, kImage, 9, ""},
    {"upper case in the zip", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{"MAIN.ROM", Fill(16, 10)}}); }, "main.rom", Status::Ok, From::FirstZip, 16, 10, ""},
    {"mixed case, folder and name, in the zip", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{"Dravella/Main.Rom", Fill(16, 11)}}); }, "main.rom", Status::Ok, From::FirstZip, 16, 11, ""},
#if !defined(_WIN32)  // Windows's folders do not tell names apart by case
    {"upper case loose is another name", [](const TempDir& a, const TempDir&) { a.Write("MAIN.ROM", Fill(16, 12)); }, "main.rom", Status::Missing, From::Nowhere, 0, 0, ""},
#endif
    {"an archive named in upper case", [](const TempDir& a, const TempDir&) { WriteZip(a.path() / "DRAVELLA.ZIP", {{kName, Fill(kImage, 3)}}); }, kName, Status::Ok, From::FirstZip, kImage, 3, ""},
    {"an archive named in mixed case", [](const TempDir& a, const TempDir&) { WriteZip(a.path() / "Dravella.zip", {{kName, Fill(kImage, 4)}}); }, kName, Status::Ok, From::FirstZip, kImage, 4, ""},
    {"the archive of the exact name before one in other case", [](const TempDir& a, const TempDir&) { WriteZip(a.path() / "DRAVELLA.ZIP", {{kName, Fill(kImage, 3)}}); WriteZip(ZipIn(a), {{kName, Fill(kImage, 5)}}); }, kName, Status::Ok, From::FirstZip, kImage, 5, ""},
    {"a damaged archive in upper case, and the file in the second folder's", [](const TempDir& a, const TempDir& b) { a.Write("DRAVELLA.ZIP", Fill(100, 0x50)); WriteZip(b.path() / "dravella.ZIP", {{kName, Fill(kImage, 6)}}); }, kName, Status::Ok, From::SecondZip, kImage, 6, ""},
    {"a damaged zip, and the file in the second folder", [](const TempDir& a, const TempDir& b) { a.Write("dravella.zip", {'P', 'K', 3, 4, 'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'}); b.Write(kName, Fill(kImage, 2)); }, kName, Status::Ok, From::Second, kImage, 2, ""},
    {"a damaged zip alone", [](const TempDir& a, const TempDir&) { a.Write("dravella.zip", Fill(100, 0x50)); }, kName, Status::Missing, From::Nowhere, 0, 0, ""},
    {"an entry that climbs out of the archive", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{std::string("../") + kName, Fill(kImage, 13)}}); }, kName, Status::Unreadable, From::FirstZip, 0, 0, "\"../136001.307\", leads out of it"},
    {"an entry with an absolute name", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{std::string("/tmp/") + kName, Fill(kImage, 13)}}); }, kName, Status::Unreadable, From::FirstZip, 0, 0, "\"/tmp/136001.307\", leads out of it"},
    {"an entry behind a drive letter", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{std::string("C:/") + kName, Fill(kImage, 13)}}); }, kName, Status::Unreadable, From::FirstZip, 0, 0, "\"C:/136001.307\", leads out of it"},
    {"a climbing entry beside a good one", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{std::string("x/../../") + kName, Fill(kImage, 13)}, {kName, Fill(kImage, 14)}}); }, kName, Status::Ok, From::FirstZip, kImage, 14, ""},
    {"an entry larger than its image", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{kName, Fill(2 * kImage, 15)}}); }, kName, Status::TooBig, From::FirstZip, 2 * kImage, 0, "4096 bytes, more than the 2048"},
    {"sixteen mebibytes of zeros in a small zip", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{kName, Fill(16 << 20, 0)}}); }, kName, Status::TooBig, From::FirstZip, 16 << 20, 0, "more than the 2048"},
    {"an entry too big, and the file in the second folder", [](const TempDir& a, const TempDir& b) { WriteZip(ZipIn(a), {{kName, Fill(2 * kImage, 15)}}); b.Write(kName, Fill(kImage, 2)); }, kName, Status::Ok, From::Second, kImage, 2, ""},
    {"a short entry loads what it has", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{kName, Fill(1000, 16)}}); }, kName, Status::Ok, From::FirstZip, 1000, 16, ""},
    {"an empty entry", [](const TempDir& a, const TempDir&) { WriteZip(ZipIn(a), {{kName, {}}}); }, kName, Status::Empty, From::FirstZip, 0, 0, ""},
    {"an empty loose file", [](const TempDir& a, const TempDir&) { a.Write(kName, {}); }, kName, Status::Empty, From::First, 0, 0, ""},
    {"a directory named like the file", [](const TempDir& a, const TempDir&) { fs::create_directory(a.path() / kName); }, kName, Status::NotAFile, From::First, 0, 0, "it is a directory"},
    {"a directory first, the file second", [](const TempDir& a, const TempDir& b) { fs::create_directory(a.path() / kName); b.Write(kName, Fill(kImage, 2)); }, kName, Status::Ok, From::Second, kImage, 2, ""},
    {"missing first, a directory second", [](const TempDir&, const TempDir& b) { fs::create_directory(b.path() / kName); }, kName, Status::NotAFile, From::Second, 0, 0, "it is a directory"},
#if !defined(_WIN32)  // symbolic links, a device and a named pipe: POSIX only
    {"a symbolic link to nothing", [](const TempDir& a, const TempDir&) { fs::create_symlink(a.path() / "gone", a.path() / kName); }, kName, Status::NotAFile, From::First, 0, 0, "a symbolic link that leads nowhere"},
    {"symbolic links in a loop", [](const TempDir& a, const TempDir&) { fs::create_symlink(a.path() / "loop", a.path() / kName); fs::create_symlink(a.path() / kName, a.path() / "loop"); }, kName, Status::NotAFile, From::First, 0, 0, "leads round in a loop"},
    {"a symbolic link to a device", [](const TempDir& a, const TempDir&) { fs::create_symlink("/dev/null", a.path() / kName); }, kName, Status::NotAFile, From::First, 0, 0, "it is a device"},
    {"a named pipe", [](const TempDir& a, const TempDir&) { ASSERT_EQ(::mkfifo((a.path() / kName).c_str(), 0600), 0); }, kName, Status::NotAFile, From::First, 0, 0, "it is a named pipe"},
    {"a symbolic link to a good file", [](const TempDir& a, const TempDir& b) { fs::create_symlink(b.Write("real", Fill(kImage, 17)), a.path() / kName); }, kName, Status::Ok, From::First, kImage, 17, ""},
#endif
};
// clang-format on

TEST(RomSearch, TakesEachFileFromTheFirstPlaceWhereItLoads) {
  // Every row gets its own folders, machine and host, so a file left by one layout cannot satisfy
  // the next.
  for (const PlaceCase& tc : kPlaceCases) {
    SCOPED_TRACE(tc.what);
    TempDir first, second;
    tc.setUp(first, second);
    Machine m;
    ScriptedHost host(m);
    RomSearch search(host.files, {first.path(), second.path()}, &kDravella);
    // A fault in an early place is kept but does not end the search. With a directory in the first
    // folder and the file in the second, the read is Ok from the second. With the directory alone
    // it is NotAFile from the first, and not Missing.
    const RomFileRead read = search.Read(tc.name, kRoom);

    EXPECT_EQ(read.status, tc.status);
    // In the order of From: Nowhere is 0 and SecondZip is 4. A loose file's place is its folder,
    // without the file name, while a zipped one's is the path of the archive.
    const std::string places[] = {"", first.path().string(), ZipIn(first).string(),
                                  second.path().string(), ZipIn(second).string()};
    // The archive's place is its name as found, in whatever case.
    const fs::path place = read.place, expected = places[static_cast<int>(tc.from)];
    // The folder must match exactly, but the last part is compared in lower case, so DRAVELLA.ZIP
    // on disk matches the expected dravella.zip.
    EXPECT_EQ(place.parent_path(), expected.parent_path());
    EXPECT_EQ(AsciiLower(place.filename().string()), expected.filename().string());
    // The row gives just a fragment of the sentence. The full reason is printed when the check
    // fails.
    EXPECT_NE(read.reason.find(tc.reason), std::string::npos) << read.reason;
    if (tc.status == Status::Ok) {
      EXPECT_EQ(read.bytes, Fill(tc.size, tc.fill));
      EXPECT_EQ(read.length, static_cast<int64_t>(tc.size));
    } else {
      // A read that fails must hand over no partial data, whatever its status.
      EXPECT_TRUE(read.bytes.empty());
    }
    // The length is reported even though the bytes are withheld: 2 * 2048 = 4096 for the doubled
    // entry, and 16 << 20 = 16777216 for the zeros.
    if (tc.status == Status::TooBig) {
      EXPECT_EQ(read.length, static_cast<int64_t>(tc.size));
    }
  }
}

// Root can read anything; the test needs a user the permission bits hold back.
TEST(RomSearch, AFileThatCannotBeReadGivesTheSystemsReason) {
  BRIMTOCK_POSIX_ONLY("permission bits that hold a file back");
#if !defined(_WIN32)
  // geteuid comes from a POSIX header, so the call has to stay behind the preprocessor check for a
  // Windows build to compile.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: every file can be read";
#endif
  TempDir first, second;
  const fs::path file = first.Write(kName, Fill(kImage, 1));
  // The file is still listed in its folder, so the search has to tell a file it may not open from
  // one that is not there: Unreadable, not Missing.
  fs::permissions(file, fs::perms::none);
  second.Write(kName, Fill(kImage, 2));
  Machine m;
  ScriptedHost host(m);
  // Searching the first folder by itself brings out the fault, since no later place can hide it.
  RomSearch alone(host.files, {first.path()}, &kDravella);
  const RomFileRead read = alone.Read(kName, kRoom);
  EXPECT_EQ(read.status, Status::Unreadable);
  EXPECT_EQ(read.reason, "it cannot be read: permission denied");
  EXPECT_EQ(read.place, first.path().string());
  // A later place that has the file gives it.
  RomSearch both(host.files, {first.path(), second.path()}, &kDravella);
  // The locked file holds 1s and this one 2s, so a match proves that the bytes came from the
  // second folder.
  EXPECT_EQ(both.Read(kName, kRoom).bytes, Fill(kImage, 2));
}

// An entry whose recorded length is less than what its data holds: the data is never
// taken past the recorded length, nor past its image.
TEST(ZipRomSource, AnEntryLongerThanItsRecordedSizeIsNotTaken) {
  // The last argument asks for stored data, so the 4096 bytes lie in the archive as they are and
  // the compressed size stays 4096 after the patches below.
  std::vector<uint8_t> zip = testing::ZipBytes({{kName, Fill(2 * kImage, 1)}}, true);
  // Each header's uncompressed size (local at 22, central at 24 past its signature)
  // said as 2048 instead of 4096.
  const auto patch = [&](const std::vector<uint8_t>& signature, std::size_t at) {
    // The first match is the header itself: there is one entry, and its data is all 1s, which
    // cannot contain either signature.
    const auto it = std::search(zip.begin(), zip.end(), signature.begin(), signature.end());
    // A failed ASSERT returns from the function it stands in, here the lambda, which therefore has
    // to return void. It keeps the writes below from running past the end.
    ASSERT_NE(it, zip.end());
    const auto i = static_cast<std::size_t>(it - zip.begin()) + at;
    // Sizes are little-endian, so 4096 is stored as 00 10 00 00 and 2048 as 00 08 00 00. Two bytes
    // are enough, as the upper two are already zero.
    zip[i] = 0x00;
    zip[i + 1] = 0x08;
  };
  // Both headers get the same false size, so the entry cannot be turned down merely because the
  // two disagree.
  patch({'P', 'K', 3, 4}, 22);
  patch({'P', 'K', 1, 2}, 24);
  testing::MemoryFileSystem files;
  files.Add("memory.zip", zip);
  ZipRomSource source(files, "memory.zip");
  // The limit equals the false recorded size, so comparing the recorded size with the limit finds
  // nothing wrong. The excess shows up just in the data itself.
  const RomFileRead read = source.Read(kName, kImage);
  // Which failure is reported is left open; what matters is that the entry is refused and gives no
  // bytes.
  EXPECT_NE(read.status, Status::Ok) << read.reason;
  EXPECT_TRUE(read.bytes.empty());
}

// An archive as libarchive writes it (bsdtar, Windows's tar): each entry's checksum and
// compressed size follow its data in a descriptor, while its local header already holds
// the uncompressed size.
TEST(ZipRomSource, ReadsEntriesWhoseSizesFollowTheirData) {
  // The test turns an ordinary one-entry archive into the streamed form by hand: clear two fields
  // of the local header, insert a descriptor after the data, then mend the flags and the offset
  // that the insertion puts out of step.
  const std::vector<uint8_t> image = Fill(kImage, 3);
  std::vector<uint8_t> zip = testing::ZipBytes({{kName, image}}, true);
  // The top byte is widened to unsigned before its shift, because shifting it by 24 as an int
  // could reach the sign bit. The three lower bytes fit in an int.
  const auto get32 = [&](std::size_t at) {
    return static_cast<uint32_t>(zip[at] | zip[at + 1] << 8 | zip[at + 2] << 16) |
           static_cast<uint32_t>(zip[at + 3]) << 24;
  };
  // Both helpers index into zip by reference, so they keep working after the insertion below,
  // which may move the vector's storage and would invalidate a saved iterator.
  const auto put32 = [&](std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
      zip[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  };
  // These must be read before the two fields are cleared, since the descriptor needs the real
  // values.
  const uint32_t crc = get32(14), compressed = get32(18);
  // The local header is 30 bytes long, followed by the name and the extra field, whose lengths
  // stand at 26 and 28, and then the data. With the ten-character name, no extra field and 2048
  // stored bytes, this is 30 + 10 + 0 + 2048 = 2088.
  const std::size_t dataEnd = 30 + (zip[26] | zip[27] << 8) + (zip[28] | zip[29] << 8) + compressed;
  zip[6] |= 0x08;  // the local header's flags: sizes in a descriptor
  put32(14, 0);
  put32(18, 0);
  // Sixteen bytes: a signature, then room for the checksum, the compressed size and the
  // uncompressed size, filled in below at 4, 8 and 12.
  const std::vector<uint8_t> descriptor = {'P', 'K', 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Everything behind the data moves up by 16 bytes, while the local header in front of it stays
  // where it was.
  zip.insert(zip.begin() + static_cast<std::ptrdiff_t>(dataEnd), descriptor.begin(),
             descriptor.end());
  put32(dataEnd + 4, crc);
  put32(dataEnd + 8, compressed);
  put32(dataEnd + 12, static_cast<uint32_t>(image.size()));
  // With one entry, the central table starts right after the descriptor. The signature check on
  // the next line confirms this before a flag is changed there.
  const std::size_t central = dataEnd + descriptor.size();
  ASSERT_EQ(get32(central), 0x02014B50u);
  zip[central + 8] |= 0x08;  // the table's flags agree
  // The end record is 22 bytes long when the archive has no comment. The signature check guards
  // that assumption.
  const std::size_t end = zip.size() - 22;
  ASSERT_EQ(get32(end), 0x06054B50u);
  // The end record holds the offset at which the central table starts, and the table has moved by
  // 16. Left alone, it would send a reader into the descriptor. The table's own offset to the
  // local header needs no change.
  put32(end + 16, get32(end + 16) + static_cast<uint32_t>(descriptor.size()));

  testing::MemoryFileSystem files;
  files.Add("memory.zip", zip);
  ZipRomSource source(files, "memory.zip");
  const RomFileRead read = source.Read(kName, kImage);
  ASSERT_EQ(read.status, Status::Ok) << read.reason;
  EXPECT_EQ(read.bytes, image);
}

// ---------------------------------------------------------------- a whole set

// The executable's folder and two more: the second holds a damaged archive, the third
// is not there. The message names each fault in the board's order, then every place.
TEST(RomMessage, NamesEveryFaultThenEveryPlaceSearched) {
  BRIMTOCK_POSIX_ONLY("a symbolic link");
  TempDir exe, more;
  // Starting from a complete set means that the files left untouched load normally and stay out of
  // the message.
  testing::WriteBlankRoms(exe, kDravella);
  fs::remove(exe.path() / "136001.211");  // nowhere
  fs::remove(exe.path() / "136001.212");  // a directory
  fs::create_directory(exe.path() / "136001.212");
  exe.Write("136001.307", {});            // empty
  fs::remove(exe.path() / "136001.308");  // a link to nothing
  fs::create_symlink(exe.path() / "lost", exe.path() / "136001.308");
  fs::remove(exe.path() / "136001.310");  // found in the second folder
  // This file is absent from the first folder and good in the second, so the expected message has
  // no sentence about it.
  more.Write("136001.310", Fill(kImage, 1));
  // Sixty-four letters are not an archive. That fault is noted beside the folder in the list of
  // places, not in a sentence about a ROM.
  more.Write("dravella.zip", Fill(64, 'x'));
  const fs::path absent = more.path() / "absent";

  Machine m;
  ScriptedHost host(m);
  host.executableDirectory = exe.path();
  // The executable's folder is searched first without being named here. Its repeat and the empty
  // path must both drop out, so the expected list has three places, not five.
  host.session.RomPaths = {more.path(), absent, exe.path(), {}};  // a repeat and an empty one
  // The scripted host ends the program by throwing, which lets the test go on to inspect the
  // message and the machine.
  EXPECT_THROW(StartGame(host.session, Board::Dravella), ProgramEnded);

  const std::string e = exe.path().string(), x = more.path().string();
  // An ASSERT, because the checks below index the first message. A single message also shows that
  // the faults are gathered into one box.
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(
      host.messages[0].text,
      Lines({"Place ROMs in the same directory as the executable", "",
             "\"136001.211\" was not found.",
             "\"136001.212\" was found in " + e + ", but it is a directory.",
             "\"136001.307\" was found in " + e + ", but it is empty.",
             "\"136001.308\" was found in " + e + ", but it is a symbolic link that leads nowhere.",
             "", "Searched, for the files loose and in dravella.zip, in this order:", e,
             x + " (dravella.zip is damaged: not a zip archive)",
             absent.string() + " (there is no such folder)"}));
  EXPECT_EQ(host.messages[0].title, "Dravella");
  // A set that fails to load must leave the machine with no board selected.
  EXPECT_EQ(m.CurrentBoard, Board::None);
}

// With the executable's folder alone, each missing file's sentence names it.
TEST(RomMessage, WithOneFolderAMissingFileNamesIt) {
  for (const bool emptyArchive : {false, true}) {
    SCOPED_TRACE(emptyArchive ? "and an empty archive beside it" : "alone");
    TempDir exe;
    testing::WriteBlankRoms(exe, kDravella);
    fs::remove(exe.path() / kName);
    if (emptyArchive) exe.Write("dravella.zip", {});
    Machine m;
    ScriptedHost host(m);
    host.executableDirectory = exe.path();
    EXPECT_THROW(StartGame(host.session, Board::Dravella), ProgramEnded);
    const std::string e = exe.path().string();
    // The wording differs from the test above: with one folder the sentence itself names the
    // folder and the archive, and no list of searched places follows.
    std::vector<std::string> lines = {
        "Place ROMs in the same directory as the executable", "",
        "\"136001.307\" was not found in " + e + ", neither loose nor in dravella.zip."};
    // A zero-length archive is called empty, not damaged, and gets a paragraph of its own because
    // there is no list of places to carry the note.
    if (emptyArchive) lines.insert(lines.end(), {"", "In " + e + ", dravella.zip is empty."});
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, Lines(lines));
  }
}

// A whole set from the second folder's archive, in a folder of it and in upper case;
// the save file from the second folder too.
TEST(RomSearch, AGameStartsFromTheSecondFoldersArchiveAndItsSaveFile) {
  TempDir exe, roms;
  std::vector<ZipEntry> entries;
  // The entries come from the board's own table, so the archive holds the complete set, each file
  // at its exact size.
  for (const RomImage& image : kDravella.roms) {
    entries.push_back({"DRAVELLA/" + std::string(image.name), Fill(image.size, 0)});
  }
  WriteZip(ZipIn(roms), entries);
  roms.Write(kSaveFile.name, Fill(49, 0x5A));
  Machine m;
  ScriptedHost host(m);
  host.executableDirectory = exe.path();
  host.session.RomPaths = {roms.path()};
  // This has to be scripted before the start, because StartGame returns only when its loop ends.
  // Escape at the first pump lets the frame already begun finish and then stops.
  host.AtPump(1, testing::EscapeNow);
  StartGame(host.session, Board::Dravella);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(m.CurrentBoard, Board::Dravella);

  // With the stop still pending, a Reset loads the save file and runs nothing.
  m.Memory[kSaveFile.blockAddress] = 0;
  // Both cells are cleared first, so 0x5A afterwards can come only from this Reset reading the
  // file. They lie too far apart for one run of 49 bytes, so the check covers two separate areas
  // that the file fills.
  m.Memory[0x0801] = 0;
  ResetGame(host.session);
  EXPECT_EQ(m.Memory[kSaveFile.blockAddress], 0x5A);
  EXPECT_EQ(m.Memory[0x0801], 0x5A);
  // One in the executable's folder comes first.
  exe.Write(kSaveFile.name, Fill(49, 0x33));
  // The file in the executable's folder was written after the game started, so reading 0x33 shows
  // that each Reset searches the places again and does not reuse the path found before.
  ResetGame(host.session);
  EXPECT_EQ(m.Memory[kSaveFile.blockAddress], 0x33);
}

// ---------------------------------------------------------------- on a file system in memory

// The places, the loose files, an archive named in upper case and the save file, all on a
// file system that holds them in memory: nothing of the search touches a disk.
TEST(RomSearch, AGameStartsFromLooseFilesAndAnArchiveInMemory) {
  // Declared before the host, which is given its address, so it is still alive when the host is
  // destroyed.
  testing::MemoryFileSystem files;
  std::vector<ZipEntry> entries;
  for (const RomImage& image : kDravella.roms) {
    // One of the two loose files goes to the graphics ROM and the other to the processor's memory,
    // so both kinds of target are covered.
    const bool loose = image.name == "136001.211" || image.name == kName;
    if (loose) files.Add(fs::path("/exe") / image.name, Fill(image.size, 0x11));
    // The archive also holds the two files that are loose in the other folder. Their 0x22 copies
    // must lose to the 0x11 ones, because /exe comes before /roms.
    entries.push_back({"Dravella/" + std::string(image.name), Fill(image.size, 0x22)});
  }
  files.Add("/roms/DRAVELLA.ZIP", testing::ZipBytes(entries));
  files.Add(fs::path("/roms") / kSaveFile.name, Fill(49, 0x5A));
  Machine m;
  ScriptedHost host(m);
  host.fileSystem = &files;
  host.executableDirectory = "/exe";
  host.session.RomPaths = {"/roms"};
  host.AtPump(1, testing::EscapeNow);
  StartGame(host.session, Board::Dravella);
  // The streamed text is evaluated only when the assertion fails, and then there is at least one
  // message to index.
  ASSERT_TRUE(host.messages.empty()) << host.messages[0].text;
  for (const RomImage& image : kDravella.roms) {
    SCOPED_TRACE(image.name);
    const bool loose = image.name == "136001.211" || image.name == kName;
    // The two memories are wrapped as spans so that both arms of the choice have one type. The
    // image's offset counts from the start of whichever memory is its target.
    const auto& cells = image.target == RomTarget::Gfx ? std::span<const uint8_t>(m.GfxRom)
                                                       : std::span<const uint8_t>(m.Memory);
    EXPECT_EQ(cells[static_cast<std::size_t>(image.offset)], loose ? 0x11 : 0x22);
  }
  EXPECT_EQ(m.Memory[kSaveFile.blockAddress], 0x5A);
}

// What stands in the way, in memory as on a disk: each fault in the message.
TEST(RomMessage, NamesTheFaultsOfAFileSystemInMemory) {
  testing::MemoryFileSystem files;
  for (const RomImage& image : kDravella.roms) {
    // The full set is laid down first and four files are then spoiled, one fault each.
    files.Add(fs::path("/exe") / image.name, Fill(image.size, 0));
  }
  files.Remove("/exe/136001.211");
  files.AddFolder("/exe/136001.212");
  // The file system simply reports this kind, so the case needs no real device and can run on any
  // platform.
  files.AddOther("/exe/136001.307", FileKind::Device);
  // The text given here appears at the end of the expected sentence. Since no permission bits are
  // involved, the case also works when the tests run as root.
  files.Deny("/exe/136001.308", "permission denied");
  files.Add("/roms/dravella.zip", Fill(64, 'x'));
  Machine m;
  ScriptedHost host(m);
  host.fileSystem = &files;
  host.executableDirectory = "/exe";
  host.session.RomPaths = {"/roms", "/absent"};
  EXPECT_THROW(StartGame(host.session, Board::Dravella), ProgramEnded);
  ASSERT_EQ(host.messages.size(), 1u);
  // The sentences and the layout are those of the test on disk, so the message does not depend on
  // which file system was searched.
  EXPECT_EQ(host.messages[0].text,
            Lines({"Place ROMs in the same directory as the executable", "",
                   "\"136001.211\" was not found.",
                   "\"136001.212\" was found in /exe, but it is a directory.",
                   "\"136001.307\" was found in /exe, but it is a device.",
                   "\"136001.308\" was found in /exe, but it cannot be read: permission denied.",
                   "", "Searched, for the files loose and in dravella.zip, in this order:", "/exe",
                   "/roms (dravella.zip is damaged: not a zip archive)",
                   "/absent (there is no such folder)"}));
}

// ---------------------------------------------------------------- the wrong size

TEST(RomWarning, AFileOfTheWrongSizeLoadsAndIsNamedOnStandardError) {
  TempDir exe, roms;
  testing::WriteBlankRoms(exe, kDravella);
  // With these two gone from the executable's folder, the search has to go on to the second
  // folder's archive for them.
  fs::remove(exe.path() / "136001.211");
  fs::remove(exe.path() / kName);
  // A loose file of twice the image's size still loads, with a warning, whereas a zip entry of
  // that size is refused as TooBig in the table of places.
  exe.Write("136001.308", Fill(4096, 2));  // longer, loose
  // The second entry has the right size. It checks that coming from an archive does not by itself
  // cause a warning.
  WriteZip(ZipIn(roms), {{"136001.211", Fill(1024, 1)}, {kName, Fill(kImage, 3)}});  // one short
  Machine m;
  ScriptedHost host(m);
  host.executableDirectory = exe.path();
  host.session.RomPaths = {roms.path()};
  host.AtPump(1, testing::EscapeNow);
  ::testing::internal::CaptureStderr();
  StartGame(host.session, Board::Dravella);
  // This also ends the capture, so it comes before the checks, whose own output then goes to the
  // real standard error.
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(host.messages.empty());
  // The last of the 1024 bytes that the short file has, at index 1023, so the file was copied
  // right to its end.
  EXPECT_EQ(m.GfxRom[1023], 1);
  EXPECT_EQ(m.Memory[0x2000], 3);
  // The lines follow the board's order, and each names the place used: the archive's path for the
  // short file, the folder for the long one. 136001.307, between the two, is not mentioned.
  EXPECT_EQ(err, "brimtock: 136001.211 in " + ZipIn(roms).string() +
                     " is 1024 bytes, 2048 expected; it loads as far as it reaches\n"
                     "brimtock: 136001.308 in " +
                     exe.path().string() +
                     " is 4096 bytes, 2048 expected; it loads as far as it reaches\n");
}

}  // namespace
}  // namespace brimtock
