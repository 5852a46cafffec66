/*
 * Tests the task library end to end: `Task<T>::run` and `runTask` start `Async` bodies on other
 * threads or on a given queue, and awaiters and blocking `get` calls receive the same value or
 * error. Cancellation sets a flag that `checkCancellation`, cancellation handlers and sleeps
 * observe. `Gate` orders the test thread against task code by events alone, so no case depends on
 * timing. Sleep tests stop `MonotonicClock` in `SetUp` and move it only through `advance`. Each
 * one waits for `waitForSleepers` before advancing, so an advance cannot land before the sleep has
 * begun.
 */
#include "platform/concurrency/Task.h"
#include "platform/concurrency/TaskSleep.h"
#include "platform/dispatch/DispatchSemaphore.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A gate that a task's code waits at until the test opens it (a real wait for an event, never for time).
class Gate {
public:
  // Sets the flag under the lock and wakes every waiter; the flag is never reset, so a gate opens
  // once and every later wait returns at once.
  void open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // The predicate makes a wait that starts after `open` return immediately, and it also absorbs
  // spurious wakeups.
  void wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return open_; });
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

Ref<Error> testError(std::int64_t code) {
  return Error::errorWithDomain("com.corvane.test", code);
}

// Completes without ever suspending, which is what the stack-depth test needs.
Async<int> twice(int value) {
  co_return 2 * value;
}

// The unreachable `co_return` is what makes this a coroutine, so the throw happens in the body
// when it is run rather than at the call.
Async<void> failWith(Ref<Error> error) {
  throw ErrorException(std::move(error));
  co_return;
}

// The inner braces drop the only handle before the semaphore wait, so the task must finish on its
// own.
TEST(TaskTest, StartsWithoutBeingAwaitedOnAPoolThreadAndKeepsRunningWhenItsHandleIsDropped) {
  auto ran = dispatch_semaphore_create(0);
  std::thread::id ranOn;
  const auto caller = std::this_thread::get_id();
  {
    Task<void>::run([&]() -> Async<void> {
      ranOn = std::this_thread::get_id();
      dispatch_semaphore_signal(ran);
      co_return;
    });
  } // the only handle is gone: the task is detached
  ASSERT_EQ(dispatch_semaphore_wait(ran, DISPATCH_TIME_FOREVER), 0);
  EXPECT_NE(ranOn, caller);
}

TEST(TaskTest, GivesItsValueToEveryAwaiterAndToBlockingWaits) {
  auto task = Task<std::string>::run([]() -> Async<std::string> { co_return std::string("look"); });
  // One awaiter awaits the same task twice; both awaits and the later `get` calls must all receive
  // the same value.
  auto awaiter = [task]() -> Async<std::string> { co_return co_await task + "-" + co_await task; };
  EXPECT_EQ(runTask(awaiter).get(), "look-look");
  EXPECT_EQ(task.get(), "look");
  EXPECT_EQ(task.get(), "look");
  EXPECT_TRUE(task.isDone());
}

TEST(TaskTest, RethrowsItsErrorUnchangedToAwaitersAndBlockingWaits) {
  const auto error = testError(3);
  auto task = Task<int>::run([error]() -> Async<int> {
    co_await failWith(error);
    co_return 1;
  });
  try {
    task.get();
    FAIL() << "no error";
  } catch (const ErrorException& thrown) {
    // Compares the `Ref` itself, not the code: the error must be passed along, not rebuilt.
    EXPECT_EQ(thrown.error(), error); // the very object
  }
  auto awaiter = runTask([task]() -> Async<std::int64_t> {
    try {
      co_await task;
    } catch (const ErrorException& thrown) {
      co_return thrown.error()->code();
    }
    co_return -1;
  });
  EXPECT_EQ(awaiter.get(), 3);
}

