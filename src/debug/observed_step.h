#pragma once
// One instruction on the current board with its bus seen: what a debugger's run loop
// steps with, so that the plain run of a frame (services/frame.h) carries no check of its
// own. The step is the processor's own, compiled a second time over a bus that hands
// each data access to the board and then tells an observer; nothing else differs, so
// the machine ends exactly as the routed ExecuteOne (boards/bus.h) leaves it.

#include <cstdint>

#include "machine.h"

namespace brimtock {

// Told of every data access through the bus, after the board has handled it: the
// operand accesses of the instructions, the stack pushes that go through the bus and
// the interrupt entry's pushes and vector fetch. Fetches of the instruction stream,
// page-zero pointers and the cells the processor changes in Memory directly are not
// bus accesses.
class BusObserver {
 public:
  virtual ~BusObserver() = default;
  virtual void Read(Machine& m, int32_t address, uint8_t value) = 0;
  virtual void Write(Machine& m, int32_t address, uint8_t value) = 0;
};

struct StepOutcome {
  bool ran = false;        // the processor was running (EmuRunning 1), so the step was made
  bool interrupt = false;  // the step ended in the interrupt entry
};

StepOutcome ObservedStep(Machine& m, BusObserver* observer = nullptr);

}  // namespace brimtock
