/*
 * Checks a process-wide monotonic clock that can be stopped, moved forward by hand and resumed,
 * along with the seconds-to-nanoseconds and dispatch-time arithmetic built on it. The
 * StoppedClockTest fixture drains the main run loop, stops the clock and keeps its reading as
 * start. Each test then schedules work on dispatch queues, run-loop timers or sleeping threads,
 * advances the clock and compares the recorded events, each stamped with its offset from start.
 * Advancing needs a stopped clock, so every advance comes between a stop and a resume. The
 * calendar clock, PlatformClock, is checked to move independently of it.
 */
#include "platform/foundation/time/MonotonicClock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchTime.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/time/Clock.h"
#include "platform/graphics/CAMediaTiming.h"
#include "platform/uikit/views/UIViewAnimation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Saturation ceiling shared by nanosecondsFromSeconds and the dispatch_time offsets.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(SecondsToNanosecondsTest, SaturatesInsteadOfOverflowing) {
  struct Case {
    double seconds;
    std::int64_t nanoseconds;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN and every negative value give 0, and anything at or above 2^63 ns clamps to kMax instead
  // of wrapping; 4e9 s is 4e18 ns, which still fits below kMax (about 9.22e18).
  const Case cases[] = {
      {0, 0},
      {1.5, 1'500'000'000},
      {0.016, 16'000'000},
      {1e-9, 1},
      {4e-10, 0}, // below a nanosecond: truncated
      {nan, 0},
      {-nan, 0},
      {-1, 0},
      {-1e300, 0},
      {-inf, 0},
      {inf, kMax},
      {1e300, kMax},
      {9223372036.854775808, kMax}, // 2^63 ns exactly
      {4e9, 4'000'000'000'000'000'000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nanosecondsFromSeconds(c.seconds), c.nanoseconds) << c.seconds;
  // 2.25 s converts to 2250 ms.
  EXPECT_EQ(durationFromSeconds(2.25), 2250ms);
}

TEST(DispatchTimeTest, ArithmeticSaturatesAndKeepsForeverAndNow) {
  const dispatch_time_t now = dispatch_time(DISPATCH_TIME_NOW, 0);
  EXPECT_NE(now, DISPATCH_TIME_NOW);
  // FOREVER absorbs any delta, even a negative one.
  EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, -1), DISPATCH_TIME_FOREVER);
  // now + kMax would overflow, so it saturates to FOREVER.
  EXPECT_EQ(dispatch_time(now, kMax), DISPATCH_TIME_FOREVER);
  EXPECT_EQ(dispatch_time(1000, -5000), 1u); // before the clock's start: the earliest moment, never "now"
  EXPECT_EQ(dispatch_time(1000, 500), 1500u);
  // 1e-6 s is 1000 ns, so 1000 + 1000 gives 2000.
  EXPECT_EQ(dispatch_time_seconds(1000, 1e-6), 2000u);
  // NaN and negative seconds add nothing to the base time.
  EXPECT_EQ(dispatch_time_seconds(1000, std::nan("")), 1000u);
  EXPECT_EQ(dispatch_time_seconds(1000, -1), 1000u);
  EXPECT_EQ(dispatch_time_seconds(1000, 1e300), DISPATCH_TIME_FOREVER);
  EXPECT_EQ(dispatch_time_seconds(DISPATCH_TIME_FOREVER, 1), DISPATCH_TIME_FOREVER);
}

class StoppedClockTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Drains first so work pending from earlier tests runs before the clock freezes and is not
    // recorded here.
    MainRunLoop::shared().runUntilIdle();
    MonotonicClock::stop();
    start = MonotonicClock::now();
  }
  void TearDown() override {
    // Resumes the clock so that tests outside this fixture, such as the death test, find it
    // running.
    MonotonicClock::resume();
    MainRunLoop::shared().runUntilIdle();
  }
  // Records what ran, and the clock's reading when it did, from any thread.
  void record(std::string what) {
    std::lock_guard guard(lock);
    events.push_back({std::move(what), MonotonicClock::now() - start});
  }
  // The defaulted == lets EXPECT_EQ compare whole event vectors, and PrintTo shows each event as
  // name@Nns on failure.
  struct Event {
    std::string what;
    MonotonicClock::duration at;
    bool operator==(const Event&) const = default;
  };
  friend void PrintTo(const Event& e, std::ostream* out) { *out << e.what << "@" << e.at.count() << "ns"; }
  MonotonicClock::time_point start;
  std::mutex lock;
  std::vector<Event> events;
};