TEST(TaskTest, AwaitersResumeOnlyAfterTheTaskHasReleasedItsLocals) {
  struct Local {
    std::atomic<bool>* released;
    ~Local() { released->store(true); }
  };
  // Repeated because the bad ordering (awaiter resumed while the frame still holds `local`) would
  // show only in some rounds.
  for (int round = 0; round < 50; ++round) {
    std::atomic<bool> released{false};
    Gate gate;
    auto task = Task<int>::run([&]() -> Async<int> {
      Local local{&released};
      gate.wait();
      co_return 7;
    });
    auto awaiter = runTask([task, &released]() -> Async<bool> {
      co_await task;
      co_return released.load();
    });
    gate.open();
    EXPECT_TRUE(awaiter.get());
    EXPECT_EQ(task.get(), 7);
    EXPECT_TRUE(released.load());
  }
}

TEST(TaskTest, AnAsyncFunctionIsLazyAndRunsInsideTheTaskThatAwaitsIt) {
  std::atomic<int> started{0};
  auto body = [&]() -> Async<int> {
    ++started;
    co_return 5;
  };
  auto task = runTask([&]() -> Async<bool> {
    // Calling `body` only builds the `Async`; `started` still being 0 just after it shows the body
    // has not run.
    Async<int> made = body();
    const bool lazy = started.load() == 0;
    const TaskHandle outer = currentTask();
    // The inner function runs inside the caller's task, so `currentTask` there equals `outer`.
    auto inner = [&]() -> Async<bool> { co_return currentTask() == outer&& co_await twice(1) == 2; };
    const bool sameTask = co_await inner();
    co_return lazy&& sameTask&& co_await std::move(made) == 5;
  });
  EXPECT_TRUE(task.get());
  EXPECT_EQ(started.load(), 1);
  // Outside any task `currentTask` converts to false.
  EXPECT_FALSE(currentTask()); // outside tasks
}

// 200000 awaits that each complete at once: if every resumption nested a call, the stack would
// overflow.
TEST(TaskTest, ManyAsyncCallsThatCompleteAtOnceDoNotGrowTheStack) {
  auto task = runTask([]() -> Async<long> {
    long sum = 0;
    for (int i = 0; i < 200000; ++i)
      sum += co_await twice(i % 3);
    co_return sum;
  });
  // Each cycle of i % 3 adds 0+1+2; 66666 cycles plus i=199998,199999 give 199999, doubled to
  // 399998.
  long expected = 0;
  for (int i = 0; i < 200000; ++i)
    expected += 2 * (i % 3);
  EXPECT_EQ(task.get(), expected);
}

TEST(TaskTest, RunsOnTheQueueItIsGiven) {
  auto queue = dispatch_queue_create("com.corvane.test.task-queue");
  Gate holdQueue;
  std::atomic<bool> queueReleased{false};
  // Holds the queue until `holdQueue` opens, so the task queued behind it cannot start before
  // `queueReleased` is set.
  dispatch_async(queue, [&] {
    holdQueue.wait();
    queueReleased = true;
  });
  auto task = Task<bool>::run(queue, [&]() -> Async<bool> { co_return queueReleased.load(); });
  holdQueue.open();
  // A serial queue: the task could only start once the block before it had finished.
  EXPECT_TRUE(task.get());
}

TEST(TaskTest, BlockingWaitRunsAnAsyncFunctionToItsEnd) {
  // Works on a plain thread and rethrows the function's error.
  EXPECT_EQ(blockingWait(twice(21)), 42);
  EXPECT_THROW(blockingWait(failWith(testError(1))), ErrorException);
}

// --- Cancellation ---

TEST(TaskCancellationTest, CheckCancellationThrowsCancellationErrorOnlyOnceTheTaskIsCancelled) {
  Gate checked, cancelled;
  auto task = runTask([&]() -> Async<std::string> {
    std::string seen = isTaskCancelled() ? "cancelled" : "running";
    checkCancellation(); // does not throw yet
    checked.open();
    cancelled.wait();
    seen += isTaskCancelled() ? ",cancelled" : ",running";
    try {
      checkCancellation();
    } catch (const CancellationError& error) {
      seen += "," + error.error()->domain() + ":" + std::to_string(error.error()->code());
    }
    co_return seen;
  });
  // The cancel falls between the two gates, so the first check sees "running" and the second sees
  // "cancelled".
  checked.wait();
  task.cancel();
  EXPECT_TRUE(task.isCancelled());
  cancelled.open();
  // The thrown error carries domain "Swift.CancellationError" and code 1.
  EXPECT_EQ(task.get(), "running,cancelled,Swift.CancellationError:1");
  // Outside tasks nothing is ever cancelled.
  EXPECT_FALSE(isTaskCancelled());
  EXPECT_NO_THROW(checkCancellation());
}

