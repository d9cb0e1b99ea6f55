// The two demo games, booted from the images the build wrote and played through the
// scripted host: what a player sees on the screen, and how the commands treat them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "demo_screen.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

using testing::DemoSession;
using testing::EscapeNow;
using testing::Press;
using testing::Release;
using testing::ScreenPoint;
using testing::Tap;

constexpr int kShip = 0;  // first character of each motion-object picture
constexpr int kShot = 6;
constexpr ScreenPoint kShipStart{112, 224};

struct BoardCase {
  const char* name;
  Board game;
  Control startKey;  // starts a game from the title
  Control fireKey;
  const char* romFirst;  // lowest program address, as the Stop message writes it
  const char* romLast;
};

const BoardCase kBoards[] = {
    {"Dravella", Board::Dravella, Control::One, Control::Ctrl, "2000", "3FFF"},
    {"Quenmoor", Board::Quenmoor, Control::Down, Control::Up, "4000", "7FFF"},
};

struct Row {
  int cx, cy;
  std::string text;
};

// Reads the rows into `seen` at the start of `frame`.
void ReadRows(DemoSession& s, int frame, const std::vector<Row>& rows,
              std::vector<std::string>& seen) {
  s.AtFrame(frame, [&s, &seen, rows](Session&) {
    for (const Row& row : rows) seen.push_back(s.Text(row.cx, row.cy, row.text.size()));
  });
}

int FrameCounter(const DemoSession& s) {
  const std::string digits = s.Text(7, 1, 4);
  return digits.find('?') == std::string::npos ? std::stoi(digits, nullptr, 16) : -1;
}

// ---------------------------------------------------------------- the title

TEST(DemoTitle, TitleHelpAndScoresAreDrawnInTheFont) {
  const std::vector<Row> common = {
      {1, 0, "SCORE 0000"}, {20, 0, "HI 0000"}, {1, 1, "IRQS"}, {4, 9, "BRIMTOCK HOMEBREW DEMO"}};
  struct Case {
    Board game;
    std::vector<Row> rows;
  };
  const Case kCases[] = {
      {Board::Dravella,
       {{7, 7, "D R A V E L L A"},
        {5, 12, "CURSOR KEYS   MOVE"},
        {5, 13, "CTRL          FIRE"},
        {5, 19, "PRESS 1 OR 3 TO START"},
        {20, 1, "LIVES 3"},
        {1, 31, "0C01 11111111  0C03 11111111"}}},
      {Board::Quenmoor,
       {{7, 7, "Q U E N M O O R"},
        {5, 12, "LEFT RIGHT    MOVE"},
        {5, 13, "UP            FIRE"},
        {5, 19, "CURSOR KEY TO START"},
        {20, 1, "LIVES 4"},
        {1, 31, "2010 00000000 0408 04 0808 04"}}},
  };
  for (const Case& tc : kCases) {
    DemoSession s(tc.game);
    std::vector<Row> rows = common;
    rows.insert(rows.end(), tc.rows.begin(), tc.rows.end());
    std::vector<std::string> seen;
    std::vector<int> bars;
    ReadRows(s, 60, rows, seen);
    s.AtFrame(60, [&](Session&) {
      // The colour bars: four cells each of blue, green and cyan blocks, all pixels lit.
      for (int cx : {7, 11, 15}) {
        int value = s.ValueAt(8 * cx, 8 * 17);
        for (int p = 0; p < 64; ++p) {
          if (s.ValueAt(8 * cx + p % 8, 8 * 17 + p / 8) != value) value = -1;
        }
        bars.push_back(value);
      }
    });
    s.Run(61);
    ASSERT_EQ(seen.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(seen[i], rows[i].text) << kBoards[tc.game == Board::Quenmoor].name << " cell ("
                                       << rows[i].cx << ", " << rows[i].cy << ")";
    }
    EXPECT_EQ(bars, (std::vector<int>{1, 2, 3}));
  }
}

// ---------------------------------------------------------------- the interrupt

// One count per interrupt: every 9000 counted cycles, and an instruction takes 2
// to 7 of them, so 100 frames bound the count from both sides.
TEST(DemoFrameCounter, AdvancesWithTheInterrupt) {
  for (const BoardCase& board : kBoards) {
    SCOPED_TRACE(board.name);
    DemoSession s(board.game);
    int before = -1, after = -1;
    s.AtFrame(50, [&](Session&) { before = FrameCounter(s); });
    s.AtFrame(150, [&](Session&) { after = FrameCounter(s); });
    s.Run(151);
    const int instructions = 100 * s.budget;
    ASSERT_GE(before, 1);
    EXPECT_GE(after - before, instructions * 2 / 9000);
    EXPECT_LE(after - before, instructions * 7 / 9000 + 1);
  }
}