TEST_F(StoppedClockTest, AStoppedClockStandsStillAndResumesWhereItStood) {
  EXPECT_TRUE(MonotonicClock::isStopped());
  EXPECT_EQ(MonotonicClock::now(), start);
  const double media = CACurrentMediaTime();
  MonotonicClock::advance(1500ms);
  EXPECT_EQ(MonotonicClock::now(), start + 1500ms);
  // Media time moves by the same 1.5 s as the monotonic clock.
  EXPECT_DOUBLE_EQ(CACurrentMediaTime() - media, 1.5);
  MonotonicClock::resume();
  EXPECT_FALSE(MonotonicClock::isStopped());
  EXPECT_GE(MonotonicClock::now(), start + 1500ms); // never back
  // Leaves the clock stopped, as SetUp left it, for TearDown to resume.
  MonotonicClock::stop();
}

TEST_F(StoppedClockTest, AdvancingRunsWhatCameDueInDeadlineOrderEachAtItsTime) {
  auto queue = dispatch_queue_create("com.corvane.test.order", DISPATCH_QUEUE_CONCURRENT);
  // Scheduled out of order (3, 1, 2) on a concurrent queue. The expected stamps of 1 s, 2 s and 3
  // s, not 5 s, show that advance steps through each deadline in turn.
  for (int seconds : {3, 1, 2})
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, seconds * static_cast<std::int64_t>(NSEC_PER_SEC)), queue,
                   [this, seconds] { record(std::to_string(seconds)); });
  MonotonicClock::advance(5s);
  EXPECT_EQ(events, (std::vector<Event>{{"1", 1s}, {"2", 2s}, {"3", 3s}}));
  // Once all due work has run, the clock lands exactly on the requested end.
  EXPECT_EQ(MonotonicClock::now(), start + 5s);
}

TEST_F(StoppedClockTest, QueuesRunLoopTimersAndTheMainQueueShareTheOneClock) {
  auto serial = dispatch_queue_create("com.corvane.test.serial");
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 300 * NSEC_PER_MSEC), dispatch_get_main_queue(),
                 [this] { record("main"); });
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 200 * NSEC_PER_MSEC), serial, [this] { record("serial"); });
  // Keeps the timer handle so it can be cancelled at the end.
  auto timer = MainRunLoop::shared().addTimer(start + 100ms, [this] { record("timer"); });
  // Scheduled from a block at its own time: still within the advance, so it runs in it.
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 400 * NSEC_PER_MSEC), serial, [this, serial] {
    record("outer");
    // 400 + 50 = 450 ms is still before the 1 s end, so the nested block runs within the same
    // advance.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 50 * NSEC_PER_MSEC), serial, [this] { record("inner"); });
  });
  MonotonicClock::advance(1s);
  EXPECT_EQ(events, (std::vector<Event>{
                        {"timer", 100ms}, {"serial", 200ms}, {"main", 300ms}, {"outer", 400ms}, {"inner", 450ms}}));
  MainRunLoop::shared().cancelTimer(timer);
}

TEST_F(StoppedClockTest, AnAdvanceOnTheMainThreadServesTimedWorkThatWaitsForTheMainQueue) {
  auto queue = dispatch_queue_create("com.corvane.test.to-main");
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<std::int64_t>(NSEC_PER_SEC)), queue, [this] {
    // The worker blocks until the main queue runs this block. Both events are stamped 1 s because
    // the clock waits there for the block instead of moving on.
    dispatch_sync(dispatch_get_main_queue(), [this] { record("main"); });
    record("worker");
  });
  MonotonicClock::advance(2s);
  EXPECT_EQ(events, (std::vector<Event>{{"main", 1s}, {"worker", 1s}}));
}