TEST(TaskCancellationTest, CurrentTaskCanCancelItself) {
  auto task = runTask([]() -> Async<bool> {
    currentTask().cancel();
    co_return isTaskCancelled();
  });
  EXPECT_TRUE(task.get());
  EXPECT_TRUE(task.isCancelled());
}

// `handled` is read right after `cancel` with no wait, so the handler runs inside the `cancel`
// call.
TEST(TaskCancellationTest, AHandlerRunsOnceWhenTheTaskIsCancelledDuringTheOperation) {
  std::atomic<int> handled{0};
  Gate inside, release;
  auto task = runTask([&]() -> Async<int> {
    auto operation = [&]() -> Async<int> {
      inside.open();
      release.wait();
      co_return 9;
    };
    co_return co_await withTaskCancellationHandler(operation(), [&] { ++handled; });
  });
  inside.wait();
  task.cancel();
  // A repeated cancel must not run the handler again; the count stays 1.
  task.cancel(); // a second cancel changes nothing
  EXPECT_EQ(handled.load(), 1);
  release.open();
  EXPECT_EQ(task.get(), 9);
}

// The task is cancelled before it reaches the operation, so the handler runs first and the
// operation still runs afterwards.
TEST(TaskCancellationTest, AHandlerRunsAtOnceBeforeTheOperationOnATaskAlreadyCancelled) {
  Gate cancelled;
  auto task = runTask([&]() -> Async<std::string> {
    cancelled.wait();
    std::string events;
    auto operation = [&]() -> Async<void> {
      events += "operation;";
      co_return;
    };
    co_await withTaskCancellationHandler(operation(), [&] { events += "handler;"; });
    co_return events;
  });
  task.cancel();
  cancelled.open();
  EXPECT_EQ(task.get(), "handler;operation;");
}

// The handler is dropped once the operation returns, so a later cancel sets the flag but calls
// nothing.
TEST(TaskCancellationTest, AHandlerNeverRunsOnceItsOperationHasEnded) {
  std::atomic<int> handled{0};
  Gate ended, cancelled;
  auto task = runTask([&]() -> Async<bool> {
    auto operation = [&]() -> Async<int> { co_return 1; };
    co_await withTaskCancellationHandler(operation(), [&] { ++handled; });
    ended.open();
    cancelled.wait();
    co_return isTaskCancelled();
  });
  ended.wait();
  task.cancel();
  cancelled.open();
  EXPECT_TRUE(task.get());
  EXPECT_EQ(handled.load(), 0);
}

// --- Sleep ---

class TaskSleepTest : public ::testing::Test {
protected:
  // Stops the clock so that only `advance` moves it; `start` is the fixed origin for `elapsedMs`.
  void SetUp() override {
    MonotonicClock::stop();
    start = MonotonicClock::now();
  }
  void TearDown() override { MonotonicClock::resume(); }
  // Whole milliseconds: dividing two durations truncates.
  std::int64_t elapsedMs() const { return (MonotonicClock::now() - start) / 1ms; }

  MonotonicClock::time_point start;
};

TEST_F(TaskSleepTest, EndsExactlyWhenTheStoppedClockReachesItsMoment) {
  auto task = runTask([&]() -> Async<std::int64_t> {
    co_await sleep(2s);
    co_return elapsedMs();
  });
  ASSERT_TRUE(TaskSleep::waitForSleepers(1));
  // 1999 ms leaves the task 1 ms short; the next 1 ms reaches the 2000 ms moment exactly.
  MonotonicClock::advance(1999ms);
  EXPECT_FALSE(task.isDone());
  EXPECT_EQ(TaskSleep::sleepingCount(), 1u);
  MonotonicClock::advance(1ms);
  // The advance waited for the resumed task: it is done now.
  EXPECT_TRUE(task.isDone());
  EXPECT_EQ(task.get(), 2000);
  EXPECT_EQ(TaskSleep::sleepingCount(), 0u);
}