// ---------------------------------------------------------------- the ship

TEST(DemoShip, MovesRightWhileTheKeyIsHeldAndStopsWhenReleased) {
  for (const BoardCase& board : kBoards) {
    SCOPED_TRACE(board.name);
    DemoSession s(board.game);
    std::optional<ScreenPoint> atStart, held, released, later;
    s.AtFrame(20, Tap(board.startKey));
    s.AtFrame(40, [&](Session& session) {
      atStart = s.FindOne(kShip);
      SetControl(session.m, Control::Right, true);
    });
    s.AtFrame(70, [&](Session& session) {
      held = s.FindOne(kShip);
      SetControl(session.m, Control::Right, false);
    });
    s.AtFrame(76, [&](Session&) { released = s.FindOne(kShip); });
    s.AtFrame(120, [&](Session&) { later = s.FindOne(kShip); });
    s.Run(121);
    ASSERT_TRUE(atStart && held && released && later) << "the ship shows once on the screen";
    EXPECT_EQ(*atStart, kShipStart);
    EXPECT_GE(held->x, atStart->x + 20);
    EXPECT_EQ(held->y, atStart->y);
    EXPECT_EQ(*later, *released);
  }
}

TEST(DemoShip, StaysOnTheScreenAgainstEitherEdge) {
  struct Case {
    Control key;
    int x;
  };
  for (const BoardCase& board : kBoards) {
    for (const Case tc : {Case{Control::Left, 0}, Case{Control::Right, 224}}) {
      SCOPED_TRACE(board.name);
      DemoSession s(board.game);
      std::optional<ScreenPoint> ship;
      s.AtFrame(20, Tap(board.startKey));
      s.AtFrame(30, Press(tc.key));
      s.AtFrame(330, [&](Session&) { ship = s.FindOne(kShip); });
      s.Run(331);
      ASSERT_TRUE(ship);
      EXPECT_EQ(ship->x, tc.x);
    }
  }
}

TEST(DemoShot, LeavesTheShipOnTheFireKeyAndFliesUp) {
  for (const BoardCase& board : kBoards) {
    SCOPED_TRACE(board.name);
    DemoSession s(board.game);
    std::vector<ScreenPoint> before;
    std::optional<ScreenPoint> ship, shot, higher;
    s.AtFrame(20, Tap(board.startKey));
    s.AtFrame(40, [&](Session& session) {
      before = s.FindPicture(kShot);
      ship = s.FindOne(kShip);
      SetControl(session.m, board.fireKey, true);
      SetControl(session.m, board.fireKey, false);
    });
    s.AtFrame(46, [&](Session&) { shot = s.FindOne(kShot); });
    s.AtFrame(52, [&](Session&) { higher = s.FindOne(kShot); });
    s.Run(53);
    EXPECT_TRUE(before.empty());
    ASSERT_TRUE(ship && shot && higher);
    EXPECT_EQ(shot->x, ship->x);
    EXPECT_LT(shot->y, ship->y);
    EXPECT_LT(higher->y, shot->y);
  }
}

// Keys 1 and 3 both start a game from the title, and both start it again while one
// is on: the ship goes back to where a game begins.
TEST(DemoStart, EitherStartKeyStartsAndRestartsDravella) {
  struct Case {
    Control start, restart;
  };
  for (const Case tc : {Case{Control::One, Control::Three}, Case{Control::Three, Control::One}}) {
    SCOPED_TRACE(static_cast<int>(tc.start));
    DemoSession s(Board::Dravella);
    std::string lives;
    std::optional<ScreenPoint> moved, restarted;
    s.AtFrame(20, Tap(tc.start));
    s.AtFrame(30, Press(Control::Left));
    s.AtFrame(60, [&](Session& session) {
      lives = s.Text(20, 1, 7);
      moved = s.FindOne(kShip);
      SetControl(session.m, Control::Left, false);
      SetControl(session.m, tc.restart, true);
      SetControl(session.m, tc.restart, false);
    });
    s.AtFrame(70, [&](Session&) { restarted = s.FindOne(kShip); });
    s.Run(71);
    EXPECT_EQ(lives, "LIVES 3");
    ASSERT_TRUE(moved && restarted);
    EXPECT_LT(moved->x, kShipStart.x);
    EXPECT_EQ(*restarted, kShipStart);
  }
}

