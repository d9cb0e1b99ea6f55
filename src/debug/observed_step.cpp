#include "debug/observed_step.h"

#include "boards/bus.h"
#include "boards/dravella.h"
#include "boards/quenmoor.h"
#include "cpu/cpu.h"
#include "cpu/step.h"

namespace brimtock {

namespace {

// What the bus saw during the step in progress.
struct StepLog {
  BusObserver* observer = nullptr;
  int reads = 0;
  int32_t lastReads[2] = {-1, -1};  // the one before the last, the last
};

thread_local StepLog* tLog = nullptr;

template <Bus Board>
struct ObservedBus {
  static uint8_t Read(Machine& m, int32_t address) {
    const uint8_t value = Board::Read(m, address);
    StepLog& log = *tLog;
    ++log.reads;
    log.lastReads[0] = log.lastReads[1];
    log.lastReads[1] = address;
    if (log.observer) log.observer->Read(m, address, value);
    return value;
  }
  static void Write(Machine& m, int32_t address, uint8_t value) {
    Board::Write(m, address, value);
    if (tLog->observer) tLog->observer->Write(m, address, value);
  }
  static void BeforeInstruction(Machine& m) { Board::BeforeInstruction(m); }
};

}  // namespace

// No instruction reads more than one operand through the bus, and the interrupt entry
// ends with two reads, the vector's low and high cells: two reads in a step ending
// with those are the entry.
StepOutcome ObservedStep(Machine& m, BusObserver* observer) {
  StepOutcome outcome;
  if (m.EmuRunning != 1) return outcome;
  StepLog log;
  log.observer = observer;
  StepLog* const outer = tLog;
  tLog = &log;
  WithBus(m, [&]<typename B>(B) { Processor<ObservedBus<B>>::ExecuteOne(m); });
  tLog = outer;
  outcome.ran = true;
  outcome.interrupt = log.reads >= 2 && log.lastReads[0] == (m.AddrMask & 0xFFFE) &&
                      log.lastReads[1] == (m.AddrMask & 0xFFFF);
  return outcome;
}

}  // namespace brimtock
