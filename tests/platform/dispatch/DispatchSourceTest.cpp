/*
 * Tests timer dispatch sources on a stopped monotonic clock, so each firing happens inside an
 * advance at a computed time and can be written down as a millisecond offset from the fixture's
 * start. The fixture creates a serial queue and an inactive timer whose handler records "tick";
 * recorded() first syncs the queue so every handler queued earlier has finished before the events
 * are read. Tests cover start time and interval, activation, one-shot and reset timers, folding of
 * missed firings into the source's data, cancellation and its handler, and a source released by
 * its last owner. TearDown cancels the source, drains the queue and resumes the clock.
 */
#include "platform/dispatch/DispatchSource.h"
#include "platform/dispatch/DispatchSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One second in nanoseconds as a signed 64-bit value, used for start offsets and intervals.
constexpr std::int64_t kSecond = static_cast<std::int64_t>(NSEC_PER_SEC);

// Timer sources on a stopped clock: every firing happens inside an advance, at its exact time.
class TimerSourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    MonotonicClock::stop();
    start = MonotonicClock::now();
    queue = dispatch_queue_create("com.corvane.test.timer");
    // The source starts inactive: nothing fires until dispatch_resume or dispatch_activate.
    source = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
    dispatch_source_set_event_handler(source, [this] { record("tick"); });
  }
  void TearDown() override {
    // Cancelling first and then syncing means the last handler has run before the clock resumes
    // and the fixture's members go away.
    dispatch_source_cancel(source);
    dispatch_sync(queue, [] {});
    MonotonicClock::resume();
  }
  void record(const std::string& what) {
    std::lock_guard guard(lock);
    // Offset from start in whole milliseconds, e.g. a handler at start + 1500 ms records
    // "tick@1500ms".
    events.push_back(what + "@" + std::to_string((MonotonicClock::now() - start) / 1ms) + "ms");
  }
  std::vector<std::string> recorded() {
    dispatch_sync(queue, [] {}); // the handlers before it have finished
    std::lock_guard guard(lock);
    return events;
  }

  MonotonicClock::time_point start;
  dispatch_queue_t queue;
  dispatch_source_t source;
  std::mutex lock;
  std::vector<std::string> events;
};

TEST_F(TimerSourceTest, ARepeatingTimerFiresAtItsStartAndEveryIntervalAfter) {
  // Start 1 s from now, 500 ms interval, 1 ms leeway: within 2200 ms the firings fall at 1000,
  // 1500 and 2000 ms, and the one at 2500 ms is not reached.
  dispatch_source_set_timer(source, dispatch_time(DISPATCH_TIME_NOW, kSecond), kSecond / 2, NSEC_PER_MSEC);
  dispatch_resume(source);
  MonotonicClock::advance(2200ms);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"tick@1000ms", "tick@1500ms", "tick@2000ms"}));
}

TEST_F(TimerSourceTest, NothingFiresWithoutATimeOrBeforeActivation) {
  dispatch_resume(source); // active, but no time set
  MonotonicClock::advance(10s);
  auto inactive = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
  dispatch_source_set_event_handler(inactive, [this] { record("inactive"); });
  // Start at DISPATCH_TIME_NOW, that is at 10 s, every second; the source stays inactive through
  // the next 10 s.
  dispatch_source_set_timer(inactive, DISPATCH_TIME_NOW, kSecond, 0);
  MonotonicClock::advance(10s);
  EXPECT_TRUE(recorded().empty());
  // Started now: the time set before activation holds, and the ten firings it missed are one.
  dispatch_activate(inactive);
  // advance(0s) runs what is already due: the firings missed between 10 s and 20 s fold into one
  // at 20000 ms; the 1 s advance then gives the one at 21000 ms.
  MonotonicClock::advance(0s);
  MonotonicClock::advance(1s);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"inactive@20000ms", "inactive@21000ms"}));
  dispatch_source_cancel(inactive);
}

TEST_F(TimerSourceTest, AOneShotTimerFiresOnceAndResettingItReplacesTheOldTime) {
  dispatch_resume(source);
  // DISPATCH_TIME_FOREVER as the interval makes a one-shot timer; the second call replaces the 5 s
  // start with 1 s, so the only tick is at 1000 ms.
  dispatch_source_set_timer(source, dispatch_time(DISPATCH_TIME_NOW, 5 * kSecond), DISPATCH_TIME_FOREVER, 0);
  dispatch_source_set_timer(source, dispatch_time(DISPATCH_TIME_NOW, kSecond), DISPATCH_TIME_FOREVER, 0);
  MonotonicClock::advance(10s);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"tick@1000ms"}));
  dispatch_source_set_timer(source, DISPATCH_TIME_FOREVER, DISPATCH_TIME_FOREVER, 0); // never
  MonotonicClock::advance(10s);
  EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(TimerSourceTest, FiringsAlreadyPassedAreFoldedIntoOne) {
  std::vector<unsigned long> data;
  dispatch_source_set_event_handler(source, [&] {
    data.push_back(dispatch_source_get_data(source));
    record("tick");
  });
  // Started 3.5 s ago, every second: four firings are due at once.
  dispatch_source_set_timer(source, dispatch_time(DISPATCH_TIME_NOW, -3500 * static_cast<std::int64_t>(NSEC_PER_MSEC)),
                            kSecond, 0);
  dispatch_resume(source);
  MonotonicClock::advance(0s); // lets what is due now run
  MonotonicClock::advance(600ms);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"tick@0ms", "tick@500ms"}));
  // The first firing's data is the count folded into it: due at -3.5, -2.5, -1.5 and -0.5 s gives
  // 4; the next one, at +0.5 s, counts 1.
  EXPECT_EQ(data, (std::vector<unsigned long>{4, 1}));
}

