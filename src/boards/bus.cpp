/*
 * Instantiates the processor for NullBus and routes single steps and interrupt entry to the
 * current board's processor.
 */
#include "boards/bus.h"

#include "cpu/step.h"

namespace brimtock {

template struct Processor<NullBus>;

void ExecuteOne(Machine& m) {
  WithBus(m, [&]<typename B>(B) { Processor<B>::ExecuteOne(m); });
}

void EnterIrq(Machine& m) {
  WithBus(m, [&]<typename B>(B) { Processor<B>::EnterIrq(m); });
}

}  // namespace brimtock
