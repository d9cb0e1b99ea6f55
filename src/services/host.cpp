/*
 * Gives hosts default ways to end the process and to sleep.
 */
#include "services/host.h"

#include <cstdlib>
#include <thread>

namespace brimtock {

void Host::EndProgram() { std::_Exit(0); }

void Host::WaitUntil(Clock::time_point due) { std::this_thread::sleep_until(due); }

}  // namespace brimtock