TEST_F(TimerSourceTest, CancelStopsFiringRunsTheCancelHandlerOnceOnTheQueueAndReleasesTheHandlers) {
  auto captured = std::make_shared<int>(7);
  std::weak_ptr<int> watch = captured;
  // Both handlers hold a copy of captured; after the reset those copies are its only owners, so
  // watch expires only once the source has dropped both handlers.
  dispatch_source_set_event_handler(source, [this, captured] { record("tick"); });
  dispatch_source_set_cancel_handler(source, [this, captured] { record("cancel"); });
  captured.reset();
  dispatch_source_set_timer(source, dispatch_time(DISPATCH_TIME_NOW, kSecond), kSecond, 0);
  dispatch_resume(source);
  MonotonicClock::advance(2s);
  dispatch_source_cancel(source);
  dispatch_source_cancel(source); // idempotent
  // testcancel returns nonzero once the source is cancelled.
  EXPECT_EQ(dispatch_source_testcancel(source), 1);
  const std::vector<std::string> expected{"tick@1000ms", "tick@2000ms", "cancel@2000ms"};
  // The cancel handler runs on the queue after the ticks, at the clock time of the cancel, 2000
  // ms.
  EXPECT_EQ(recorded(), expected);
  // Settings after the cancel are ignored.
  dispatch_source_set_event_handler(source, [this] { record("late handler"); });
  dispatch_source_set_cancel_handler(source, [this] { record("late cancel"); });
  dispatch_source_set_timer(source, DISPATCH_TIME_NOW, kSecond, 0);
  dispatch_resume(source);
  dispatch_source_cancel(source);
  MonotonicClock::advance(5s);
  EXPECT_EQ(recorded(), expected);
  EXPECT_TRUE(watch.expired()); // both handlers let go of what they captured
}

TEST_F(TimerSourceTest, CancelWaitsForTheHandlerInFlight) {
  // A concurrent target queue could run the cancel handler while the event handler is still
  // inside, so only the source itself can hold the cancel handler back.
  auto concurrent = dispatch_queue_create("com.corvane.test.timer-concurrent", DISPATCH_QUEUE_CONCURRENT);
  auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, concurrent);
  auto entered = dispatch_semaphore_create(0), leave = dispatch_semaphore_create(0),
       cancelled = dispatch_semaphore_create(0);
  std::atomic<bool> handlerDone{false}, cancelSawHandlerDone{false};
  dispatch_source_set_event_handler(timer, [&] {
    dispatch_semaphore_signal(entered);
    dispatch_semaphore_wait(leave, DISPATCH_TIME_FOREVER);
    handlerDone = true;
  });
  dispatch_source_set_cancel_handler(timer, [&] {
    cancelSawHandlerDone = handlerDone.load();
    dispatch_semaphore_signal(cancelled);
  });
  dispatch_source_set_timer(timer, DISPATCH_TIME_NOW, DISPATCH_TIME_FOREVER, 0);
  dispatch_resume(timer);
  // The cancel is issued while the handler is blocked on leave and released only afterwards, so
  // cancelSawHandlerDone is true only if the cancel handler waited for it.
  dispatch_semaphore_wait(entered, DISPATCH_TIME_FOREVER);
  dispatch_source_cancel(timer);
  dispatch_semaphore_signal(leave);
  dispatch_semaphore_wait(cancelled, DISPATCH_TIME_FOREVER);
  EXPECT_TRUE(cancelSawHandlerDone.load());
}

TEST_F(TimerSourceTest, ACancelBeforeActivationRunsTheCancelHandlerOnActivation) {
  auto fresh = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
  dispatch_source_set_cancel_handler(fresh, [this] { record("cancelled"); });
  dispatch_source_cancel(fresh);
  // A cancel on an inactive source queues nothing yet.
  EXPECT_TRUE(recorded().empty());
  dispatch_resume(fresh);
  // Resuming activates the source and its cancel handler runs then, at 0 ms since the clock never
  // moved.
  EXPECT_EQ(recorded(), (std::vector<std::string>{"cancelled@0ms"}));
}

TEST_F(TimerSourceTest, ASourceNobodyHoldsStopsFiring) {
  // dispatch_source_t converts to a shared pointer, so the weak_ptr tracks the source's lifetime.
  std::weak_ptr<DispatchSource> watch = source;
  dispatch_source_set_timer(source, DISPATCH_TIME_NOW, kSecond, 0);
  dispatch_resume(source);
  MonotonicClock::advance(0s);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"tick@0ms"}));
  // Dropping the fixture's reference releases the source although its timer is armed and active;
  // after that no more ticks arrive.
  source.reset();
  EXPECT_TRUE(watch.expired());
  MonotonicClock::advance(3s);
  EXPECT_EQ(recorded().size(), 1u);
  source = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue); // for TearDown
}

} // namespace