TEST_F(TaskSleepTest, HundredsOfTasksBlockedOnOneSleeperAllEndWhenItWakes) {
  auto sleeper = runTask([]() -> Async<int> {
    co_await sleep(1s);
    co_return 7;
  });
  ASSERT_TRUE(TaskSleep::waitForSleepers(1));
  // More tasks blocking on pool threads than the pool stands in for at most: every one must still start, and the
  // sleeper must still find a thread to wake on.
  constexpr int kBlocked = 400;
  std::atomic<int> started{0};
  std::vector<Task<int>> blocked;
  for (int i = 0; i < kBlocked; ++i)
    blocked.push_back(runTask([&]() -> Async<int> {
      started.fetch_add(1);
      co_return sleeper.get();
    }));
  // Each start is an event; the deadline only turns a deadlock into a failure.
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  // Busy-yields on the start count; the 60 s steady-clock limit only turns a hang into a failure.
  while (started.load() < kBlocked && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  ASSERT_EQ(started.load(), kBlocked);
  // Waking the sleeper lets every blocked `get` return 7.
  MonotonicClock::advance(1s);
  for (auto& task : blocked)
    EXPECT_EQ(task.get(), 7);
}

TEST(TaskDeathTest, ATaskWaitingForItsOwnResultStopsWithAMessage) {
  // The child uses the worker pool: it must not inherit a parent's pool without its threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected stop is a signal other than SIGABRT, so a plain `abort` would fail the check.
  const auto bySignalNotAbort = [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) != SIGABRT; };
  EXPECT_EXIT(
      {
        Gate assigned;
        auto self = std::make_shared<Task<int>>();
        *self = runTask([&]() -> Async<int> {
          assigned.wait();
          co_return co_await *self;
        });
        assigned.open();
        self->get();
      },
      bySignalNotAbort, "A task awaits its own result");
  // Same setup, but the task blocks in `get` on itself instead of awaiting itself.
  EXPECT_EXIT(
      {
        Gate assigned;
        auto self = std::make_shared<Task<int>>();
        *self = runTask([&]() -> Async<int> {
          assigned.wait();
          co_return self->get();
        });
        assigned.open();
        self->get();
      },
      bySignalNotAbort, "Task::get called from the task's own code");
}

TEST_F(TaskSleepTest, SuccessiveSleepsAddUpAndAZeroSleepStillResumes) {
  // Expected times: 500 after the first sleep, 1500 after the 1 s sleep, and unchanged after the
  // zero and negative sleeps, which resume without any advance.
  auto task = runTask([&]() -> Async<std::vector<std::int64_t>> {
    std::vector<std::int64_t> at;
    co_await sleepNanoseconds(500'000'000);
    at.push_back(elapsedMs());
    co_await sleep(1s);
    at.push_back(elapsedMs());
    co_await sleep(0s);
    at.push_back(elapsedMs());
    co_await sleep(-5s); // a negative interval is "now"
    at.push_back(elapsedMs());
    co_return at;
  });
  ASSERT_TRUE(TaskSleep::waitForSleepers(1));
  // Each advance returns once the resumed task has reached its next suspension, here the next sleep.
  MonotonicClock::advance(500ms);
  EXPECT_EQ(TaskSleep::sleepingCount(), 1u);
  MonotonicClock::advance(1s);
  EXPECT_EQ(task.get(), (std::vector<std::int64_t>{500, 1500, 1500, 1500}));
}