// Left alone, the ship is reached by the enemies closing in: each touch costs a
// life, the last one shows GAME OVER, and the title comes back after it.
TEST(DemoStart, LosingEveryLifeEndsTheGameAndTheTitleReturns) {
  for (const BoardCase& board : kBoards) {
    SCOPED_TRACE(board.name);
    DemoSession s(board.game);
    std::vector<std::string> lives;  // each new value of the lives row
    bool gameOver = false, titleAfter = false;
    int samplesOnTitle = 0;
    s.AtFrame(20, Tap(board.startKey));
    s.EveryFrames(30, 20, 12000, [&](Session& session) {
      const std::string shown = s.Text(20, 1, 7);
      if (lives.empty() || lives.back() != shown) lives.push_back(shown);
      gameOver = gameOver || s.Text(10, 14, 9) == "GAME OVER";
      titleAfter = titleAfter || (gameOver && s.Text(4, 9, 22) == "BRIMTOCK HOMEBREW DEMO");
      // The title may come a step before the lives row is redrawn: look a few more times.
      if (titleAfter && ++samplesOnTitle == 4) EscapeNow(session);
    });
    s.Run(12000);
    const int start = board.game == Board::Dravella ? 3 : 4;
    std::vector<std::string> expected;
    for (int n = start; n >= 0; --n) expected.push_back("LIVES " + std::to_string(n));
    expected.push_back(expected.front());  // the title shows what the next game starts with
    EXPECT_EQ(lives, expected);
    EXPECT_TRUE(gameOver);
    EXPECT_TRUE(titleAfter);
  }
}

// ---------------------------------------------------------------- the stars

// The cells showing one of the three star characters.
std::vector<ScreenPoint> StarCells(const DemoSession& s) {
  std::vector<ScreenPoint> cells;
  for (int cy = 2; cy <= 30; ++cy) {
    for (int cx = 0; cx < 30; ++cx) {
      for (int c : {192, 193, 194}) {
        if (s.Shows(cx, cy, c)) cells.push_back({cx, cy});
      }
    }
  }
  return cells;
}

// Stars light at random cells during a game (from the random byte on Dravella, a
// shift register on Quenmoor) and move on; the title keeps its box clear of them.
TEST(DemoStars, ComeAndGoDuringAGameButNotOnTheTitle) {
  for (const BoardCase& board : kBoards) {
    SCOPED_TRACE(board.name);
    DemoSession s(board.game);
    std::vector<ScreenPoint> onTitle, early, later;
    s.AtFrame(200, [&](Session&) { onTitle = StarCells(s); });
    s.AtFrame(210, Tap(board.startKey));
    s.AtFrame(400, [&](Session&) { early = StarCells(s); });
    s.AtFrame(600, [&](Session&) { later = StarCells(s); });
    s.Run(601);
    EXPECT_TRUE(onTitle.empty());
    EXPECT_GE(early.size(), 4u);
    EXPECT_GE(later.size(), 4u);
    EXPECT_NE(early, later);
    for (const ScreenPoint& star : later) {
      EXPECT_TRUE(star.y >= 3 && star.y <= 25) << "a star in the score rows or the ship's rows";
    }
  }
}

// ---------------------------------------------------------------- the ports

TEST(DemoPorts, TheBitsOfEachPortShowWhileAKeyIsHeld) {
  struct Case {
    Board game;
    Control key;
    Row row;
  };
  const Case kCases[] = {
      {Board::Dravella, Control::Right, {21, 31, "01111111"}},
      {Board::Dravella, Control::Left, {21, 31, "10111111"}},
      {Board::Dravella, Control::Down, {21, 31, "11011111"}},
      {Board::Dravella, Control::Up, {21, 31, "11101111"}},
      {Board::Dravella, Control::Three, {6, 31, "10111111"}},
      {Board::Dravella, Control::Ctrl, {6, 31, "11111011"}},
      {Board::Dravella, Control::One, {6, 31, "11111110"}},
      {Board::Quenmoor, Control::Up, {6, 31, "00001000"}},
      {Board::Quenmoor, Control::Down, {6, 31, "00000100"}},
      {Board::Quenmoor, Control::Left, {6, 31, "00000010"}},
      {Board::Quenmoor, Control::Right, {6, 31, "00000001"}},
      {Board::Quenmoor, Control::Ctrl, {6, 31, "00000000"}},  // no such control on this board
  };
  for (const Case& tc : kCases) {
    DemoSession s(tc.game);
    std::vector<std::string> held, after;
    s.AtFrame(30, Press(tc.key));
    ReadRows(s, 40, {tc.row}, held);
    s.AtFrame(40, Release(tc.key));
    ReadRows(s, 60, {tc.row}, after);
    s.Run(61);
    const std::string idle = tc.game == Board::Dravella ? "11111111" : "00000000";
    EXPECT_EQ(held, std::vector<std::string>{tc.row.text})
        << "control " << static_cast<int>(tc.key);
    EXPECT_EQ(after, std::vector<std::string>{idle}) << "control " << static_cast<int>(tc.key);
  }
}

