// The event loop's watch over a paced frame's sleep: it says a pass is due exactly when
// the loop has something to do, and the sleep lasts to its end whatever comes in.

#include "frontends/qt/event_loop_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <thread>
#include <vector>

namespace brimtock {
namespace {

using Clock = EventLoopWatch::Clock;
using std::chrono::milliseconds;

// Counts the events of its own kind posted to it.
class Receiver : public QObject {
 public:
  static constexpr QEvent::Type kKind = QEvent::User;
  int received = 0;
  bool event(QEvent* e) override {
    if (e->type() != kKind) return QObject::event(e);
    ++received;
    return true;
  }
};

// What the case's world holds: a shown window, an object events are posted to, a pipe
// the loop watches, timers.
struct World {
  QWidget window;
  Receiver receiver;
  int pipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  int pipeReads = 0;
  QTimer timer;
  int timeouts = 0;
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);  // another client of the server
  World() {
    EXPECT_EQ(xcb_connection_has_error(other), 0);
    window.resize(40, 30);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);  // whatever the server still had to say of the new window
    EXPECT_EQ(::pipe(pipe), 0);
    notifier = std::make_unique<QSocketNotifier>(pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
      char byte;
      if (::read(pipe[0], &byte, 1) == 1) ++pipeReads;
    });
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [this] { ++timeouts; });
  }
  ~World() {
    notifier.reset();
    ::close(pipe[0]), ::close(pipe[1]);
    xcb_disconnect(other);
  }
  // Moves the window from the other client: the toolkit hears of it from the server.
  void MoveWindow() {
    const uint32_t place[] = {17, 23};
    xcb_configure_window(other, static_cast<xcb_window_t>(window.windowHandle()->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_flush(other);
  }
};

// A sleep to `after` ms past the pass, and whether it must say a pass is due.
struct Sleep {
  int after;
  bool due;
};

struct Case {
  const char* what;
  std::function<void(World&)> inPass;       // in the pass before the sleeps
  std::function<void(World&)> afterPass;    // after it, as a frame runs
  std::function<void(World&)> fromAThread;  // 5 ms into the first sleep, from another thread
  std::vector<Sleep> sleeps;
  std::function<bool(const World&)> handled;  // what the pass after the last sleep did
};

const Case kCases[] = {
    {"nothing comes in", nullptr, nullptr, nullptr, {{30, false}, {60, false}}, nullptr},
    {"an event posted from another thread",
     nullptr,
     nullptr,
     [](World& w) { QCoreApplication::postEvent(&w.receiver, new QEvent(Receiver::kKind)); },
     {{90, true}},
     [](const World& w) { return w.receiver.received == 1; }},
    {"a descriptor the loop watches becomes readable",
     nullptr,
     nullptr,
     [](World& w) { ASSERT_EQ(::write(w.pipe[1], "x", 1), 1); },
     {{90, true}},
     [](const World& w) { return w.pipeReads == 1; }},
    {"the window system tells of a move",
     nullptr,
     nullptr,
     [](World& w) { w.MoveWindow(); },
     {{90, true}},
     [](const World& w) { return w.window.windowHandle()->position().x() == 17; }},
    {"a zero-time single shot a frame started (a command, an error box)",
     nullptr,
     [](World& w) { QTimer::singleShot(0, &w.receiver, [&w] { ++w.timeouts; }); },
     nullptr,
     {{30, true}},
     [](const World& w) { return w.timeouts == 1; }},
    {"a timer the pass started falls due",
     [](World& w) { w.timer.start(40); },
     nullptr,
     nullptr,
     {{20, false}, {60, true}},
     [](const World& w) { return w.timeouts == 1; }},
    {"a timer a frame started waits for the quiet's end",
     nullptr,
     [](World& w) { w.timer.start(5); },
     nullptr,
     {{50, false},
      {static_cast<int>(
           std::chrono::duration_cast<milliseconds>(EventLoopWatch::kQuietAtMost).count()) +
           5,
       true}},
     [](const World& w) { return w.timeouts == 1; }},
};

// The suite runs under glib's loop, and again under the toolkit's own (QT_NO_GLIB).
bool GlibsLoop() { return !qEnvironmentVariableIsSet("QT_NO_GLIB"); }

TEST(EventLoopWatchTest, WatchesGlibsLoopAndNoOther) {
  EXPECT_EQ(EventLoopWatch().Watching(), GlibsLoop());
}

TEST(EventLoopWatchTest, APassIsDueJustWhenTheLoopHasSomethingToDo) {
  if (!GlibsLoop()) GTEST_SKIP() << "the toolkit's own loop";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    World world;
    EventLoopWatch watch;
    // Before it has seen a pass it knows nothing of the loop: every sleep says one is due.
    EXPECT_TRUE(watch.SleepUntil(Clock::now() + milliseconds(1)));
    QCoreApplication::processEvents();
    if (c.inPass) c.inPass(world);
    watch.Passed();
    const Clock::time_point pass = Clock::now();
    if (c.afterPass) c.afterPass(world);
    std::thread helper;
    if (c.fromAThread) {
      helper = std::thread([&] {
        std::this_thread::sleep_for(milliseconds(5));
        c.fromAThread(world);
      });
    }
    for (const Sleep& s : c.sleeps) {
      const Clock::time_point due = pass + milliseconds(s.after);
      EXPECT_EQ(watch.SleepUntil(due), s.due) << "at " << s.after << " ms";
      EXPECT_TRUE(Clock::now() >= due) << "woke before the sleep's end";
    }
    if (helper.joinable()) helper.join();
    QCoreApplication::processEvents();
    if (c.handled) {
      EXPECT_TRUE(c.handled(world));
    }
  }
}

TEST(EventLoopWatchTest, WithAnotherLoopEverySleepSaysAPassIsDue) {
  if (GlibsLoop()) GTEST_SKIP() << "glib's loop";
  EventLoopWatch watch;
  QCoreApplication::processEvents();
  watch.Passed();
  for (int ms : {1, 20}) {
    const Clock::time_point due = Clock::now() + milliseconds(ms);
    EXPECT_TRUE(watch.SleepUntil(due));
    EXPECT_TRUE(Clock::now() >= due) << "woke before the sleep's end";
  }
}

}  // namespace
}  // namespace brimtock
