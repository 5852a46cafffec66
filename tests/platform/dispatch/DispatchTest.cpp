/*
 * Tests the main run loop and main queue, dispatch_once and basic serial queue behaviour.
 * Main-queue blocks and run-loop timers run only when the main thread drives MainRunLoop through
 * runUntilIdle, runFor or a clock advance, in submission order, with queued blocks ahead of due
 * timers; the MainQueueTest fixture drains the loop before and after each test and cancels every
 * timer it tracked. Tests that need exact times stop the monotonic clock, advance it from the main
 * thread and resume it before returning. dispatch_once is checked for a single run under racing
 * callers, a retry after a throw and a fatal recursive call.
 */
#include "platform/dispatch/DispatchOnce.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {
class MainQueueTest : public ::testing::Test {
protected:
  // Each test starts and ends with an empty loop so that leftovers cannot leak between tests.
  void SetUp() override { MainRunLoop::shared().runUntilIdle(); }
  void TearDown() override {
    for (auto id : timers_)
      MainRunLoop::shared().cancelTimer(id);
    MainRunLoop::shared().runUntilIdle();
  }
  // Records a timer id for TearDown to cancel and hands it back, so a call can wrap addTimer
  // inline.
  MainRunLoop::TimerId track(MainRunLoop::TimerId id) {
    timers_.push_back(id);
    return id;
  }
  std::vector<MainRunLoop::TimerId> timers_;
};
} // namespace

TEST_F(MainQueueTest, AsyncNeverRunsBeforeReturningAndKeepsSubmissionOrder) {
  std::vector<int> order;
  dispatch_async(dispatch_get_main_queue(), [&] {
    order.push_back(1);
    // Queued from inside a block: runs in the same drain, after the blocks already waiting.
    dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(3); });
  });
  dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(MainRunLoop::shared().hasPendingWork());
  // runUntilIdle returns how many blocks it ran: the two queued here plus the one queued from
  // inside the first.
  EXPECT_EQ(MainRunLoop::shared().runUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(MainRunLoop::shared().hasPendingWork());
}

TEST_F(MainQueueTest, BlocksFromOtherThreadsRunOnTheMainThread) {
  EXPECT_TRUE(isMainThread());
  std::atomic<int> ranOnMain{0}, ranElsewhere{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      EXPECT_FALSE(isMainThread());
      for (int i = 0; i < 50; ++i)
        dispatch_async(dispatch_get_main_queue(), [&] { (isMainThread() ? ranOnMain : ranElsewhere)++; });
    });
  for (auto& t : threads)
    t.join();
  MainRunLoop::shared().runUntilIdle();
  // Four threads times 50 blocks each gives 200.
  EXPECT_EQ(ranOnMain.load(), 200);
  EXPECT_EQ(ranElsewhere.load(), 0);
}

TEST_F(MainQueueTest, RunUntilRunsWorkQueuedByAnotherThreadWhileWaiting) {
  // On the stopped clock the loop can only end by running the block, which moves the clock past its deadline.
  MonotonicClock::stop();
  bool ran = false;
  std::thread producer([&] {
    dispatch_async(dispatch_get_main_queue(), [&] {
      ran = true;
      MonotonicClock::advance(300ms);
    });
  });
  // runFor waits up to 300 ms on the stopped clock; only the producer's block advances the clock,
  // so the loop must run it while waiting in order to return.
  MainRunLoop::shared().runFor(300ms);
  producer.join();
  MonotonicClock::resume();
  EXPECT_TRUE(ran);
}

TEST_F(MainQueueTest, TimersFireOnlyWhenDueAndCancelledTimersNeverFire) {
  auto& loop = MainRunLoop::shared();
  auto now = MainRunLoop::Clock::now();
  std::vector<std::string> fired;
  track(loop.addTimer(now - 1ms, [&] { fired.push_back("past"); }));
  track(loop.addTimer(now + 10s, [&] { fired.push_back("future"); }));
  // Cancelled before the loop runs, so it never fires although it is due.
  auto cancelled = track(loop.addTimer(now - 1ms, [&] { fired.push_back("cancelled"); }));
  loop.cancelTimer(cancelled);
  loop.runUntilIdle();
  EXPECT_EQ(fired, std::vector<std::string>{"past"});
  // The future timer is still pending, so the next fire date lies after now and no later than now
  // + 10 s.
  EXPECT_LE(loop.nextTimerDate(), now + 10s);
  EXPECT_GT(loop.nextTimerDate(), now);
}