TEST_F(StoppedClockTest, DispatchAfterNaNOrNegativeRunsAtOnceAndAHugeDelayNever) {
  auto queue = dispatch_queue_create("com.corvane.test.after");
  // Only the blocks that never run capture this pointer, so after reset the weak pointer expires
  // only if those blocks were dropped.
  auto released = std::make_shared<int>(0);
  std::weak_ptr<int> watch = released;
  for (double seconds : {std::nan(""), -1.0})
    dispatch_after(dispatch_time_seconds(DISPATCH_TIME_NOW, seconds), queue, [this] { record("at once"); });
  // 9.3e9 s is past 2^63 ns (about 9.22e9 s), so, like 1e300 and infinity, it saturates to
  // FOREVER.
  for (double seconds : {1e300, std::numeric_limits<double>::infinity(), 9.3e9})
    dispatch_after(dispatch_time_seconds(DISPATCH_TIME_NOW, seconds), queue, [this, released] { record("never"); });
  released.reset();
  // The clock has not moved: the first two ran on their own, without an advance.
  dispatch_sync(queue, [] {});
  EXPECT_EQ(events, (std::vector<Event>{{"at once", 0ns}, {"at once", 0ns}}));
  // A block that will never run is not kept.
  EXPECT_TRUE(watch.expired());
  // A hundred years of advance still falls short of FOREVER, so no "never" block runs.
  MonotonicClock::advance(std::chrono::hours(24 * 365 * 100));
  dispatch_sync(queue, [] {});
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(StoppedClockTest, TimedWaitsEndWhenTheClockIsAdvancedPastTheirTimeout) {
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    MonotonicClock::sleepUntil(start + 2s);
    woke = true;
  });
  MonotonicClock::advance(1s);
  // One second in, the sleeper's 2 s deadline has not been reached.
  EXPECT_FALSE(woke.load());
  MonotonicClock::advance(1s);
  sleeper.join(); // returns only once the sleeper has seen the clock reach its deadline
  EXPECT_TRUE(woke.load());
}

TEST_F(StoppedClockTest, AnimationsAndMediaTimeReadTheSameClock) {
  AnimationClock& animations = AnimationClock::shared();
  const double before = animations.now();
  const double media = CACurrentMediaTime();
  MonotonicClock::advance(250ms);
  EXPECT_NEAR(animations.now() - before, 0.25, 1e-9);
  // An animation time is a reading of the one clock: advancing to it moves everything else with it.
  const double chosen = animations.now() + 0.75;
  MonotonicClock::advanceTo(animations.timePointAt(chosen));
  EXPECT_NEAR(CACurrentMediaTime() - media, 1.0, 1e-9);
  // To the nearest nanosecond, both ways: the animation time is held in a double.
  EXPECT_EQ(animations.timePointAt(animations.now()), MonotonicClock::now());
  EXPECT_NEAR(animations.now(), chosen, 0.5e-9);
  // Double rounding allows the result to miss start + 1 s by at most one nanosecond.
  EXPECT_LE(std::abs((MonotonicClock::now() - (start + 1s)).count()), 1);
}

TEST(MonotonicClockDeathTest, AdvancingARunningClockStopsTheProcess) {
  EXPECT_DEATH(MonotonicClock::advance(1s), "needs a stopped clock");
}

TEST(MonotonicClockTest, CalendarTimeAndIntervalsAreIndependent) {
  const auto before = MonotonicClock::now();
  // An hour added to the fixed calendar clock must not carry over to the monotonic reading.
  PlatformClock::setFixedNow(0);
  PlatformClock::advance(3600);
  EXPECT_LT(MonotonicClock::now() - before, 1h);
  PlatformClock::reset();
  MonotonicClock::stop();
  const double calendar = PlatformClock::now();
  // Likewise, 48 hours of monotonic advance must move the calendar clock by less than an hour.
  MonotonicClock::advance(std::chrono::hours(48));
  EXPECT_LT(PlatformClock::now() - calendar, 3600);
  // This test has no fixture TearDown, so it resumes the clock itself.
  MonotonicClock::resume();
}

} // namespace
