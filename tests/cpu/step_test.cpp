// The execution step, reset and interrupt entry: the random byte's rhythm, the
// 9000-cycle interrupt, and a PC that leaves the address space.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_fixture.h"

namespace brimtock {
namespace {

using testing::MakeMachine;
using testing::On;
using testing::Poke;

// NOP is one byte and two cycles, so each step over this filler moves PC by 1 and CycleCount by 2.
// The cycle and PC figures in the tests below are worked out from that.
void FillWithNops(Machine& m, int32_t from, int count) {
  for (int i = 0; i < count; ++i) m.Memory[from + i] = 0xEA;
}

// A Dravella at InstrCount 0 stores its random byte on the next step when it runs, so comparing
// the whole of Memory also shows that the check of EmuRunning comes before that store.
TEST(ExecuteOne, DoesNothingUnlessRunning) {
  auto m = MakeMachine(On::Dravella);
  FillWithNops(*m, 0x0400, 4);
  m->EmuRunning = 0;
  const auto memory = m->Memory;
  ExecuteOne(*m);
  EXPECT_EQ(m->InstrCount, 0);
  EXPECT_EQ(m->PC, 0x0400);
  EXPECT_EQ(m->CycleCount, 0);
  EXPECT_TRUE(m->Memory == memory);
}

// The steps (counted from 1) at which the random byte is written, from a given count.
TEST(ExecuteOne, RandomByteEveryEighthInstructionOnDravella) {
  // A step writes when the count before it is a multiple of 8. From 5, step 4 begins at 8. INT_MAX
  // - 6 leaves 1 modulo 8, so step 7 begins at INT_MAX and step 8 at INT_MIN, again a multiple of
  // 8: the rhythm holds only if the count wraps.
  const struct {
    int32_t startCount;
    std::vector<int> writes;
  } kCases[] = {
      {0, {1, 9, 17}},
      {5, {4, 12, 20}},
      {INT_MAX - 6, {8, 16, 24}},  // passes from INT_MAX to INT_MIN at step 7
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.startCount);
    auto m = MakeMachine(On::Dravella);
    FillWithNops(*m, 0x0400, 24);
    m->InstrCount = c.startCount;
    std::vector<int> writes;
    for (int step = 1; step <= 24; ++step) {
      // Clearing the cell first makes any non-zero value afterwards proof of a write in this very
      // step. This relies on the stored byte never being 0, which the next test checks.
      m->Memory[kDravella.randomByte] = 0;
      ExecuteOne(*m);
      if (m->Memory[kDravella.randomByte] != 0) writes.push_back(step);
    }
    EXPECT_EQ(writes, c.writes);
  }
}

TEST(ExecuteOne, RandomByteIsNeverZeroAndVaries) {
  auto m = MakeMachine(On::Dravella);
  Poke(*m, 0x0400, {0x80, 0xFE});  // bra to itself
  std::vector<int> seen(256);
  for (int i = 0; i < 8 * 4000; ++i) {
    ExecuteOne(*m);
    // ExecuteOne has already advanced the count, so a remainder of 1 marks the step that began on
    // a multiple of 8 and stored a new byte. The 32000 steps give 4000 draws, enough for both ends
    // of the range, 1 and 255, to turn up.
    if ((m->InstrCount & 7) == 1) ++seen[m->Memory[kDravella.randomByte]];
  }
  EXPECT_EQ(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[255], 0);
}

// The byte is in place before the opcode is fetched, so the first instruction sees it.
TEST(ExecuteOne, RandomByteIsStoredBeforeTheInstructionRuns) {
  auto m = MakeMachine(On::Dravella);
  Poke(*m, 0x0400, {0xAD, 0x0A, 0x10});  // lda $100A
  ExecuteOne(*m);
  EXPECT_NE(m->A, 0);
  EXPECT_EQ(m->A, m->Memory[kDravella.randomByte]);
}

TEST(ExecuteOne, NoRandomByteOnQuenmoor) {
  auto m = MakeMachine(On::Quenmoor);
  // Seventeen steps begin at counts 0 to 16, which takes in three at which a Dravella would write:
  // 0, 8 and 16.
  FillWithNops(*m, 0x0400, 17);
  testing::Run(*m, 17);
  EXPECT_EQ(m->Memory[kDravella.randomByte], 0);
  EXPECT_EQ(m->InstrCount, 17);
}

// Starting cycle count, the instruction, and whether the interrupt is entered.
TEST(ExecuteOne, InterruptAfter9000Cycles) {
  const struct {
    const char* name;
    int32_t cycles;
    uint8_t p;
    uint8_t opcode;
    bool entered;
    int32_t cyclesAfter;
  } kCases[] = {
      {"reaching exactly 9000", 8998, 0x20, 0xEA, true, 0},
      {"stopping at 8999", 8997, 0x20, 0xEA, false, 8999},
      {"overshoot is discarded", 8999, 0x20, 0x8D, true, 0},  // sta abs, 4 cycles
      {"I set drops the request", 8998, 0x24, 0xEA, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto m = MakeMachine(On::Quenmoor);
    Poke(*m, 0x0400, {c.opcode, 0x00, 0x03});
    Poke(*m, 0x7FFE, {0x00, 0x60});
    m->CycleCount = c.cycles;
    m->P = c.p;
    // The interrupt comes after the instruction has finished, so the return address pushed is that
    // of the following one: one byte on for NOP, three for STA.
    const int32_t next = c.opcode == 0xEA ? 0x0401 : 0x0403;
    ExecuteOne(*m);
    EXPECT_EQ(m->CycleCount, c.cyclesAfter);
    EXPECT_EQ(m->PC, c.entered ? 0x6000 : next);
    EXPECT_EQ(m->SP, c.entered ? 0xFC : 0xFF);
    if (c.entered) {
      EXPECT_EQ(m->Memory[0x01FF], next >> 8);
      EXPECT_EQ(m->Memory[0x01FE], next & 0xFF);
      EXPECT_EQ(m->Memory[0x01FD], c.p);
      EXPECT_EQ(m->P, c.p | FlagI);
    }
  }
}

// A request dropped while I was set does not stay pending.
TEST(ExecuteOne, DroppedInterruptIsNotTakenLater) {
  auto m = MakeMachine(On::Quenmoor);
  FillWithNops(*m, 0x0400, 100);
  m->Memory[0x0401] = 0x58;  // cli
  Poke(*m, 0x7FFE, {0x00, 0x60});
  m->P = Flag5 | FlagI;
  m->CycleCount = 8998;
  testing::Run(*m, 50);
  EXPECT_EQ(m->PC, 0x0432);
  EXPECT_EQ(m->SP, 0xFF);
}

TEST(ExecuteOne, DravellaWriteTo1800RestartsTheInterval) {
  auto m = MakeMachine(On::Dravella);
  Poke(*m, 0x0400, {0x8D, 0x00, 0x18, 0xEA});  // sta $1800; nop
  m->CycleCount = 8990;
  testing::Run(*m, 2);
  // Without the restart the count would be 8990 + 4 + 2 = 8996. Only the NOP's 2 remain, so the
  // store's own cycles are not carried into the new interval.
  EXPECT_EQ(m->CycleCount, 2);
  EXPECT_EQ(m->SP, 0xFF);
}

// A PC outside 0..65536 fetches from the cell its low 16 bits name.
TEST(ExecuteOne, WanderingPcFetchesWithin16Bits) {
  auto m = MakeMachine(On::Quenmoor, 0x0010);
  Poke(*m, 0x0010, {0x80, 0x80});  // bra -128: PC becomes 0x12 - 128 = -110
  Poke(*m, 0xFF92, {0xA9, 0x5A});  // lda #$5A
  testing::Run(*m, 2);
  EXPECT_EQ(m->A, 0x5A);
  // PC itself is not folded: it goes on from -110 to -108, and only the fetch masks it.
  EXPECT_EQ(m->PC, -108);
}

TEST(ResetCpu, LoadsTheResetStateAndVector) {
  const struct {
    On board;
    int32_t vector;
  } kCases[] = {{On::NoBoard, 0x0000}, {On::Dravella, 0x3FFC}, {On::Quenmoor, 0x7FFC}};
  for (const auto& c : kCases) {
    auto m = MakeMachine(c.board);
    if (c.board != On::NoBoard) Poke(*m, c.vector, {0x34, 0x12});
    // Every register starts with a value reset must replace, so none of the checks below can pass
    // by accident. The two counters are given values too, because reset has to leave them alone.
    m->A = m->X = m->Y = 0x55, m->SP = 0x10, m->P = 0xFF;
    m->CycleCount = 1234, m->InstrCount = 99;
    ResetCpu(*m);
    EXPECT_EQ(m->PC, c.board == On::NoBoard ? 0 : 0x1234);
    EXPECT_EQ(m->A, 0);
    EXPECT_EQ(m->X, 0);
    EXPECT_EQ(m->Y, 0);
    EXPECT_EQ(m->SP, 0xFF);
    EXPECT_EQ(m->P, 0x20);
    EXPECT_EQ(m->CycleCount, 1234);
    EXPECT_EQ(m->InstrCount, 99);
  }
}

TEST(EnterIrq, PushesWrapAroundTheStackPageAndKeepB) {
  auto m = MakeMachine(On::Dravella);
  Poke(*m, 0x3FFE, {0x00, 0x30});
  m->PC = 0x2345;
  // The pushes go to 0x0101 and 0x0100, then SP wraps from 0x00 to 0xFF and P lands at 0x01FF,
  // leaving SP at 0xFE.
  m->SP = 0x01;
  m->P = 0x39;  // B and D set
  EnterIrq(*m);
  EXPECT_EQ(m->Memory[0x0101], 0x23);
  EXPECT_EQ(m->Memory[0x0100], 0x45);
  EXPECT_EQ(m->Memory[0x01FF], 0x39);
  EXPECT_EQ(m->SP, 0xFE);
  // 0x39 with I (0x04) added: D stays set on entry.
  EXPECT_EQ(m->P, 0x3D);
  EXPECT_EQ(m->PC, 0x3000);
  EXPECT_EQ(m->CycleCount, 0);
}

// Which accesses reach the board and which go straight to Memory. With no board
// attached the bus reads 0 and drops writes, so every path shows.
struct PathCase {
  const char* name;
  On board;
  std::vector<uint8_t> program;  // at 0x0400
  void (*setup)(Machine&);
  void (*check)(const Machine&);
};

const PathCase kPaths[] = {
    {"data read through the bus",
     On::NoBoard,
     {0xAD, 0x00, 0x05},
     [](Machine& m) { m.Memory[0x0500] = 0x77; },
     [](const Machine& m) { EXPECT_EQ(m.A, 0); }},
    {"store through the bus",
     On::NoBoard,
     {0x8D, 0x00, 0x05},
     [](Machine& m) { m.A = 0x77; },
     [](const Machine& m) { EXPECT_EQ(m.Memory[0x0500], 0); }},
    {"pha straight into Memory",
     On::NoBoard,
     {0x48},
     [](Machine& m) { m.A = 0x42; },
     [](const Machine& m) { EXPECT_EQ(m.Memory[0x01FF], 0x42); }},
    {"php straight into Memory",
     On::NoBoard,
     {0x08},
     nullptr,
     [](const Machine& m) { EXPECT_EQ(m.Memory[0x01FF], 0x20); }},
    {"phx through the bus",
     On::NoBoard,
     {0xDA},
     [](Machine& m) { m.X = 0x42; },
     [](const Machine& m) {
       EXPECT_EQ(m.Memory[0x01FF], 0);
       // SP has moved although the cell is unchanged: the push took place and only its write was
       // dropped.
       EXPECT_EQ(m.SP, 0xFE);
     }},
    {"pull straight from Memory",
     On::NoBoard,
     {0x68},
     [](Machine& m) { m.SP = 0xFE, m.Memory[0x01FF] = 0x42; },
     [](const Machine& m) { EXPECT_EQ(m.A, 0x42); }},
    {"brk pushes through the bus, vector from Memory",
     On::NoBoard,
     {0x00},
     [](Machine& m) {
       // The mask folds the vector address 0xFFFE to 0x7FFE. PC then tells the two paths apart:
       // 0x0500 comes from Memory, while the bus would give 0.
       m.AddrMask = 0x7FFF, Poke(m, 0x7FFE, {0x00, 0x05});
     },
     [](const Machine& m) {
       EXPECT_EQ(m.PC, 0x0500);
       EXPECT_EQ(m.Memory[0x01FF], 0);
     }},
    {"interrupt vector through the bus",
     On::NoBoard,
     {0xEA},
     [](Machine& m) {
       m.AddrMask = 0x7FFF, m.CycleCount = 8998, Poke(m, 0x7FFE, {0x00, 0x05});
     },
     [](const Machine& m) {
       EXPECT_EQ(m.PC, 0x0000);
       // Three pushes moved SP, so the PC of 0 comes from a vector read through the bus and not
       // from an interrupt that was never entered.
       EXPECT_EQ(m.SP, 0xFC);
     }},
    {"inc writes Memory, reads back through the bus",
     On::NoBoard,
     {0xE6, 0x10},
     nullptr,
     [](const Machine& m) {
       EXPECT_EQ(m.Memory[0x10], 1);
       // Z is set although the cell now holds 1, since the flags follow the 0 read back through
       // the bus.
       EXPECT_EQ(m.P, 0x22);
     }},
    {"port composed by a data read",
     On::Dravella,
     {0xAD, 0x03, 0x0C},
     [](Machine& m) { m.KeyUp = 1; },
     [](const Machine& m) { EXPECT_EQ(m.A, 0xEF); }},
    {"pointer bytes read the port cell as it stands",
     On::Dravella,
     {0x6C, 0x02, 0x0C},
     [](Machine& m) {
       // A composed read of 0x0C03 would give 0xEF, as in the case above, and send PC to 0xEF00.
       // The plain cell gives the high byte 0x06.
       m.KeyUp = 1, Poke(m, 0x0C02, {0x00, 0x06});
     },
     [](const Machine& m) { EXPECT_EQ(m.PC, 0x0600); }},
};

TEST(AccessPaths, BusOrMemory) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.name);
    auto m = MakeMachine(c.board);
    for (size_t i = 0; i < c.program.size(); ++i) m->Memory[0x0400 + i] = c.program[i];
    // Setup runs after the program is in place and just before its single instruction, so it can
    // change registers, cells and the mask; nullptr means the machine is used as made.
    if (c.setup) c.setup(*m);
    ExecuteOne(*m);
    c.check(*m);
  }
}

}  // namespace
}  // namespace brimtock