TEST_F(MainQueueTest, BlocksQueuedBeforeADueTimerRunFirst) {
  auto& loop = MainRunLoop::shared();
  std::vector<std::string> order;
  track(loop.addTimer(MainRunLoop::Clock::now() - 1ms, [&] { order.push_back("timer"); }));
  dispatch_async(dispatch_get_main_queue(), [&] { order.push_back("block"); });
  loop.runUntilIdle();
  // The timer was added first and is due, yet the block goes ahead of it.
  EXPECT_EQ(order, (std::vector<std::string>{"block", "timer"}));
}

TEST_F(MainQueueTest, RepeatingTimerTicksAtItsIntervalAndStopsWhenItCancelsItself) {
  MonotonicClock::stop();
  auto& loop = MainRunLoop::shared();
  const auto start = MainRunLoop::Clock::now();
  std::vector<MainRunLoop::Clock::duration> ticks;
  MainRunLoop::TimerId id = 0;
  // id is captured by reference and assigned once addRepeatingTimer returns, so the third tick can
  // cancel its own timer.
  id = track(loop.addRepeatingTimer(start + 5ms, 5ms, [&] {
    ticks.push_back(MainRunLoop::Clock::now() - start);
    if (ticks.size() == 3)
      loop.cancelTimer(id);
  }));
  // An advance on the main thread runs each tick at its own fire date.
  MonotonicClock::advance(200ms);
  MonotonicClock::resume();
  EXPECT_EQ(ticks, (std::vector<MainRunLoop::Clock::duration>{5ms, 10ms, 15ms}));
  // After the self-cancel no timer is left, which nextTimerDate reports as time_point::max().
  EXPECT_EQ(loop.nextTimerDate(), MainRunLoop::Clock::time_point::max());
}

TEST_F(MainQueueTest, RunUntilIdleLeavesARepeatingTimerThatOutlastsItsIntervalAfterOneFiring) {
  MonotonicClock::stop();
  auto& loop = MainRunLoop::shared();
  int firings = 0;
  // Each firing moves the stopped clock by 20 ms, more than the 16 ms interval: after the firing
  // at 0 the next is due at 16 ms, already passed at 20 ms.
  track(loop.addRepeatingTimer(MainRunLoop::Clock::now(), 16ms, [&] {
    ++firings;
    MonotonicClock::advance(20ms); // the block takes 20 ms
  }));
  // One firing per runUntilIdle: the tick that came due during the firing is left for the next
  // call.
  EXPECT_EQ(loop.runUntilIdle(), 1u);
  EXPECT_EQ(firings, 1);
  // What came due meanwhile runs on the next turn, once: the missed tick is skipped.
  EXPECT_EQ(loop.runUntilIdle(), 1u);
  EXPECT_EQ(firings, 2);
  MonotonicClock::resume();
}

TEST_F(MainQueueTest, RepeatingTimerWhoseNextTickLiesPastTheClocksRangeFiresNoMore) {
  MonotonicClock::stop();
  auto& loop = MainRunLoop::shared();
  const auto forever = MainRunLoop::Clock::duration::max();
  struct Case {
    const char* what;
    MainRunLoop::Clock::duration interval, lateBy;
  };
  // The first case uses duration::max() as interval; the second is one nanosecond less but started
  // 1 ms ago, so its next tick, now - 1 ms + interval, still lies past the clock's range; each
  // must fire once and then never again.
  for (const Case& c : {Case{"the largest interval", forever, 0ms},
                        Case{"a nanosecond less, due a while ago", forever - std::chrono::nanoseconds(1), 1ms}}) {
    SCOPED_TRACE(c.what);
    int firings = 0;
    const auto id = track(loop.addRepeatingTimer(MainRunLoop::Clock::now() - c.lateBy, c.interval, [&] { ++firings; }));
    // The due firing runs; the second call finds nothing, since no next tick follows.
    EXPECT_EQ(loop.runUntilIdle(), 1u);
    EXPECT_EQ(loop.runUntilIdle(), 0u);
    EXPECT_EQ(firings, 1);
    loop.cancelTimer(id);
  }
  MonotonicClock::resume();
}

