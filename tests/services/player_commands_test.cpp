// The player's commands that work on files, driven without a window: the state slots,
// Record Input and Play Recording on files, and the instruction trace. What each says
// is what the window shows: in the status line, over the picture, or in a box.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memory_file_system.h"
#include "rig.h"
#include "services/report.h"
#include "services/state.h"
#include "services/state_slots.h"
#include "services/tape_deck.h"
#include "services/trace_command.h"

namespace brimtock {
namespace {

using testing::EscapeNow;
using testing::MemoryFileSystem;
using testing::ProgramEnded;
using Kind = Report::Kind;

class PlayerCommandsTest : public ::testing::Test {
 protected:
  // A Dravella game stopped by Escape a couple of frames in: the machine at a frame
  // boundary, no loop running; from then on every file is held in memory.
  void StartAndStop() {
    rig.host.AtInstruction(2500, EscapeNow);
    testing::StartDravellaNow(rig.s);
    rig.host.fileSystem = &files;
  }

  std::vector<uint8_t> Memory() const { return {rig.m.Memory.begin(), rig.m.Memory.end()}; }

  testing::Rig rig;
  MemoryFileSystem files;
  std::vector<Report> reports;
  Reporter keep = [this](const Report& r) { reports.push_back(r); };
  StateSlots slots{rig.s, "/data/states", keep};
  int loads = 0;
};

TEST_F(PlayerCommandsTest, ASavedSlotLoadsBackIntoTheMachine) {
  StartAndStop();
  slots.loaded = [this] { ++loads; };
  const std::vector<uint8_t> saved = Memory();
  slots.Save();
  ASSERT_NE(files.Bytes("/data/states/dravella-0.state"), nullptr);
  rig.m.Memory[0x0200] ^= 0xFF;
  slots.Load();
  EXPECT_EQ(Memory(), saved);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(reports, (std::vector<Report>{{Kind::Notice, "state saved in slot 0"}}));
}

TEST_F(PlayerCommandsTest, SlotsGoRoundAndEachHasItsOwnFile) {
  StartAndStop();
  slots.Previous();
  EXPECT_EQ(slots.Current(), 9);
  EXPECT_EQ(slots.Path(), "/data/states/dravella-9.state");
  slots.Next();
  slots.Next();
  EXPECT_EQ(slots.Current(), 1);
  slots.Save();
  slots.Choose(4);
  slots.Load();
  EXPECT_EQ(reports, (std::vector<Report>{{Kind::StatusLine, "state slot 9"},
                                          {Kind::StatusLine, "state slot 0"},
                                          {Kind::StatusLine, "state slot 1"},
                                          {Kind::Notice, "state saved in slot 1"},
                                          {Kind::StatusLine, "state slot 4"},
                                          {Kind::Notice, "There is no state in slot 4."}}));
}

// A slot's file that cannot go into the machine leaves it exactly as it was; only a
// state of the other board is no error.
TEST_F(PlayerCommandsTest, ASlotFileThatCannotBeLoadedLeavesTheMachineAsItWas) {
  StartAndStop();
  // As the slots name it: the folder, then the file, joined with the system's separator.
  const std::string path = (std::filesystem::path("/data/states") / "dravella-0.state").string();
  const std::string refused = "\"" + path + "\" could not be loaded: ";
  const std::vector<uint8_t> state = SaveState(rig.m);
  std::vector<uint8_t> damaged = state;
  damaged[state_file::kPayload + 100] ^= 0xFF;
  std::vector<uint8_t> longer = state;
  longer.push_back(0);
  testing::Rig other;
  other.host.AtInstruction(2500, EscapeNow);
  testing::StartQuenmoorNow(other.s);
  const std::vector<uint8_t> quenmoor = SaveState(other.m);
  struct Case {
    const char* what;
    std::function<void()> place;
    Kind kind;
    std::string start;  // of the report's text
  };
  const Case cases[] = {
      {"a folder", [&] { files.AddFolder(path); }, Kind::Error, refused + "it is not a file."},
      {"a device", [&] { files.AddOther(path, FileKind::Device); }, Kind::Error,
       refused + "it is not a file."},
      {"unreadable", [&] { files.AddOther(path, FileKind::Regular, "permission denied"); },
       Kind::Error, refused + "it could not be opened (Permission denied)."},
      {"damaged", [&] { files.Add(path, damaged); }, Kind::Error, refused},
      {"a byte too long", [&] { files.Add(path, longer); }, Kind::Error, refused},
      {"cut short",
       [&] {
         files.Add(path, {state.begin(), state.begin() + 100});
       },
       Kind::Error, refused},
      {"of the other board", [&] { files.Add(path, quenmoor); }, Kind::Notice,
       "The state in slot 0 was not loaded: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files.Remove(path);
    c.place();
    rig.m.Memory[0x0200] ^= 0x55;  // differs from the state
    const std::vector<uint8_t> before = Memory();
    reports.clear();
    slots.Load();
    EXPECT_EQ(Memory(), before);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, c.kind);
    EXPECT_EQ(reports[0].text.substr(0, c.start.size()), c.start) << reports[0].text;
    EXPECT_EQ(reports[0].text.back(), '.');
  }
}

TEST_F(PlayerCommandsTest, WithNoGameTheSlotsSaySo) {
  rig.host.fileSystem = &files;
  slots.Save();
  slots.Load();
  EXPECT_EQ(
      reports,
      (std::vector<Report>{
          {Kind::Notice, "There is no game to save: start one from Main > Games."},
          {Kind::Notice, "There is no game to load a state into: start one from Main > Games."}}));
  EXPECT_EQ(files.Bytes("/data/states/-0.state"), nullptr);
}

TEST_F(PlayerCommandsTest, ARecordingThatCannotBePlayedIsNamedOnce) {
  Tape tape(rig.s);
  TapeDeck deck(rig.s, tape, keep);
  StartAndStop();
  files.AddFolder("/folder.brimrec");
  files.Add("/words.brimrec", std::vector<uint8_t>(7, 'x'));  // no recording's magic
  files.AddOther("/locked.brimrec", FileKind::Regular, "permission denied");
  struct Case {
    const char* file;
    Kind kind;
    std::string start;
  };
  const Case cases[] = {
      {"/gone.brimrec", Kind::Notice, "\"/gone.brimrec\" cannot be played: it was not found."},
      {"/folder.brimrec", Kind::Error, "\"/folder.brimrec\" cannot be played: it is not a file."},
      {"/locked.brimrec", Kind::Error,
       "\"/locked.brimrec\" cannot be played: it could not be opened (Permission denied)."},
      {"/words.brimrec", Kind::Error, "\"/words.brimrec\" cannot be played: it "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    reports.clear();
    deck.Play(c.file);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, c.kind);
    EXPECT_EQ(reports[0].text.substr(0, c.start.size()), c.start) << reports[0].text;
    EXPECT_FALSE(tape.Playing());
  }
}

TEST_F(PlayerCommandsTest, ARecordingThatCannotBeCreatedStartsNothing) {
  Tape tape(rig.s);
  TapeDeck deck(rig.s, tape, keep);
  rig.host.fileSystem = &files;
  files.AddFolder("/taken.brimrec");
  deck.Record("/taken.brimrec", Board::Dravella);
  EXPECT_FALSE(tape.Recording());
  EXPECT_EQ(rig.m.CurrentBoard, Board::None);
  EXPECT_EQ(reports,
            (std::vector<Report>{{Kind::Error,
                                  "Nothing could be recorded into \"/taken.brimrec\": it could "
                                  "not be created (Is a directory)."}}));
}

TEST_F(PlayerCommandsTest, ATraceOfTwoFramesHasALinePerInstructionThenEndsTheProgram) {
  TraceCommand trace(rig.s);
  const std::filesystem::path file = rig.dir.path() / "two.trace";
  ASSERT_TRUE(trace.Start(std::make_unique<TraceFile>(file), 2, true));
  rig.s.Hooks.substituteFrame = [&](Session&) { return trace.Running() && trace.Frame(); };
  EXPECT_THROW(testing::StartDravellaNow(rig.s), ProgramEnded);
  EXPECT_FALSE(trace.Running());
  EXPECT_EQ(trace.ExitStatus(), 0);
  std::ifstream in(file);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) ++lines;
  EXPECT_EQ(lines, 2 * kDravella.instructionsPerFrame);
}

// From the command line a file that cannot be written ends the program with status 1
// and a line on standard error; from the debugger it is a box, and the game goes on.
TEST_F(PlayerCommandsTest, ATraceThatCannotBeWrittenIsSaidWhereThePlayerLooks) {
  const std::filesystem::path file = rig.dir.path() / "no such folder" / "t.trace";
  TraceCommand fromDebugger(rig.s);
  EXPECT_FALSE(fromDebugger.Start(std::make_unique<TraceFile>(file), 0, false));
  EXPECT_FALSE(fromDebugger.Running());
  EXPECT_EQ(fromDebugger.ExitStatus(), 0);
  ASSERT_EQ(rig.host.messages.size(), 1u);
  EXPECT_EQ(rig.host.messages[0].title, kErrorTitle);
  EXPECT_NE(rig.host.messages[0].text.find(file.string()), std::string::npos);

  TraceCommand fromCommandLine(rig.s);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(fromCommandLine.Start(std::make_unique<TraceFile>(file), 3, true), ProgramEnded);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(fromCommandLine.ExitStatus(), 1);
  EXPECT_EQ(said.rfind("brimtock: ", 0), 0u) << said;
  EXPECT_NE(said.find(file.string()), std::string::npos) << said;
  EXPECT_EQ(rig.host.messages.size(), 1u);  // no box
}

}  // namespace
}  // namespace brimtock
