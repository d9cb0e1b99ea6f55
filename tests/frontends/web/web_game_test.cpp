/*
 * Runs a WebGame on archives held in memory, with the demo images zipped up by the test itself.
 * The fixture opens a Quenmoor set before each test, so the tests begin with a game already
 * running. From there they drop other archives on it, save and load states, and stop and restart
 * it. Open and LoadState answer with an empty string on success and a message on failure. What the
 * game did is judged by its pixels, its board and its count of frames.
 */
#include "frontends/web/web_game.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memory_file_system.h"
#include "zip_fixture.h"

namespace brimtock {
namespace {

using testing::MemoryFileSystem;
using testing::ZipBytes;
using testing::ZipEntry;

const std::array<const char*, 6> kDravellaFiles = {"136001.211", "136001.212", "136001.307",
                                                   "136001.308", "136001.309", "136001.310"};
const std::array<const char*, 6> kQuenmoorFiles = {"136013.106", "136013.107", "136013.104",
                                                   "136013.103", "136013.102", "136013.101"};

// An image that cannot be read comes back as an empty vector, with no error here.
std::vector<uint8_t> DemoImage(const std::string& name) {
  std::ifstream in(std::string(BRIMTOCK_DEMO_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The demo set's entries, less the one named `without`, with `empty` holding no bytes.
std::vector<ZipEntry> DemoEntries(const std::array<const char*, 6>& files,
                                  const std::string& without = {}, const std::string& empty = {}) {
  std::vector<ZipEntry> entries;
  for (const char* name : files) {
    if (name == without) continue;
    // An entry without bytes stays in the archive under its name, which lets a test tell an empty
    // file from a missing one.
    entries.push_back({name, name == empty ? std::vector<uint8_t>{} : DemoImage(name)});
  }
  return entries;
}

// Copies the picture, four bytes a pixel, so that it can be compared after the game has run on.
std::vector<uint8_t> PixelsOf(const WebGame& game) {
  const uint8_t* p = game.Pixels();
  return {p, p + WebGame::kWidth * WebGame::kHeight * 4};
}

// A failed assertion leaves this helper but not the test that called it.
void RunFrames(WebGame& game, int frames) {
  for (int i = 0; i < frames; ++i) ASSERT_TRUE(game.RunFrame());
}

class WebGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files.Add("/sets/quenmoor.zip", ZipBytes(DemoEntries(kQuenmoorFiles)));
    ASSERT_EQ(game.Open("/sets/quenmoor.zip", "quenmoor.zip", 3), "");
  }
  // Declared before the game, which is built from it and must be destroyed first.
  MemoryFileSystem files;
  WebGame game{files};
};

// A player's archive that starts nothing is named with the reason, and the game that ran
// goes on exactly as if it had never been dropped.
TEST_F(WebGameTest, AnArchiveThatStartsNothingIsNamedAndTheRunningGameGoesOn) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // The start of the expected message; whatever follows it is not compared.
    std::string message;
  };
  const Case cases[] = {
      {"broken set.zip", {'P', 'K', 3, 4, 1, 2, 3}, "broken set.zip cannot be used: it is damaged"},
      {"empty.zip", {}, "empty.zip cannot be used: it is empty"},
      {"dravella.zip", ZipBytes(DemoEntries(kDravellaFiles, "136001.310")),
       "dravella.zip holds no Dravella set that loads: 136001.310 is missing"},
      {"Mine.zip", ZipBytes(DemoEntries(kDravellaFiles, "", "136001.307")),
       "Mine.zip holds no Dravella set that loads: 136001.307 is empty"},
      // The name decides the board: a Quenmoor set under Dravella's name is no Dravella set.
      {"DRAVELLA.ZIP", ZipBytes(DemoEntries(kQuenmoorFiles)),
       "DRAVELLA.ZIP holds no Dravella set that loads: 136001.211 is missing"},
  };
  // A second game, opened with the same set and the same third argument, gets no dropped archives.
  // Both run 30 frames before and after each drop, so any trace a refused archive leaves shows as
  // a difference.
  MemoryFileSystem referenceFiles;
  referenceFiles.Add("/q.zip", ZipBytes(DemoEntries(kQuenmoorFiles)));
  WebGame reference(referenceFiles);
  ASSERT_EQ(reference.Open("/q.zip", "q.zip", 3), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFrames(game, 30);
    RunFrames(reference, 30);
    files.Add("/sets/dropped.zip", c.bytes);
    // The path and the name are separate: the path finds the bytes, while the name picks the board
    // and appears in the message.
    const std::string message = game.Open("/sets/dropped.zip", c.name, 9);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    EXPECT_EQ(game.Game(), Board::Quenmoor);
    RunFrames(game, 30);
    RunFrames(reference, 30);
    EXPECT_EQ(PixelsOf(game), PixelsOf(reference));
    EXPECT_EQ(game.FramesRun(), reference.FramesRun());
  }
}

// Neither name here is that of a game, so the contents choose the board. Each archive also
// replaces a running game of the other board.
TEST_F(WebGameTest, AnArchiveOfAnyOtherNameStartsTheBoardWhoseSetItHolds) {
  files.Add("/sets/1.zip", ZipBytes(DemoEntries(kDravellaFiles)));
  EXPECT_EQ(game.Open("/sets/1.zip", "my games (2).zip", 1), "");
  EXPECT_EQ(game.Game(), Board::Dravella);
  files.Add("/sets/2.zip", ZipBytes(DemoEntries(kQuenmoorFiles)));
  EXPECT_EQ(game.Open("/sets/2.zip", "set.zip", 1), "");
  EXPECT_EQ(game.Game(), Board::Quenmoor);
}

// States come back from the browser's storage, which anyone can change: one that does
// not load is refused with its reason and changes nothing.
TEST_F(WebGameTest, AStateLoadsBackAndADamagedOneChangesNothing) {
  RunFrames(game, 40);
  std::vector<uint8_t> state = game.SaveState();
  const std::vector<uint8_t> saved = PixelsOf(game);
  RunFrames(game, 40);
  const std::vector<uint8_t> later = PixelsOf(game);
  // If the picture had not moved on, the checks below could not tell a restored state from an
  // untouched one.
  ASSERT_NE(later, saved);

  std::vector<uint8_t> damaged = state;
  damaged[damaged.size() / 2] ^= 0x40;
  // Nothing at all, a state one byte short, and a state of the right length with one bit flipped
  // in the middle.
  const std::vector<std::vector<uint8_t>> refused = {
      {}, std::vector<uint8_t>(state.begin(), state.end() - 1), damaged};
  for (const std::vector<uint8_t>& bytes : refused) {
    EXPECT_NE(game.LoadState(bytes), "");
    EXPECT_EQ(PixelsOf(game), later);
  }
  // The good state is loaded after the refusals, so it also shows that they left the game able to
  // load.
  EXPECT_EQ(game.LoadState(state), "");
  EXPECT_EQ(PixelsOf(game), saved);
}

TEST_F(WebGameTest, StopFreezesTheGameUntilItStartsAgain) {
  RunFrames(game, 5);
  const std::string text = game.Stop();
  // Finding the text at position 0 means the message starts with it; the address after it is left
  // open.
  EXPECT_EQ(text.rfind("Exit Address=$", 0), 0u) << text;
  EXPECT_FALSE(game.RunFrame());
  game.Start(3);
  EXPECT_TRUE(game.RunFrame());
}

}  // namespace
}  // namespace brimtock
