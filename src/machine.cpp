/*
 * Seeds the generator from the clock, so runs normally draw differently.
 */
#include "machine.h"

#include <chrono>

namespace brimtock {

void Random::ReseedFromClock() {
  state_ = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

}  // namespace brimtock
