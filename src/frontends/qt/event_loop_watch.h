#pragma once
// The toolkit's event loop, watched between a paced game's frames. A pass of the loop
// with nothing to do took about an eighth of a paced Quenmoor frame's processor time: the
// code of the toolkit and of glib, cold after the frame's sleep, and a poll of the loop's
// descriptors. The frame sleeps on those descriptors instead, and the loop has a pass only
// when the sleep says it has something to do.
//
// Everything that gives the loop work comes in on a descriptor it watches: the window
// system's events (the toolkit's reader thread wakes the loop for them), events posted
// from anywhere (a posted event wakes it too), files and sockets it watches. Timers are the
// rest: the next one the loop knows of after a pass is kept, and a timer started outside
// a pass (from a frame) is seen at the latest at the next pass, which comes at least
// every kQuietAtMost.
//
// With another loop than glib's (QT_NO_GLIB), every frame has a pass, as before.

#include <poll.h>

#include <chrono>
#include <vector>

namespace brimtock {

class EventLoopWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // The longest the loop goes without a pass while nothing comes in.
  static constexpr Clock::duration kQuietAtMost = std::chrono::milliseconds(100);

  // Watches the loop of the thread's event dispatcher: call on the toolkit's thread,
  // once the application exists.
  EventLoopWatch();

  // False with another loop than glib's: SleepUntil then only sleeps, and always says
  // a pass is due.
  bool Watching() const { return glib_; }

  // Sleeps to `due`, and says whether the loop then has something to do: a descriptor it
  // watches became ready on the way (the sleep still lasts to `due`), a timer of its is
  // due, kQuietAtMost went by since its last pass, or its descriptors are not known.
  bool SleepUntil(Clock::time_point due);

  // After a pass of the loop: learns its descriptors and its next timer as the pass left
  // them, with one more iteration of glib's loop of its own (run while the pass left its
  // code in the caches).
  void Passed();

 private:
  // With the descriptors known and none of them ready: a timer due, or the quiet over.
  bool PassDue(Clock::time_point now) const;

  bool glib_ = false;
  std::vector<pollfd> watched_;  // empty while not known
  Clock::time_point nextTimer_ = Clock::time_point::max();
  Clock::time_point lastPass_{};
};

}  // namespace brimtock
