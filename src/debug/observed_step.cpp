#include "debug/observed_step.h"

#include "boards/bus.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "cpu/cpu.h"
#include "cpu/step.h"

namespace brimtock {

// What the bus of the step in progress reports to, through Machine::Watch.
struct BusWatch {
  BusObserver* observer = nullptr;
  bool interrupt = false;
};

namespace {

template <Bus Board>
struct ObservedBus {
  static uint8_t Read(Machine& m, int32_t address) {
    const uint8_t value = Board::Read(m, address);
    if (m.Watch->observer) m.Watch->observer->Read(m, address, value);
    return value;
  }
  static void Write(Machine& m, int32_t address, uint8_t value) {
    Board::Write(m, address, value);
    if (m.Watch->observer) m.Watch->observer->Write(m, address, value);
  }
  // The observer is handed the machine as the instruction has left it so far.
  static bool ReadSeesProcessor(int32_t) { return true; }
  static bool WriteSeesProcessor(int32_t) { return true; }
  static void BeforeInstruction(Machine& m, int32_t instrCount) {
    Board::BeforeInstruction(m, instrCount);
  }
  static void InterruptEntered(Machine& m) { m.Watch->interrupt = true; }
};

}  // namespace

StepOutcome ObservedStep(Machine& m, BusObserver* observer) {
  StepOutcome outcome;
  if (m.EmuRunning != 1) return outcome;
  BusWatch watch{observer};
  BusWatch* const outer = m.Watch;
  m.Watch = &watch;
  WithBus(m, [&]<typename B>(B) { Processor<ObservedBus<B>>::ExecuteOne(m); });
  m.Watch = outer;
  outcome.ran = true;
  outcome.interrupt = watch.interrupt;
  return outcome;
}

}  // namespace brimtock