TEST(DispatchOnceTest, RunsExactlyOnceWhenFirstCallsRace) {
  static dispatch_once_t once;
  std::atomic<int> runs{0};
  std::atomic<int> sawFinished{0};
  std::vector<std::thread> threads;
  // Eight threads race into the first call; the 10 ms sleep keeps the block running while the
  // others arrive.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      dispatch_once(once, [&] {
        std::this_thread::sleep_for(10ms);
        runs++;
      });
      // Every thread returning from dispatch_once sees runs at 1, so callers that lost the race
      // waited until the block finished.
      if (runs.load() == 1)
        sawFinished++;
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(sawFinished.load(), 8);
}

TEST(DispatchOnceTest, ABlockThatThrowsIsTriedAgain) {
  dispatch_once_t once;
  int attempts = 0;
  // The throw passes out of dispatch_once without using up the token: the next call runs its block
  // and the one after does nothing, so attempts ends at 2.
  EXPECT_THROW(dispatch_once(once,
                             [&] {
                               ++attempts;
                               throw std::runtime_error("first attempt");
                             }),
               std::runtime_error);
  dispatch_once(once, [&] { ++attempts; });
  dispatch_once(once, [&] { ++attempts; });
  EXPECT_EQ(attempts, 2);
}

TEST(DispatchOnceDeathTest, ABlockCallingItsOwnOnceStopsWithAMessage) {
  // A recursive call on the same token is fatal, by a signal other than SIGABRT, with the message
  // below.
  EXPECT_EXIT(
      {
        static dispatch_once_t once;
        dispatch_once(once, [] { dispatch_once(once, [] {}); });
      },
      [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) != SIGABRT; },
      "dispatch_once called from inside its own block");
}

TEST(MainRunLoopDeathTest, RunningFromAnotherThreadStopsTheProcess) {
  // Any run of MainRunLoop from a thread other than the main one is fatal.
  EXPECT_DEATH(
      {
        std::thread t([] { MainRunLoop::shared().runUntilIdle(); });
        t.join();
      },
      "must be called on the main thread");
}

TEST(SerialQueueTest, RunsBlocksOneAtATimeInOrderOffTheMainThread) {
  auto queue = dispatch_queue_create("com.corvane.test.serial");
  EXPECT_EQ(queue->label(), "com.corvane.test.serial");
  std::vector<int> order;
  std::atomic<int> running{0}, overlaps{0}, onMain{0};
  for (int i = 0; i < 100; ++i)
    dispatch_async(queue, [&, i] {
      if (running++ != 0)
        overlaps++;
      if (isMainThread())
        onMain++;
      order.push_back(i);
      running--;
    });
  dispatch_sync(queue, [] {}); // behind every block queued before it
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(order[i], i);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(onMain.load(), 0);
}

TEST(SerialQueueTest, ABlockMayLetGoOfTheLastReferenceToItsOwnQueue) {
  // The queue handle lives in a shared_ptr that the block also captures; once the test drops its
  // copy, the block's reset releases the last reference to the queue while that queue is running
  // the block.
  auto queue = std::make_shared<dispatch_queue_t>(dispatch_queue_create("com.corvane.test.self"));
  std::promise<void> finished;
  auto done = finished.get_future();
  dispatch_async(*queue, [queue, &finished]() mutable {
    queue->reset();
    finished.set_value();
  });
  queue.reset();
  // The future is ready only if the block kept running to its end after letting go of its queue.
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