TEST_F(TaskSleepTest, ACancelEndsTheSleepAtOnceWithCancellationError) {
  auto task = runTask([&]() -> Async<std::string> {
    try {
      // An hour-long sleep that no advance reaches: only the cancel can end it.
      co_await sleep(3600s);
    } catch (const CancellationError&) {
      co_return "cancelled at " + std::to_string(elapsedMs());
    }
    co_return "slept";
  });
  ASSERT_TRUE(TaskSleep::waitForSleepers(1));
  task.cancel();
  // The sleep ended at 0 ms and the sleeper count is back to zero, so the cancel removed the
  // registration.
  EXPECT_EQ(task.get(), "cancelled at 0"); // no advance was needed
  EXPECT_EQ(TaskSleep::sleepingCount(), 0u);
}

TEST_F(TaskSleepTest, ACancelledTaskCannotStartASleep) {
  Gate cancelled;
  auto task = runTask([&]() -> Async<std::string> {
    // Cancelled before it reaches the sleep: the sleep throws at once and is never counted.
    cancelled.wait(); // outside any timed work: the test's advance never waits for this
    try {
      co_await sleep(1s);
    } catch (const CancellationError&) {
      co_return "refused at " + std::to_string(elapsedMs());
    }
    co_return "slept";
  });
  task.cancel();
  cancelled.open();
  EXPECT_EQ(task.get(), "refused at 0");
  EXPECT_EQ(TaskSleep::sleepingCount(), 0u);
}

TEST_F(TaskSleepTest, ACancelAfterASleepHasEndedReachesOnlyTheNextSleep) {
  auto task = runTask([&]() -> Async<std::string> {
    co_await sleep(1s);
    std::string seen = "slept at " + std::to_string(elapsedMs());
    try {
      co_await sleep(1s);
    } catch (const CancellationError&) {
      seen += ", cancelled at " + std::to_string(elapsedMs());
    }
    co_return seen;
  });
  ASSERT_TRUE(TaskSleep::waitForSleepers(1));
  // The first sleep ends at 1000 ms; the cancel then hits the second sleep, still at 1000 ms.
  MonotonicClock::advance(1s); // returns once the task sleeps again
  task.cancel();
  EXPECT_EQ(task.get(), "slept at 1000, cancelled at 1000");
}

TEST_F(TaskSleepTest, SleepsBeyondTheClocksRangeEndOnlyByACancel) {
  // `~0ull` nanoseconds is about 584 years; even after 100 simulated years the task is not done.
  auto task = runTask([]() -> Async<void> { co_await sleepNanoseconds(~0ull); });
  ASSERT_TRUE(TaskSleep::waitForSleepers(1));
  MonotonicClock::advance(std::chrono::hours(24 * 365 * 100));
  EXPECT_FALSE(task.isDone());
  task.cancel();
  EXPECT_THROW(task.get(), CancellationError);
}

// Cancels racing the clock: every sleeper ends exactly once, either way, and nothing is left sleeping.
TEST_F(TaskSleepTest, CancelsRacingTheClockEndEverySleepExactlyOnce) {
  constexpr int kTasks = 64;
  std::atomic<int> slept{0}, cancelled{0};
  std::vector<Task<void>> tasks;
  for (int i = 0; i < kTasks; ++i)
    tasks.push_back(runTask([&, i]() -> Async<void> {
      try {
        // Sleeps of 1 to 4 ms, so the 2 ms advance wakes some tasks while the canceller reaches
        // others.
        co_await sleep(std::chrono::milliseconds(1 + i % 4));
        ++slept;
      } catch (const CancellationError&) {
        ++cancelled;
      }
    }));
  ASSERT_TRUE(TaskSleep::waitForSleepers(kTasks));
  std::thread canceller([&] {
    for (auto& task : tasks)
      task.cancel();
  });
  MonotonicClock::advance(2ms);
  canceller.join();
  // The extra 10 ms passes every remaining deadline, so no task is left waiting.
  MonotonicClock::advance(10ms);
  for (auto& task : tasks)
    task.get();
  // Each task lands in exactly one of the two counters.
  EXPECT_EQ(slept.load() + cancelled.load(), kTasks);
  EXPECT_EQ(TaskSleep::sleepingCount(), 0u);
}

} // namespace