// ---------------------------------------------------------------- the high score

TEST(DemoHighScore, ComesFromTheSaveFile) {
  for (const BoardCase& board : kBoards) {
    SCOPED_TRACE(board.name);
    testing::TempDir dir;
    for (const auto& entry : std::filesystem::directory_iterator(testing::DemoDirectory())) {
      if (entry.path().filename().string().starts_with("1360")) {
        std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
      }
    }
    std::vector<uint8_t> save(49, 0x99);  // bytes 0..46 land in the program image unharmed
    save[47] = 0x12;                      // 0x0800, the high byte
    save[48] = 0x34;                      // 0x0801
    dir.Write("dravella.sav", save);
    DemoSession s(board.game, dir.path());
    std::vector<std::string> seen;
    ReadRows(s, 30, {{20, 0, "HI 1234"}}, seen);
    s.Run(31);
    EXPECT_EQ(seen, std::vector<std::string>{"HI 1234"});
  }
}

// Holding fire with the ship in the middle sweeps the row of enemies crossing it.
TEST(DemoHighScore, FollowsTheScoreOnceItPassesIt) {
  DemoSession s(Board::Dravella);
  s.AtFrame(20, Tap(Control::One));
  s.AtFrame(30, Press(Control::Ctrl));
  std::string score, high;
  s.AtFrame(1500, [&](Session&) {
    score = s.Text(7, 0, 4);
    high = s.Text(23, 0, 4);
  });
  s.Run(1501);
  EXPECT_NE(score, "0000");
  EXPECT_EQ(score.find('?'), std::string::npos);
  EXPECT_EQ(high, score);
}

// ---------------------------------------------------------------- the commands

TEST(DemoCommands, StopFreezesTheGameAndShowsWhereItStood) {
  for (const BoardCase& board : kBoards) {
    SCOPED_TRACE(board.name);
    DemoSession s(board.game);
    int stopped = -1, later = -1;
    s.AtFrame(60, StopGame);
    s.AtFrame(62, [&](Session&) { stopped = FrameCounter(s); });
    s.AtFrame(120, [&](Session&) { later = FrameCounter(s); });
    s.Run(121);
    ASSERT_EQ(s.host.messages.size(), 1u);
    const std::string& text = s.host.messages[0].text;
    ASSERT_TRUE(text.starts_with("Exit Address=$")) << text;
    const std::string address = text.substr(14);
    EXPECT_EQ(address.size(), 4u) << text;
    EXPECT_GE(address, board.romFirst) << "the program counter stands in the program";
    EXPECT_LE(address, board.romLast);
    EXPECT_GT(stopped, 0);
    EXPECT_EQ(later, stopped);
  }
}

// Reset after Stop: a warm start from the reset vector, with the title back, the
// counter from 0 and the memory kept, so a high score made before is still there.
TEST(DemoCommands, ResetAfterStopStartsAgainAtTheTitle) {
  DemoSession s(Board::Dravella);
  std::string playing, title, highBefore, highAfter;
  int counterBefore = -1, counterAfter = -1;
  s.AtFrame(20, Tap(Control::One));
  s.AtFrame(30, Press(Control::Ctrl));
  s.AtFrame(1500, [&](Session& session) {
    playing = s.Text(7, 7, 15);
    highBefore = s.Text(23, 0, 4);
    counterBefore = FrameCounter(s);
    SetControl(session.m, Control::Ctrl, false);
    StopGame(session);
  });
  s.AtFrame(1510, ResetGame);
  s.AtFrame(1560, [&](Session&) {
    title = s.Text(7, 7, 15);
    highAfter = s.Text(23, 0, 4);
    counterAfter = FrameCounter(s);
  });
  s.Run(1561);
  EXPECT_NE(playing, "D R A V E L L A");
  EXPECT_EQ(title, "D R A V E L L A");
  EXPECT_NE(highBefore, "0000");
  EXPECT_EQ(highAfter, highBefore);
  EXPECT_GT(counterAfter, 0);
  EXPECT_LT(counterAfter, counterBefore);
}

// ---------------------------------------------------------------- the images

TEST(DemoImages, EachHasItsBoardsSize) {
  for (const BoardDescription* board : {&kDravella, &kQuenmoor}) {
    for (const RomImage& rom : board->roms) {
      EXPECT_EQ(std::filesystem::file_size(testing::DemoDirectory() / rom.name),
                static_cast<std::uintmax_t>(rom.size))
          << rom.name;
    }
  }
}

}  // namespace
}  // namespace brimtock
