// The instruction trace of asm/trace.s on the Quenmoor board, line for line where the
// program's cycle counts make the lines known, and the interrupt entry's own line.

#include "debug/trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "cpu/cpu.h"
#include "debug/labels.h"
#include "machine.h"
#include "program.h"
#include "services/frame.h"
#include "services/label_file.h"
#include "services/native_file_system.h"
#include "services/trace_file.h"
#include "temp_dir.h"

namespace brimtock {
namespace {

constexpr uint64_t kSeed = 7;

std::unique_ptr<Machine> StartTraceProgram() { return testing::StartProgram(BRIMTOCK_TRACE_ROM); }

std::vector<std::string> TraceFrame(Machine& m, const TraceWriter& writer = TraceWriter{}) {
  std::vector<std::string> lines;
  EXPECT_TRUE(RunFrameTraced(
      m, [&](std::string_view line) { lines.emplace_back(line); }, writer));
  return lines;
}

int IrqLines(const std::vector<std::string>& lines) {
  int n = 0;
  for (const std::string& line : lines) n += line.starts_with("IRQ");
  return n;
}

// The cycles: the start takes 19, each round of the loop 10 (INC 5, INX 2, BRA 3 taken).
// Round 899's INC starts at cycle 19 + 898 * 10 = 8999 as instruction 7 + 898 * 3 = 2701
// and ends past 9000: the interrupt is taken after it, with count 899 & 0xFF = 83 and
// X = FF + 898 = 81 (mod 256). The handler's INC and RTI take 11 cycles.
TEST(Trace, LinesOfTheFirstFrame) {
  auto m = StartTraceProgram();
  const std::vector<std::string> lines = TraceFrame(*m);
  ASSERT_EQ(lines.size(), 5001u);  // the frame's 5000 instructions and one interrupt entry
  const std::vector<std::string> start = {
      "4003  A2 FF     LDX #$FF          A:00 X:00 Y:00 P:20 SP:FF CYC:0 INS:0",
      "4005  9A        TXS               A:00 X:FF Y:00 P:A0 SP:FF CYC:3 INS:1",
      "4006  A9 12     LDA #$12          A:00 X:FF Y:00 P:A0 SP:FF CYC:5 INS:2",
      "4008  8D 00 02  STA $0200         A:12 X:FF Y:00 P:20 SP:FF CYC:8 INS:3",
      "400B  0A        ASL A             A:12 X:FF Y:00 P:20 SP:FF CYC:12 INS:4",
      "400C  A0 03     LDY #$03          A:24 X:FF Y:00 P:20 SP:FF CYC:14 INS:5",
      "400E  58        CLI               A:24 X:FF Y:03 P:20 SP:FF CYC:17 INS:6",
      "400F  E6 00     INC $00           A:24 X:FF Y:03 P:20 SP:FF CYC:19 INS:7",
      "4011  E8        INX               A:24 X:FF Y:03 P:20 SP:FF CYC:24 INS:8",
      "4012  80 FB     BRA $400F         A:24 X:00 Y:03 P:22 SP:FF CYC:26 INS:9",
      "400F  E6 00     INC $00           A:24 X:00 Y:03 P:22 SP:FF CYC:29 INS:10",
  };
  for (std::size_t i = 0; i < start.size(); ++i) EXPECT_EQ(lines[i], start[i]) << i;

  const std::vector<std::string> entry = {
      "400F  E6 00     INC $00           A:24 X:81 Y:03 P:A0 SP:FF CYC:8999 INS:2701",
      "IRQ                               A:24 X:81 Y:03 P:A0 SP:FF CYC:0 INS:2702",
      "4000  E6 01     INC $01           A:24 X:81 Y:03 P:A4 SP:FC CYC:0 INS:2702",
      "4002  40        RTI               A:24 X:81 Y:03 P:24 SP:FC CYC:5 INS:2703",
      "4011  E8        INX               A:24 X:81 Y:03 P:A0 SP:FF CYC:11 INS:2704",
  };
  for (std::size_t i = 0; i < entry.size(); ++i) EXPECT_EQ(lines[2701 + i], entry[i]) << i;
  EXPECT_EQ(IrqLines(lines), 1);
  // After the INX of instruction 2704 come BRA, INC, INX over and over: 4999 is an INX.
  EXPECT_EQ(lines.back().substr(0, 4), "4011");
  EXPECT_EQ(m->Memory[0x01], 1);  // one interrupt taken
}

// The traced frames leave the machine exactly as the plain ones do, and each frame
// writes a line per instruction and one per interrupt the program counted.
TEST(Trace, TracedFramesRunAsPlainOnes) {
  auto traced = StartTraceProgram();
  auto plain = StartTraceProgram();
  for (int frame = 0; frame < 6; ++frame) {
    const uint8_t ticks = traced->Memory[0x01];
    const std::vector<std::string> lines = TraceFrame(*traced);
    ASSERT_TRUE(RunFrame(*plain));
    const int irqs = IrqLines(lines);
    EXPECT_EQ(irqs, static_cast<uint8_t>(traced->Memory[0x01] - ticks)) << frame;
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(FrameBudget(*plain) + irqs)) << frame;
    EXPECT_EQ(traced->Memory, plain->Memory) << frame;
    EXPECT_EQ(traced->PC, plain->PC) << frame;
    EXPECT_EQ(RegistersOf(*traced).p, RegistersOf(*plain).p) << frame;
    EXPECT_EQ(traced->A, plain->A);
    EXPECT_EQ(traced->X, plain->X);
    EXPECT_EQ(traced->Y, plain->Y);
    EXPECT_EQ(traced->SP, plain->SP);
    EXPECT_EQ(traced->CycleCount, plain->CycleCount);
    EXPECT_EQ(traced->InstrCount, plain->InstrCount);
    EXPECT_EQ(traced->Rng.State(), plain->Rng.State());
    EXPECT_EQ(traced->Screen.pixels, plain->Screen.pixels);
  }
  EXPECT_GE(traced->Memory[0x01], 3);
}

TEST(Trace, LabelsInTheTrace) {
  NativeFileSystem files;
  const LabelFile file = LoadLabels(files, BRIMTOCK_TRACE_LABELS);
  ASSERT_TRUE(file.ok());
  Labels labels = file.labels;
  labels.Add(0x0200, "a_rather_long_label_name");
  auto m = StartTraceProgram();
  const std::vector<std::string> lines = TraceFrame(*m, TraceWriter(&labels));
  EXPECT_EQ(lines[3],
            "4008  8D 00 02  STA a_rather_long_label_name  A:12 X:FF Y:00 P:20 SP:FF CYC:8 INS:3");
  EXPECT_EQ(lines[7], "400F  E6 00     INC count         A:24 X:FF Y:03 P:20 SP:FF CYC:19 INS:7");
  EXPECT_EQ(lines[9], "4012  80 FB     BRA loop          A:24 X:00 Y:03 P:22 SP:FF CYC:26 INS:9");
}

TEST(Trace, NothingWhileStopped) {
  auto m = StartTraceProgram();
  std::vector<std::string> lines;
  auto sink = [&](std::string_view line) { lines.emplace_back(line); };
  RequestStop(*m);
  EXPECT_FALSE(RunFrameTraced(*m, sink));
  m->StopRequested = 0;
  m->EmuRunning = 0;
  EXPECT_EQ(RunTraced(*m, 10, TraceWriter{}, sink), 0);
  EXPECT_TRUE(lines.empty());
}

// Programs poked into RAM whose bus traffic could pass for an interrupt entry: the
// vector cells read by the program, the interval passing with I set, and the Dravella
// acknowledgement that restarts the interval. Only real entries get an IRQ line; the
// handler at 0500 counts them in cell 0010.
struct EntryCase {
  const char* what;
  Board board;
  std::initializer_list<uint8_t> program;  // at 0400
  bool entries;                            // whether the program takes interrupts
};

// clang-format off
const EntryCase kEntryCases[] = {
    {"vector read with I set", Board::Quenmoor, {0x78, 0xAD, 0xFE, 0x7F, 0xAD, 0xFF, 0x7F, 0x80, 0xF8}, false},
    {"vector read with I clear", Board::Quenmoor, {0x58, 0xAD, 0xFE, 0x7F, 0xAD, 0xFF, 0x7F, 0x80, 0xF8}, true},
    {"dravella acknowledges", Board::Dravella, {0x58, 0x8D, 0x00, 0x18, 0x80, 0xFB}, false},
    {"dravella runs", Board::Dravella, {0x58, 0xAD, 0xFE, 0x3F, 0x80, 0xFB}, true},
};
// clang-format on

TEST(Trace, OnlyRealInterruptEntriesGetTheirLine) {
  for (const EntryCase& c : kEntryCases) {
    Machine m;
    const BoardDescription& d = c.board == Board::Dravella ? kDravella : kQuenmoor;
    m.SetCurrentGame(d.name);
    m.AddrMask = d.addrMask;
    BuildOpcodeTable(m, kSeed);
    ResetCpu(m);
    int32_t at = 0x0400;
    for (uint8_t b : c.program) m.Memory[at++] = b;
    at = 0x0500;
    for (uint8_t b : {0xE6, 0x10, 0x40}) m.Memory[at++] = b;  // INC $10, RTI
    m.Memory[d.addrMask & 0xFFFE] = 0x00;
    m.Memory[d.addrMask & 0xFFFF] = 0x05;
    m.PC = 0x0400;
    m.EmuRunning = 1;
    std::vector<std::string> lines;
    RunTraced(m, 20000, TraceWriter{}, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(IrqLines(lines), m.Memory[0x10]) << c.what;
    EXPECT_EQ(m.Memory[0x10] > 0, c.entries) << c.what;
  }
}

// A trace file takes every line or says which file failed and why: never a trace cut
// short in silence. /dev/full takes the bytes into its buffer and fails them at the
// first write to the device, as a full disk does.
TEST(TraceFile, EveryLineIsWrittenOrTheFailureIsNamed) {
  testing::TempDir dir;
  struct Case {
    const char* what;
    std::filesystem::path path;
    bool opens;
    const char* error;  // the whole of Error() after the file's lines, or empty
  } cases[] = {
      {"a file in a folder", dir.path() / "run.trace", true, ""},
      {"in a folder that is not there", dir.path() / "none" / "run.trace", false,
       "\"{}\" cannot be written: no such file or directory"},
      {"a folder", dir.path(), false,
       "\"{}\" cannot be written: a folder of that name is in the way"},
      {"a full disk", "/dev/full", true, "the trace into \"{}\" stopped: the disk is full"},
  };
  const std::string line(100, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = c.error;
    if (const std::size_t at = expected.find("{}"); at != std::string::npos) {
      expected.replace(at, 2, c.path.string());
    }
    TraceFile file(c.path);
    EXPECT_EQ(file.Writing(), c.opens);
    int written = 0;
    while (written < 1000 && file.Write(line)) ++written;
    EXPECT_EQ(file.Close(), expected.empty());
    EXPECT_EQ(file.Error(), expected);
    EXPECT_FALSE(file.Write(line)) << "a line after the end";
    if (!expected.empty()) continue;
    EXPECT_EQ(written, 1000);
    std::ifstream in(c.path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text.size(), 1000 * (line.size() + 1));
  }
}

}  // namespace
}  // namespace brimtock
