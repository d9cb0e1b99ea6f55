#include "frontends/qt/event_loop_watch.h"

#include <glib.h>

#include <QAbstractEventDispatcher>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

namespace brimtock {

namespace {

timespec TimespecOf(EventLoopWatch::Clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// The thread's dispatcher runs glib's default context: the toolkit's loop on the
// application's thread when glib's is the toolkit's loop.
bool LoopIsGlibs() {
  const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

}  // namespace

EventLoopWatch::EventLoopWatch() : glib_(LoopIsGlibs()) {}

bool EventLoopWatch::PassDue(Clock::time_point now) const {
  return now >= nextTimer_ || now - lastPass_ >= kQuietAtMost;
}

bool EventLoopWatch::SleepUntil(Clock::time_point due) {
  if (watched_.empty()) {
    std::this_thread::sleep_until(due);
    return true;
  }
  for (;;) {
    const Clock::time_point now = Clock::now();
    const timespec left = TimespecOf(std::max(due - now, Clock::duration::zero()));
    const int ready = ppoll(watched_.data(), watched_.size(), &left, nullptr);
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      // Handled at the frame's moment, as everything that comes in meanwhile is.
      std::this_thread::sleep_until(due);
      return true;
    }
    const Clock::time_point woke = Clock::now();
    if (ready == 0 && woke >= due) return PassDue(woke);
  }
}

void EventLoopWatch::Passed() {
  if (!glib_) return;
  lastPass_ = Clock::now();
  watched_.clear();
  nextTimer_ = Clock::time_point::max();
  GMainContext* const context = g_main_context_default();
  if (!g_main_context_acquire(context)) return;  // another thread's loop runs it
  gint priority = G_MAXINT;
  g_main_context_prepare(context, &priority);
  // Every descriptor, whatever its priority, for the sleep ...
  gint timeout = -1;
  std::vector<GPollFD> fds(8);
  gint count = 0;
  while ((count = g_main_context_query(context, G_MAXINT, &timeout, fds.data(),
                                       static_cast<gint>(fds.size()))) >
         static_cast<gint>(fds.size())) {
    fds.resize(static_cast<std::size_t>(count));
  }
  fds.resize(static_cast<std::size_t>(count));
  for (const GPollFD& fd : fds) {
    watched_.push_back(pollfd{fd.fd, static_cast<short>(fd.events), 0});
  }
  if (timeout >= 0) nextTimer_ = lastPass_ + std::chrono::milliseconds(timeout);
  // ... and the iteration finished as glib's own: the descriptors of the priority that
  // prepare found, polled without waiting, checked and dispatched. A dispatched source may
  // run a loop of its own, which learns the descriptors anew.
  gint unusedTimeout = 0;
  count = g_main_context_query(context, priority, &unusedTimeout, fds.data(),
                               static_cast<gint>(fds.size()));  // a part of them, at most all
  fds.resize(static_cast<std::size_t>(count));
  g_main_context_get_poll_func(context)(fds.data(), static_cast<guint>(fds.size()), 0);
  if (g_main_context_check(context, priority, fds.data(), static_cast<gint>(fds.size()))) {
    g_main_context_dispatch(context);
  }
  g_main_context_release(context);
}

}  // namespace brimtock
