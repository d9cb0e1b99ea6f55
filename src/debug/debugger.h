#pragma once
// Breakpoints, watchpoints and stepping over the frame-level core. The debugger runs
// instructions one at a time with its own loop (the observed step), checking between
// them; the plain run of a frame (RunFrame) has no check at all, so a frontend runs that
// whenever Checking() is false and nothing is to be stepped.

#include <cstdint>
#include <vector>

#include "debug/observed_step.h"
#include "machine.h"

namespace brimtock {

struct Breakpoint {
  int32_t address = 0;  // the PC it stops at, before that instruction executes
  bool enabled = true;
};

enum class Watch : uint8_t { Read = 1, Write = 2, Both = 3 };

// A range of addresses, first..last. Bus accesses match by the address the processor
// hands the bus (before a board masks it). With direct set, a change to a cell of the
// range that bypassed the bus (INC and DEC of memory, PHA, PHP, BRK's pushes) counts as a
// write too.
struct Watchpoint {
  int32_t first = 0, last = 0;
  Watch kind = Watch::Both;
  bool direct = false;
  bool enabled = true;
};

struct DebugStop {
  enum class Reason : uint8_t {
    Done,        // the step, the step over or out, the run to the cursor or the frame is done
    Breakpoint,  // before the instruction at PC; index names the breakpoint
    Watchpoint,  // after the instruction whose access hit; index names the watchpoint
    Limit,       // the instruction limit ran out first
    NotRunning,  // the processor is not running (EmuRunning is not 1), or a stop was requested
  };
  Reason reason = Reason::Done;
  int index = -1;
  int32_t address = 0;  // the breakpoint's PC, or the address the watched access used
  uint8_t value = 0;    // the byte read or written
  bool write = false;
  bool direct = false;       // a cell changed outside the bus
  int32_t instructions = 0;  // how many instructions this call ran
};

class Debugger {
 public:
  std::vector<Breakpoint> breakpoints;
  std::vector<Watchpoint> watchpoints;

  // Adds a breakpoint at address, or removes the one there; returns whether one is set now.
  bool ToggleBreakpoint(int32_t address);
  // Whether any enabled breakpoint or watchpoint is set.
  bool Checking() const;

  // One instruction; a watchpoint it hits is reported, breakpoints are not checked.
  DebugStop Step(Machine& m);
  // A JSR runs until it has returned (PC after it, the stack as before); anything else
  // is one Step. Stops early at breakpoints and watchpoints.
  DebugStop StepOver(Machine& m, int32_t limit);
  // Runs until an RTS or RTI has left the present subroutine or handler (SP above where
  // it started).
  DebugStop StepOut(Machine& m, int32_t limit);
  // Runs until PC is address (run to the cursor).
  DebugStop RunTo(Machine& m, int32_t address, int32_t limit);
  // Runs the rest of the present frame, then its FinishFrame; the next call runs a
  // whole frame. Stops at breakpoints and watchpoints, the frame left unfinished.
  DebugStop RunFrame(Machine& m);

  // Instructions left in the present frame (0: the next RunFrame starts a new one).
  // Every instruction the debugger runs counts against its frame, and the frame is
  // finished (FinishFrame) after its last one, so frames end where the plain run ends
  // them. Before going back to the plain RunFrame, run the rest with RunFrame here.
  int32_t FrameLeft() const { return frameLeft_; }

 private:
  class Observer;
  enum class Goal : uint8_t { None, StepOver, StepOut, Address };
  DebugStop Run(Machine& m, int32_t limit, Goal goal, int32_t address, bool frame);
  // One instruction, with its watchpoint hit if any; false in stop.reason if none.
  bool StepChecked(Machine& m, DebugStop& stop);
  int BreakpointAt(int32_t pc) const;

  int32_t frameLeft_ = 0;
};

}  // namespace brimtock
