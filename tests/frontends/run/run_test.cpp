// brimtock-run without its executable: the command line, the presses as control changes,
// and whole runs over the demo sets and small ROM sets of the test's own, read and
// written through the real file system.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "frontends/run/headless_run.h"
#include "frontends/run/run_options.h"
#include "machine.h"
#include "services/folder_source.h"
#include "services/frame.h"
#include "services/posix_file_system.h"
#include "services/recording.h"
#include "services/state.h"
#include "temp_dir.h"
#include "video/video.h"

namespace brimtock {
namespace {

using testing::TempDir;

// The program's name goes in front because ParseRunLine takes the whole command line, its first
// word included. The tests then list just what a player would type after it. The words are views,
// so text built at run time has to outlive the call.
ParsedRunLine Parse(std::vector<std::string_view> words) {
  words.insert(words.begin(), "brimtock-run");
  return ParseRunLine(words);
}

// The limit is part of the allowed range: 0XFF passes with a limit of 0xFF, while 1001 fails with
// a limit of 1000. The whole text has to be the number, so a sign, a space or trailing letters
// refuse it.
TEST(RunLine, NumbersAreWholeDecimalOrHexadecimalAndWithinTheirRange) {
  struct Case {
    std::string_view text;
    uint64_t max;
    // No value means the text must be refused, which keeps a refusal apart from a valid 0.
    std::optional<uint64_t> value;
  };
  // 18446744073709551615 is the largest uint64_t. The next number up would wrap to 0 in 64 bits,
  // so the parser has to notice the overflow before it compares with the limit. A prefix with no
  // digits after it, 0x or $, is no number either.
  const Case cases[] = {
      {"600", 1000, 600},
      {"0", 1000, 0},
      {"0x0C01", 0xFFFF, 0x0C01},
      {"$3fff", 0xFFFF, 0x3FFF},
      {"0XFF", 0xFF, 0xFF},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"0x10000", 0xFFFF, std::nullopt},
      {"1001", 1000, std::nullopt},
      {"", 1000, std::nullopt},
      {"0x", 1000, std::nullopt},
      {"$", 1000, std::nullopt},
      {"-1", 1000, std::nullopt},
      {"+1", 1000, std::nullopt},
      {" 1", 1000, std::nullopt},
      {"1 ", 1000, std::nullopt},
      {"12frames", 1000, std::nullopt},
      {"1e3", 1000, std::nullopt},
      {"0x-1", 1000, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRunNumber(c.text, c.max), c.value) << "'" << c.text << "'";
  }
}

TEST(RunLine, AWholeLineGivesEveryOption) {
  // The line mixes both ways of giving a value, as the next word and after an equals sign, and
  // mixes decimal, 0x and $ numbers.
  const ParsedRunLine line = Parse({"Quenmoor",
                                    "--rompath",
                                    "/a:/b",
                                    "--rompath=/c",
                                    "--frames",
                                    "0x20",
                                    "--seed=7",
                                    "--press",
                                    "3:LEFT",
                                    "--press",
                                    "5:up:4",
                                    "--screenshot",
                                    "p.PNG",
                                    "--state-out",
                                    "s.state",
                                    "--dump",
                                    "0x1000:16",
                                    "--dump",
                                    "$2010:2:cells:raw",
                                    "--exit-cell",
                                    "$13C0"});
  // When exit is set the line asks for no run, so the options are worth checking only past this
  // point. The error text is printed to show why a line was refused.
  ASSERT_FALSE(line.exit) << line.err;
  const RunOptions& o = line.options;
  EXPECT_EQ(o.game, Board::Quenmoor);
  // A repeated --rompath adds to the list and a colon splits one value into several folders.
  // "/a:/b" followed by "/c" gives three paths in the order they were written, which is the order
  // this comparison requires.
  EXPECT_EQ(o.romPaths, (std::vector<std::filesystem::path>{"/a", "/b", "/c"}));
  EXPECT_EQ(o.frames, 32u);
  EXPECT_EQ(o.seed, 7u);
  // This has to stop the test on a wrong count, because the lines below index the vector.
  ASSERT_EQ(o.presses.size(), 2u);
  EXPECT_EQ(o.presses[0].frame, 3u);
  EXPECT_EQ(o.presses[0].control, Control::Left);
  // "3:LEFT" has no third part, so the press lasts one frame. Together with "5:up:4" it also shows
  // that a control's name is taken in either case.
  EXPECT_EQ(o.presses[0].frames, 1u);
  EXPECT_EQ(o.presses[1].control, Control::Up);
  EXPECT_EQ(o.presses[1].frames, 4u);
  // The ending is accepted in capitals and the name is kept as it was typed.
  EXPECT_EQ(o.screenshot, "p.PNG");
  EXPECT_EQ(o.stateOut, "s.state");
  ASSERT_EQ(o.dumps.size(), 2u);
  EXPECT_EQ(o.dumps[0].address, 0x1000u);
  EXPECT_EQ(o.dumps[0].length, 16u);
  // With no FILE the dump has an empty file name; such a dump is printed to standard output, as
  // the test of the outputs below checks.
  EXPECT_TRUE(o.dumps[0].file.empty());
  EXPECT_EQ(o.dumps[1].file, "cells:raw");  // a FILE may hold colons
  EXPECT_EQ(o.exitCell, 0x13C0);
}

TEST(RunLine, APlaybackNeedsNoGameAndTheDefaultsHold) {
  const ParsedRunLine line = Parse({"--playback", "run.brimrec"});
  ASSERT_FALSE(line.exit) << line.err;
  // Without a GAME the board stays None at this stage. The playback tests below run such a line,
  // and the board then comes from the recording.
  EXPECT_EQ(line.options.game, Board::None);
  EXPECT_EQ(line.options.playback, "run.brimrec");
  // An unset count is not the same as a count of 600. The runner can tell that no limit was asked
  // for and play a recording to its end, while a plain run falls back on its default.
  EXPECT_FALSE(line.options.frames);
  EXPECT_FALSE(line.options.exitCell);
}

TEST(RunLine, HelpAndVersionGoToStandardOutput) {
  for (const std::string_view word : {"--help", "-h"}) {
    // The valid game in front shows that a request for help still wins over starting a run.
    const ParsedRunLine help = Parse({"dravella", word});
    EXPECT_TRUE(help.exit);
    EXPECT_EQ(help.status, 0);
    // One option stands for the whole help text, so the rest of the wording can change without
    // breaking this test.
    EXPECT_NE(help.out.find("--exit-cell ADDRESS"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
  }
  const ParsedRunLine version = Parse({"--version"});
  EXPECT_EQ(version.status, 0);
  // BRIMTOCK_VERSION has to be a string literal, since it is joined to its neighbours when the
  // test is compiled.
  EXPECT_EQ(version.out, "brimtock-run " BRIMTOCK_VERSION "\n");
}

// Every bad line: status 2 and one line naming the option and the reason.
TEST(RunLine, ABadLineIsOneLineNamingTheOptionAndTheReason) {
  struct Case {
    std::vector<std::string_view> words;
    // The message without the program's name in front and the newline behind; the loop below adds
    // both.
    std::string_view line;
  };
  // The numbers in the messages follow from the line. Frames count from 0, so 100 frames end at
  // 99, and the 599 in the case without --frames comes from a default of 600. A dump from 0xFFF0
  // has 0x10000 - 0xFFF0 = 16 cells left, so 17 is one too many. 4294967296 is one more than a
  // 32-bit frame count holds.
  const Case cases[] = {
      {{}, "GAME is missing (dravella or quenmoor)"},
      {{"galaxy"}, "unknown game 'galaxy' (dravella or quenmoor)"},
      {{"dravella", "quenmoor"}, "only one GAME can be run, not 'dravella' and 'quenmoor'"},
      {{"dravella", "--fast"}, "unknown option '--fast' (see --help)"},
      {{"dravella", "--frames"}, "--frames needs a value (see --help)"},
      {{"dravella", "--frames", "0"},
       "--frames needs a whole number of frames from 1 to 4294967295, not '0'"},
      {{"dravella", "--frames", "10x"},
       "--frames needs a whole number of frames from 1 to 4294967295, not '10x'"},
      {{"dravella", "--frames", "4294967296"},
       "--frames needs a whole number of frames from 1 to 4294967295, not '4294967296'"},
      {{"dravella", "--frames", "5", "--frames", "6"}, "--frames can be given once only"},
      {{"dravella", "--seed", "-3"},
       "--seed needs a whole number from 0 to 18446744073709551615, not '-3'"},
      {{"dravella", "--rompath="}, "--rompath needs a DIR"},
      {{"dravella", "--press", "10"}, "--press needs FRAME:CONTROL[:FRAMES], not '10'"},
      {{"dravella", "--press", "x:left"},
       "--press needs FRAME:CONTROL[:FRAMES], not 'x:left': the FRAME is no whole number of "
       "frames"},
      {{"dravella", "--press", "1:fire"},
       "--press needs FRAME:CONTROL[:FRAMES], not '1:fire': CONTROL is one of ctrl, left, up, "
       "right, down, 1, 3"},
      {{"dravella", "--press", "1:left:0"},
       "--press needs FRAME:CONTROL[:FRAMES], not '1:left:0': FRAMES is a whole number of "
       "frames from 1"},
      {{"dravella", "--frames", "100", "--press", "100:left"},
       "--press at frame 100 comes after the last frame, 99 (frames count from 0)"},
      {{"dravella", "--press", "600:left"},
       "--press at frame 600 comes after the last frame, 599 (frames count from 0)"},
      {{"dravella", "--dump", "0x10000:1"},
       "--dump needs ADDRESS:LENGTH[:FILE], not '0x10000:1': ADDRESS is from 0 to 0xFFFF"},
      {{"dravella", "--dump", "0xFFF0:17"},
       "--dump needs ADDRESS:LENGTH[:FILE], not '0xFFF0:17': LENGTH is from 1 to 16, the cells "
       "left from ADDRESS to 0xFFFF"},
      {{"dravella", "--dump", "0:0"},
       "--dump needs ADDRESS:LENGTH[:FILE], not '0:0': LENGTH is from 1 to 65536, the cells "
       "left from ADDRESS to 0xFFFF"},
      {{"dravella", "--dump", "0:1:"},
       "--dump needs ADDRESS:LENGTH[:FILE], not '0:1:': FILE is empty"},
      {{"dravella", "--exit-cell", "65536"},
       "--exit-cell needs an ADDRESS from 0 to 0xFFFF, not '65536'"},
      {{"dravella", "--screenshot", "last.bmp"},
       "--screenshot writes a PNG picture: its FILE must end in .png, not 'last.bmp'"},
      {{"dravella", "--state-out="}, "--state-out needs a FILE"},
      {{"--playback", "a.brimrec", "--press", "1:left"},
       "--press cannot be used with --playback: it plays its own"},
      {{"--playback", "a.brimrec", "--seed", "1"},
       "--seed cannot be used with --playback: it plays with its own"},
  };
  for (const Case& c : cases) {
    const ParsedRunLine line = Parse(c.words);
    EXPECT_TRUE(line.exit) << c.line;
    EXPECT_EQ(line.status, 2) << c.line;
    // The comparison is exact, so a second line or a changed word fails here. Anyone who rewords a
    // message has to change the table as well.
    EXPECT_EQ(line.err, "brimtock-run: " + std::string(c.line) + "\n");
    EXPECT_TRUE(line.out.empty());
  }
}

// A press covers its first frame up to, but not including, first frame plus length. PressChanges
// turns such spans into down and up changes, merging the spans of one control that overlap or
// touch, so that a control is not let go in the middle of a longer hold.
TEST(RunPresses, EachControlIsDownThroughEveryFrameAPressCovers) {
  struct Case {
    const char* what;
    std::vector<RunPress> presses;
    // The expected changes in order of frame; down is true for a press and false for a release.
    std::vector<PressChange> changes;
  };
  // In the overlapping case the holds cover 10 to 14 and 12 to 21, so the control goes down at 10
  // and comes up at 12 + 10 = 22, with nothing at 15. In the touching case the presses are given
  // out of order: 0 + 4 = 4 is where the other starts, so the release waits until 4 + 2 = 6. The
  // last case ends beyond the 32-bit range; a wrapped sum would release the control at an early
  // frame, so no release is expected at all.
  const Case cases[] = {
      {"one tap", {{5, Control::Left, 1}}, {{5, Control::Left, true}, {6, Control::Left, false}}},
      {"overlapping holds are one",
       {{10, Control::Ctrl, 5}, {12, Control::Ctrl, 10}},
       {{10, Control::Ctrl, true}, {22, Control::Ctrl, false}}},
      {"a hold inside another",
       {{10, Control::Ctrl, 20}, {12, Control::Ctrl, 1}},
       {{10, Control::Ctrl, true}, {30, Control::Ctrl, false}}},
      {"holds that touch are one",
       {{4, Control::Up, 2}, {0, Control::Up, 4}},
       {{0, Control::Up, true}, {6, Control::Up, false}}},
      {"apart, two holds",
       {{0, Control::Up, 1}, {2, Control::Up, 1}},
       {{0, Control::Up, true},
        {1, Control::Up, false},
        {2, Control::Up, true},
        {3, Control::Up, false}}},
      {"two controls, in frame order",
       {{8, Control::Three, 2}, {1, Control::Right, 8}},
       {{1, Control::Right, true},
        {8, Control::Three, true},
        {9, Control::Right, false},
        {10, Control::Three, false}}},
      {"a hold to the end of all frames is never let go",
       {{4294967294u, Control::Down, 4294967295u}},
       {{4294967294u, Control::Down, true}}},
  };
  for (const Case& c : cases) {
    const std::vector<PressChange> changes = PressChanges(c.presses);
    // The sizes must match before the loop indexes both lists.
    ASSERT_EQ(changes.size(), c.changes.size()) << c.what;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(changes[i].frame, c.changes[i].frame) << c.what << " #" << i;
      EXPECT_EQ(changes[i].control, c.changes[i].control) << c.what << " #" << i;
      EXPECT_EQ(changes[i].down, c.changes[i].down) << c.what << " #" << i;
    }
  }
}

// A PNG file's pixels, three bytes each; empty when it is no PNG of that size.
std::vector<uint8_t> PngPixels(const std::filesystem::path& file) {
  // libpng's simplified reader needs the structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  // The format has to be set between the two read calls: it asks libpng to convert to three bytes
  // a pixel, and PNG_IMAGE_SIZE below works out the buffer from it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without gaps, which the tests rely on when they turn a
  // byte index into a row.
  const bool read = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  if (!read || image.width != kShownWidth || image.height != kShownHeight) return {};
  return rgb;
}

// Reads the file unconverted, byte for byte. A file that cannot be opened gives an empty vector
// and no error of its own.
std::vector<uint8_t> FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A run with its standard output and standard error caught.
struct Ran {
  // Stays at -1 until RunHeadless has given its status, a value no test here expects.
  int status = -1;
  std::string out, err;
};

class HeadlessRun : public ::testing::Test {
 protected:
  // Parses the words, runs them and hands back the status with both streams as text. The folder
  // stands for the one the program lies in, which is searched for ROM sets even without --rompath.
  // A line that does not parse fails the test but does not stop it.
  Ran Run(std::vector<std::string_view> words, const std::filesystem::path& folder) {
    const ParsedRunLine line = Parse(std::move(words));
    EXPECT_FALSE(line.exit) << line.err;
    Ran ran;
    // RunHeadless writes to C streams, so temporary files catch its output; the system deletes
    // them once Text has closed them.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ran.status = RunHeadless(line.options, files, folder, out, err);
    ran.out = Text(out);
    ran.err = Text(err);
    return ran;
  }

  // Reads a stream from its start and closes it, so a stream can be passed here once. Without the
  // rewind the reading would begin where the run stopped writing and find nothing.
  static std::string Text(std::FILE* f) {
    std::rewind(f);
    std::string text;
    // The character is kept as an int so that a byte of 0xFF is not mistaken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  }

  PosixFileSystem files;
  // googletest builds a new fixture for each test, so the files one test writes here are not seen
  // by another.
  TempDir work;
  const std::filesystem::path demo = BRIMTOCK_DEMO_DIR;
};

// Every missing file of the set is named, with the places searched; status 1.
TEST_F(HeadlessRun, AnIncompleteSetNamesEveryMissingFile) {
  TempDir roms;
  // Two of the six files are present at the sizes the set needs, so the run has four left to name.
  roms.Write("136013.106", std::vector<uint8_t>(2048, 0));
  roms.Write("136013.104", std::vector<uint8_t>(4096, 0));
  // Kept in a variable because the words hold views into it until the run is over, and because the
  // message is searched for the same text.
  const std::string elsewhere = (work.path() / "nowhere").string();
  const Ran ran =
      Run({"quenmoor", "--rompath", roms.path().c_str(), "--rompath", elsewhere}, work.path());
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(ran.err.starts_with("brimtock-run: "));
  for (const char* name : {"136013.107", "136013.103", "136013.102", "136013.101"}) {
    EXPECT_NE(ran.err.find(std::string("\"") + name + "\" was not found"), std::string::npos)
        << name << " in\n"
        << ran.err;
  }
  // A file that was found must not be mentioned, or the player would go looking for the wrong one.
  for (const char* name : {"136013.106", "136013.104"}) {
    EXPECT_EQ(ran.err.find(name), std::string::npos) << name;
  }
  EXPECT_NE(ran.err.find(elsewhere + " (there is no such folder)"), std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.find("\n\n"), std::string::npos) << "no blank lines:\n" << ran.err;
  EXPECT_TRUE(ran.out.empty());
}

// The program's folder is the first place searched, as for the window.
TEST_F(HeadlessRun, TheSetBesideTheProgramIsFoundWithoutARomPath) {
  // The demo folder is passed as the program's own folder, and no --rompath is given, so finding
  // the set depends on that folder alone.
  const Ran ran = Run({"dravella", "--frames", "1"}, demo);
  EXPECT_EQ(ran.status, 0) << ran.err;
}

// The outputs hold the machine after the last frame: the same machine as a run of the
// same frames and seed through the frame interface.
TEST_F(HeadlessRun, TheOutputsAreTheMachineAfterTheLastFrame) {
  struct Case {
    Board game;
    const char* name;
    // With no seed the option is left off the line, and the run must then match a machine started
    // with seed 0.
    std::optional<uint64_t> seed;
    uint32_t frames;
  };
  const Case cases[] = {
      {Board::Dravella, "dravella", std::nullopt, 90},
      {Board::Dravella, "dravella", 12345, 91},
      {Board::Quenmoor, "quenmoor", 99, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This machine is the reference. It goes through the calls in the order a run needs: load the
    // set, start the board, begin the run with the same seed, then run the frames one by one.
    auto m = std::make_unique<Machine>();
    FolderRomSource source(files, demo);
    const RomSet roms = LoadGame(c.game, source);
    ASSERT_TRUE(roms.ok());
    const uint64_t seed = c.seed.value_or(0);
    StartBoard(*m, c.game, roms, seed);
    BeginRun(*m, source, seed);
    for (uint32_t f = 0; f < c.frames; ++f) RunFrame(*m);

    // The words below are views, so these numbers and paths need variables that live until Run has
    // returned; a temporary string would leave a view of freed text.
    const std::string frames = std::to_string(c.frames);
    const std::string seedText = std::to_string(seed);
    // Nothing here makes the folder "out", so the run itself has to create it before it can save
    // the state.
    const std::filesystem::path state = work.path() / "out" / "last.state";
    const std::filesystem::path cells = work.path() / "cells.bin";
    // Start 0x0400 and length 0x400 cover the cells 0x0400 to 0x07FF, which is why the comparison
    // below ends at 0x800, one past the last.
    const std::string dump = "0x0400:0x400:" + cells.string();
    // The first dump goes to a file and the second, having no FILE, to standard output, so one run
    // checks both ways out.
    std::vector<std::string_view> words = {c.name, "--rompath",   demo.c_str(),  "--frames",
                                           frames, "--state-out", state.c_str(), "--dump",
                                           dump,   "--dump",      "0x0C00:20"};
    if (c.seed) words.insert(words.end(), {"--seed", seedText});
    const Ran ran = Run(words, work.path());
    ASSERT_EQ(ran.status, 0) << ran.err;
    // The saved file must match the reference state byte for byte, so a single frame too many or
    // too few shows up here.
    EXPECT_EQ(FileBytes(state), SaveState(*m));
    EXPECT_EQ(FileBytes(cells),
              std::vector<uint8_t>(m->Memory.begin() + 0x400, m->Memory.begin() + 0x800));
    char expected[128];
    const auto* mem = m->Memory.data();
    // A printed dump has 16 cells to a line, each line opening with its address. The 20 cells from
    // 0x0C00 therefore fill one line and leave four for a second that starts at 0C10.
    std::snprintf(expected, sizeof expected,
                  "0C00: %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
                  "%02X %02X\n0C10: %02X %02X %02X %02X\n",
                  mem[0xC00], mem[0xC01], mem[0xC02], mem[0xC03], mem[0xC04], mem[0xC05],
                  mem[0xC06], mem[0xC07], mem[0xC08], mem[0xC09], mem[0xC0A], mem[0xC0B],
                  mem[0xC0C], mem[0xC0D], mem[0xC0E], mem[0xC0F], mem[0xC10], mem[0xC11],
                  mem[0xC12], mem[0xC13]);
    EXPECT_EQ(ran.out, expected);
  }
}

// A tiny Dravella program: LDA #$2A / STA $0200 / STA $0201 / JMP *.
void WriteVerdictRoms(const TempDir& dir, uint8_t verdict) {
  // The blank set comes first because it writes every image of the board; the program's image then
  // replaces one of them.
  testing::WriteBlankRoms(dir, kDravella);
  std::vector<uint8_t> image(2048, 0);
  // The 6502 code loads the verdict, stores it at $0200 and then jumps to $3805. The image starts
  // at $3800 and the jump is its sixth byte, so it jumps to itself and the cell keeps its value
  // for however many frames follow.
  const uint8_t program[] = {0xA9, verdict, 0x8D, 0x00, 0x02, 0x4C, 0x05, 0x38};
  std::copy(std::begin(program), std::end(program), image.begin());
  // The image's bytes 0x7FC and 0x7FD hold the 6502's reset vector, low byte first: 0x00 and 0x38
  // give $3800, the first instruction above.
  image[0x7FC] = 0x00, image[0x7FD] = 0x38;
  dir.Write("136001.310", image);
}

TEST_F(HeadlessRun, TheExitStatusIsTheByteInTheExitCell) {
  struct Case {
    uint8_t verdict;
    const char* cell;
    int status;
  };
  // The first three cases name the same cell in three notations, as 512 is 0x200. 0xFF must come
  // back as 255 and not as a negative number. The last case reads a neighbouring cell that the
  // program's code does not store to, so the status is 0 although the verdict is 0x2A.
  const Case cases[] = {
      {0x2A, "0x0200", 0x2A}, {0xFF, "$200", 255}, {0x00, "512", 0}, {0x2A, "0x0201", 0}};
  for (const Case& c : cases) {
    TempDir roms;
    WriteVerdictRoms(roms, c.verdict);
    const Ran ran = Run({"dravella", "--frames", "2", "--exit-cell", c.cell}, roms.path());
    EXPECT_EQ(ran.status, c.status) << c.cell << ": " << ran.err;
  }
  // The same program leaves 0x2A in its cell here too, so a status of 0 shows that the cell counts
  // only when the option asks for it.
  TempDir roms;
  WriteVerdictRoms(roms, 0x2A);
  EXPECT_EQ(Run({"dravella", "--frames", "2"}, roms.path()).status, 0);  // no --exit-cell
}

// An output that cannot be written is named with the reason; the others are written.
TEST_F(HeadlessRun, AnOutputThatCannotBeWrittenIsSaidAndTheRunFails) {
  TempDir roms;
  WriteVerdictRoms(roms, 0x2A);
  // An ordinary file is used as if it were a folder, so no path below it can be created, whatever
  // rights the test runs with.
  const std::filesystem::path blocker = work.Write("file", {1});
  const std::string picture = (blocker / "last.png").string();
  const std::string state = (work.path() / "last.state").string();
  const Ran ran = Run({"dravella", "--frames", "1", "--screenshot", picture, "--state-out", state,
                       "--exit-cell", "0x200"},
                      roms.path());
  // The exit cell holds 0x2A, yet the status is 1: a failed output outweighs the program's own
  // verdict.
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(ran.err.starts_with("brimtock-run: could not save \"" + picture + "\": ")) << ran.err;
  // One newline means one message, so the output that did succeed is not reported as an error.
  EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
  // The picture comes before the state on the line, and its failure must not keep the state from
  // being written in full.
  EXPECT_EQ(FileBytes(state).size(), kStateFileSize);
}

// The PNG is the shown area: the picture's 243 columns, its 257 rows in the screen's
// colours and four black rows below; the title and a moment of play differ.
TEST_F(HeadlessRun, TheScreenshotIsTheShownPictureInTheScreensColours) {
  const std::filesystem::path title = work.path() / "title.png";
  const std::filesystem::path play = work.path() / "play.png";
  // Ninety frames without a press leave the game on its title.
  ASSERT_EQ(
      Run({"dravella", "--rompath", demo.c_str(), "--frames", "90", "--screenshot", title.c_str()},
          work.path())
          .status,
      0);
  // The press at frame 100 starts a game, and right is then held from frame 110 through 149, so
  // the picture at frame 300 shows play.
  ASSERT_EQ(Run({"dravella", "--rompath", demo.c_str(), "--frames", "300", "--press", "100:1",
                 "--press", "110:right:40", "--screenshot", play.c_str()},
                work.path())
                .status,
            0);
  const std::vector<uint8_t> titlePixels = PngPixels(title);
  const std::vector<uint8_t> playPixels = PngPixels(play);
  // An empty vector means the PNG could not be read or has the wrong size. Without this check the
  // loop below would pass over nothing.
  ASSERT_FALSE(titlePixels.empty());
  ASSERT_FALSE(playPixels.empty());
  EXPECT_NE(titlePixels, playPixels);
  int coloured = 0;
  for (std::size_t p = 0; p < titlePixels.size(); p += 3) {
    const Rgb pixel{titlePixels[p], titlePixels[p + 1], titlePixels[p + 2]};
    const bool inPalette =
        std::find(ScreenPalette.begin(), ScreenPalette.end(), pixel) != ScreenPalette.end();
    // The assertion ends the test at the first wrong pixel, where a mere expectation could print a
    // failure for every pixel of the picture.
    ASSERT_TRUE(inPalette) << "pixel " << p / 3;
    // The index is in bytes, so p / 3 is the pixel and dividing by the width gives its row. With
    // 243 columns, pixel 62451 is the first of row 257, where the black rows begin.
    const std::size_t row = p / 3 / kShownWidth;
    if (row >= Picture::kSize) {
      EXPECT_EQ(pixel, ScreenPalette[0]) << "row " << row;
    }
    if (!(pixel == ScreenPalette[0])) ++coloured;
  }
  EXPECT_GT(coloured, 1000);  // the title box, its text and the parade
}

// Record a run the way the window's tape does, then play it back, and run the same
// inputs as presses: both give the recorded run's last picture and state.
TEST_F(HeadlessRun, APlaybackAndTheSamePressesGiveTheRecordedRunsLastFrame) {
  FolderRomSource source(files, demo);
  const RomSet roms = LoadGame(Board::Dravella, source);
  ASSERT_TRUE(roms.ok());
  const std::filesystem::path file = work.path() / "run.brimrec";
  {
    // The inner block matters: the sink and the writer are gone at its end, before any run opens
    // the file for playing.
    FileRecordingSink sink(files, file);
    ASSERT_TRUE(sink.IsOpen());
    RecordingWriter writer(sink);
    RecordingHeader header;
    header.board = Board::Dravella;
    // The digests tie the recording to these images; a playback on a set with others is refused,
    // as the last test here shows.
    header.romCrc = RomDigests(roms);
    header.seed = 77;
    ASSERT_TRUE(writer.Begin(header));
    // The changes of a frame are written before EndFrame closes it. Right is down from 110 until
    // its release at 150, which is 40 frames, and Ctrl goes down at 150 and stays down to the end.
    for (uint32_t frame = 0; frame < 300; ++frame) {
      if (frame == 100) writer.Control(frame, Control::One, true);
      if (frame == 101) writer.Control(frame, Control::One, false);
      if (frame == 110) writer.Control(frame, Control::Right, true);
      if (frame == 150) writer.Control(frame, Control::Right, false);
      if (frame == 150) writer.Control(frame, Control::Ctrl, true);
      writer.EndFrame(frame);
    }
    // Frames 0 to 299 have run, so the recording is ended at 300, the count of its frames.
    writer.Escape(300);
    ASSERT_TRUE(writer.Finish(300));
  }
  const std::filesystem::path played = work.path() / "played.png";
  const std::filesystem::path pressed = work.path() / "pressed.png";
  const std::filesystem::path idle = work.path() / "idle.png";
  const std::filesystem::path playedState = work.path() / "played.state";
  const std::filesystem::path pressedState = work.path() / "pressed.state";
  // No GAME, seed or frame count is given: all three come from the recording.
  const Ran play = Run({"--rompath", demo.c_str(), "--playback", file.c_str(), "--screenshot",
                        played.c_str(), "--state-out", playedState.c_str()},
                       work.path());
  ASSERT_EQ(play.status, 0) << play.err;
  EXPECT_TRUE(play.err.empty()) << play.err;
  // The recorded inputs written as presses. 150:ctrl:150 holds Ctrl from frame 150 through 299,
  // the last frame, which matches the missing release in the recording.
  const Ran press = Run({"dravella", "--rompath", demo.c_str(), "--seed", "77", "--frames", "300",
                         "--press", "100:1", "--press", "110:right:40", "--press", "150:ctrl:150",
                         "--screenshot", pressed.c_str(), "--state-out", pressedState.c_str()},
                        work.path());
  ASSERT_EQ(press.status, 0) << press.err;
  // The same seed and length without any press. It guards against a pair of runs that agree merely
  // because both ignored their inputs.
  ASSERT_EQ(Run({"dravella", "--rompath", demo.c_str(), "--seed", "77", "--frames", "300",
                 "--screenshot", idle.c_str()},
                work.path())
                .status,
            0);
  EXPECT_EQ(FileBytes(played), FileBytes(pressed));
  // The picture alone could hide a difference in the machine; equal states show that the whole
  // saved machine agrees.
  EXPECT_EQ(FileBytes(playedState), FileBytes(pressedState));
  EXPECT_NE(PngPixels(played), PngPixels(idle));  // the presses changed the picture

  // The first 120 frames of the same recording: the recording stops there.
  const std::filesystem::path early = work.path() / "early.png";
  const std::filesystem::path earlyPressed = work.path() / "early-pressed.png";
  ASSERT_EQ(Run({"dravella", "--rompath", demo.c_str(), "--playback", file.c_str(), "--frames",
                 "120", "--screenshot", early.c_str()},
                work.path())
                .status,
            0);
  // Right is asked for until frame 149 though the run ends after 119. A press has to start within
  // the run but may reach past its end.
  ASSERT_EQ(
      Run({"dravella", "--rompath", demo.c_str(), "--seed", "77", "--frames", "120", "--press",
           "100:1", "--press", "110:right:40", "--screenshot", earlyPressed.c_str()},
          work.path())
          .status,
      0);
  EXPECT_EQ(FileBytes(early), FileBytes(earlyPressed));
  // More frames than it holds: the run ends after its last, and says so.
  const Ran longer = Run({"--rompath", demo.c_str(), "--playback", file.c_str(), "--frames", "1000",
                          "--screenshot", early.c_str()},
                         work.path());
  // Asking for more frames than were recorded is a remark on standard error and not a failure, so
  // the status stays 0.
  EXPECT_EQ(longer.status, 0);
  EXPECT_EQ(longer.err,
            "brimtock-run: \"" + file.string() + "\" holds 300 frames; the run ends after them\n");
  // The longer run wrote over early.png, which must now be the picture after all 300 frames.
  EXPECT_EQ(FileBytes(early), FileBytes(played));
}

TEST_F(HeadlessRun, ARecordingThatCannotBePlayedIsNamedWithTheReason) {
  const std::filesystem::path missing = work.path() / "none.brimrec";
  const std::filesystem::path junk = work.Write("junk.brimrec", {'n', 'o', 't', ' ', 'i', 't'});
  struct Case {
    std::vector<std::string_view> words;
    std::string start;
  };
  // Builds just the start of the message. The reason that follows differs from case to case and is
  // not compared.
  const auto cannot = [](const std::filesystem::path& file) {
    std::string text = '"' + file.string();
    return text + "\" cannot be played";
  };
  // Three ways to fail: a file that does not exist, six bytes that are no recording, and a folder
  // where a file is expected.
  const Case cases[] = {
      {{"--playback", missing.c_str()}, cannot(missing)},
      {{"--playback", junk.c_str()}, cannot(junk)},
      {{"--playback", work.path().c_str()}, cannot(work.path())},
  };
  for (const Case& c : cases) {
    // The table is const, so the words are copied before the ROM path, common to all the cases, is
    // added.
    std::vector<std::string_view> words = c.words;
    words.insert(words.end(), {"--rompath", demo.c_str()});
    const Ran ran = Run(words, work.path());
    EXPECT_EQ(ran.status, 1) << c.start;
    EXPECT_TRUE(ran.err.starts_with("brimtock-run: " + c.start)) << ran.err;
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
  }
}

// A recording of one board named with the other game, or made on other images.
TEST_F(HeadlessRun, ARecordingOfAnotherGameOrOtherImagesIsRefused) {
  const std::filesystem::path file = work.path() / "q.brimrec";
  {
    FileRecordingSink sink(files, file);
    RecordingWriter writer(sink);
    RecordingHeader header;
    header.board = Board::Quenmoor;  // CRCs of no real set
    ASSERT_TRUE(writer.Begin(header));
    // The shortest recording used here: a single frame, ended at 1. It is complete, so the
    // refusals below cannot be blamed on a broken file.
    writer.EndFrame(0);
    writer.Escape(1);
    ASSERT_TRUE(writer.Finish(1));
  }
  // The set for Dravella is present and loads, so what stops this run is the clash between the
  // named game and the recording's board.
  const Ran named =
      Run({"dravella", "--rompath", demo.c_str(), "--playback", file.c_str()}, work.path());
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "brimtock-run: \"" + file.string() +
                           "\" cannot be played: it is a recording of Quenmoor, not of "
                           "Dravella.\n");
  // With no game named there is no such clash; the board is taken from the recording and the
  // refusal comes from the images not matching its digests.
  const Ran other = Run({"--rompath", demo.c_str(), "--playback", file.c_str()}, work.path());
  EXPECT_EQ(other.status, 1);
  EXPECT_TRUE(other.err.starts_with("brimtock-run: \"" + file.string() + "\" cannot be played"))
      << other.err;
  // The message has to name an image of the set, so that the player can tell which files are
  // meant.
  EXPECT_NE(other.err.find("136013.104"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace brimtock
