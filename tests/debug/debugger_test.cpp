// Breakpoints, watchpoints and stepping on asm/steps.s, its places found by the labels
// ld65 wrote for it.

#include "debug/debugger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debug/labels.h"
#include "machine.h"
#include "program.h"
#include "services/frame.h"
#include "services/label_file.h"
#include "services/native_file_system.h"

namespace brimtock {
namespace {

using Reason = DebugStop::Reason;

constexpr int32_t kLimit = 100000;

class Stepping : public ::testing::Test {
 protected:
  void SetUp() override {
    m = testing::StartProgram(BRIMTOCK_STEPS_ROM);
    NativeFileSystem files;
    const LabelFile file = LoadLabels(files, BRIMTOCK_STEPS_LABELS);
    ASSERT_TRUE(file.ok());
    labels = file.labels;
  }
  int32_t At(const char* name) const {
    const auto address = labels.Find(name);
    EXPECT_TRUE(address.has_value()) << name;
    return address.value_or(-1);
  }

  std::unique_ptr<Machine> m;
  Labels labels;
  Debugger debugger;
};

TEST_F(Stepping, StepRunsOneInstruction) {
  ASSERT_EQ(m->PC, At("reset"));
  const DebugStop stop = debugger.Step(*m);
  EXPECT_EQ(stop.reason, Reason::Done);
  EXPECT_EQ(stop.instructions, 1);
  EXPECT_EQ(m->PC, At("reset") + 2);  // LDX #$FF
  EXPECT_EQ(m->X, 0xFF);
  EXPECT_EQ(m->InstrCount, 1);
}

TEST_F(Stepping, StepOverRunsTheCallToItsReturn) {
  ASSERT_EQ(debugger.RunTo(*m, At("main"), kLimit).reason, Reason::Done);
  EXPECT_EQ(m->PC, At("main"));
  const DebugStop stop = debugger.StepOver(*m, kLimit);
  EXPECT_EQ(stop.reason, Reason::Done);
  EXPECT_EQ(m->PC, At("after"));
  EXPECT_EQ(m->SP, 0xFF);
  EXPECT_EQ(m->Memory[At("depth")], 2);  // both subroutines ran
  EXPECT_EQ(m->A, 0x5A);
  EXPECT_GT(stop.instructions, 20);
  // Anything but a JSR is one step.
  EXPECT_EQ(debugger.StepOver(*m, kLimit).instructions, 1);
  EXPECT_EQ(m->PC, At("after") + 2);
}

TEST_F(Stepping, StepOutLeavesOneCallAtATime) {
  ASSERT_EQ(debugger.RunTo(*m, At("spin"), kLimit).reason, Reason::Done);
  EXPECT_EQ(m->Y, 5);
  EXPECT_EQ(m->SP, 0xFB);  // two calls deep
  EXPECT_EQ(debugger.StepOut(*m, kLimit).reason, Reason::Done);
  EXPECT_EQ(m->PC, At("back"));
  EXPECT_EQ(m->Memory[At("result")], 0x5A);
  EXPECT_EQ(debugger.StepOut(*m, kLimit).reason, Reason::Done);
  EXPECT_EQ(m->PC, At("after"));
  // At the top nothing returns: the limit ends it.
  const DebugStop stop = debugger.StepOut(*m, 500);
  EXPECT_EQ(stop.reason, Reason::Limit);
  EXPECT_EQ(stop.instructions, 500);
}

TEST_F(Stepping, BreakpointsStopTheSteppingToo) {
  ASSERT_EQ(debugger.RunTo(*m, At("main"), kLimit).reason, Reason::Done);
  EXPECT_TRUE(debugger.ToggleBreakpoint(At("inner")));
  DebugStop stop = debugger.StepOver(*m, kLimit);
  EXPECT_EQ(stop.reason, Reason::Breakpoint);
  EXPECT_EQ(stop.address, At("inner"));
  EXPECT_EQ(m->PC, At("inner"));
  // Continuing from the breakpoint runs its instruction; run to the cursor passes it.
  stop = debugger.RunTo(*m, At("after"), kLimit);
  EXPECT_EQ(stop.reason, Reason::Done);
  EXPECT_EQ(m->PC, At("after"));
  stop = debugger.RunTo(*m, At("after"), kLimit);  // round the loop, into inner again
  EXPECT_EQ(stop.reason, Reason::Breakpoint);
  EXPECT_FALSE(debugger.ToggleBreakpoint(At("inner")));
  EXPECT_FALSE(debugger.Checking());
}

// Frames run by the debugger end after the same instructions as plain ones, steps
// counted in them, and leave the same machine.
TEST_F(Stepping, FramesAsThePlainRun) {
  auto plain = testing::StartProgram(BRIMTOCK_STEPS_ROM);
  for (int i = 0; i < 7000; ++i) ASSERT_EQ(debugger.Step(*m).reason, Reason::Done);
  EXPECT_EQ(debugger.FrameLeft(), 3000);
  EXPECT_EQ(debugger.RunFrame(*m).reason, Reason::Done);
  EXPECT_EQ(debugger.RunFrame(*m).instructions, 5000);
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(RunFrame(*plain));
  EXPECT_EQ(m->Memory, plain->Memory);
  EXPECT_EQ(m->PC, plain->PC);
  EXPECT_EQ(m->CycleCount, plain->CycleCount);
  EXPECT_EQ(m->InstrCount, 15000);
  EXPECT_EQ(m->Screen.pixels, plain->Screen.pixels);
  EXPECT_GT(m->Memory[At("ticks")], 0);
}

// What stops a run of frames, and where. Addresses are labels of the program.
struct HitCase {
  const char* what;
  const char* breakpoint;  // nullptr: none
  const char* watchFirst;  // nullptr: none
  int32_t watchLength;
  Watch kind;
  bool direct;
  Reason reason;
  const char* pcAfter;  // where PC is at the stop, nullptr: not checked
  int32_t pcOffset;     // bytes past that label
  uint8_t value;
  bool write;
  bool directHit;
};

// clang-format off
const HitCase kHits[] = {
    {"exec", "spin", nullptr, 0, Watch::Both, false, Reason::Breakpoint, "spin", 0, 0, false, false},
    {"read through the bus", nullptr, "result", 1, Watch::Read, false, Reason::Watchpoint, "back", 3, 0x5A, false, false},
    {"write through the bus", nullptr, "result", 1, Watch::Write, false, Reason::Watchpoint, "inner", 14, 0x5A, true, false},
    {"write of a zero-page cell through the bus", nullptr, "depth", 1, Watch::Write, false, Reason::Watchpoint, "outer", 4, 0x01, true, false},
    {"write of the call's return address", nullptr, nullptr, 0, Watch::Write, false, Reason::Watchpoint, "outer", 0, 0x40, true, false},
    {"cell changed directly", nullptr, "rounds", 1, Watch::Write, true, Reason::Watchpoint, "after", 2, 0x01, true, true},
    {"inside the interrupt handler", "irq", nullptr, 0, Watch::Both, false, Reason::Breakpoint, "irq", 0, 0, false, false},
    {"write in the interrupt handler", nullptr, "ticks", 1, Watch::Write, true, Reason::Watchpoint, "irq", 2, 0x01, true, true},
};
// clang-format on

class Hits : public Stepping, public ::testing::WithParamInterface<HitCase> {};

TEST_P(Hits, StopWhereExpected) {
  const HitCase& c = GetParam();
  if (c.breakpoint) debugger.ToggleBreakpoint(At(c.breakpoint));
  if (c.watchFirst) {
    debugger.watchpoints.push_back(
        {At(c.watchFirst), At(c.watchFirst) + c.watchLength - 1, c.kind, c.direct});
  } else if (!c.breakpoint) {
    debugger.watchpoints.push_back({0x01F0, 0x01FF, c.kind, false});  // the stack's top
  }
  ASSERT_TRUE(debugger.Checking());
  DebugStop stop;
  for (int frame = 0; frame < 10 && stop.reason == Reason::Done; ++frame) {
    stop = debugger.RunFrame(*m);
  }
  ASSERT_EQ(stop.reason, c.reason);
  EXPECT_EQ(stop.index, 0);
  if (c.pcAfter) {
    EXPECT_EQ(m->PC, At(c.pcAfter) + c.pcOffset);
  }
  if (c.reason == Reason::Watchpoint) {
    EXPECT_EQ(stop.value, c.value);
    EXPECT_EQ(stop.write, c.write);
    EXPECT_EQ(stop.direct, c.directHit);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Hits, ::testing::ValuesIn(kHits), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// A write watch without direct misses a cell the processor changes in Memory itself.
TEST_F(Stepping, DirectChangesNeedTheirFlag) {
  debugger.watchpoints.push_back({At("rounds"), At("rounds"), Watch::Write, false});
  for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(debugger.RunFrame(*m).reason, Reason::Done);
  EXPECT_GT(m->Memory[At("rounds")], 0);
}

TEST_F(Stepping, NothingRunsWhenStopped) {
  RequestStop(*m);
  EXPECT_EQ(debugger.RunFrame(*m).reason, Reason::NotRunning);
  m->StopRequested = 0;
  m->EmuRunning = 0;
  EXPECT_EQ(debugger.Step(*m).reason, Reason::NotRunning);
  EXPECT_EQ(m->InstrCount, 0);
}

}  // namespace
}  // namespace brimtock
