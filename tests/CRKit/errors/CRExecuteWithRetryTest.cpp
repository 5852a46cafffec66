/*
 * Tests cr_executeWithRetry on a stopped monotonic clock. The fixture's operation records the
 * elapsed milliseconds of each run and throws an error whose code is that run's index, so the
 * recorded times show the retry sleeps and the error codes show which run's error came out.
 * runToEnd moves the clock forward only after a sleeper appears, which makes every sleep end at a
 * known time. countingShouldRetry logs each error the predicate was asked about. The tests without
 * the fixture call detail::crRetrySleepNanoseconds directly, including inputs that must stop the
 * process.
 */
#include "CRKit/errors/CRExecuteWithRetry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <csignal>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

// The run index becomes the error code, so codeOf and outcome can tell which run failed.
Ref<Error> runError(std::int64_t run) {
  return Error::errorWithDomain("com.corvane.test.async-retry", run);
}

// Gives -1 for anything other than an ErrorException, so a predicate handed some other exception
// shows up as -1 in askedAbout.
std::int64_t codeOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ErrorException& thrown) {
    return thrown.error()->code();
  } catch (...) {
    return -1;
  }
}

// Death-test predicate: the child must have been ended by SIGTRAP or SIGILL, not by a normal exit.
bool trapped(int status) {
  return WIFSIGNALED(status) && (WTERMSIG(status) == SIGTRAP || WTERMSIG(status) == SIGILL);
}

// On a stopped clock; each run of the operation records when it ran and fails with an error naming the run, until
// the run `succeedOn` (if any) gives its number.
class ExecuteWithRetryTest : public ::testing::Test {
protected:
  // The clock is stopped before start is taken, so elapsedMs is exactly the sum of later advances;
  // TearDown resumes it so that later tests see a running clock.
  void SetUp() override {
    MonotonicClock::stop();
    start = MonotonicClock::now();
  }
  void TearDown() override { MonotonicClock::resume(); }
  // Whole milliseconds since SetUp; the division of durations truncates.
  std::int64_t elapsedMs() const { return (MonotonicClock::now() - start) / 1ms; }

  // The run index is taken and its time recorded under the lock, because runs may happen on task
  // threads while the test body reads runTimes. The default succeedOn of -1 never equals an index,
  // so the default operation fails on every run.
  auto operation(int succeedOn = -1) {
    return [this, succeedOn]() -> Async<int> {
      int run;
      {
        std::lock_guard guard(lock);
        run = static_cast<int>(runTimes.size());
        runTimes.push_back(elapsedMs());
      }
      if (run == succeedOn)
        co_return run;
      throw ErrorException(runError(run));
    };
  }
  // Records the code of each error it is shown, then gives the fixed answer.
  auto countingShouldRetry(bool answer) {
    return [this, answer](const std::exception_ptr& error) {
      std::lock_guard guard(lock);
      askedAbout.push_back(codeOf(error));
      return answer;
    };
  }
  // Copies under the lock, so the caller gets a consistent snapshot.
  std::vector<std::int64_t> runs() {
    std::lock_guard guard(lock);
    return runTimes;
  }
  // The code of the error the task ended with (-1 for any other exception), or the value it gave.
  static std::string outcome(const Task<int>& task) {
    try {
      // get() rethrows the task's exception; any type not caught below escapes and fails the test.
      return "value " + std::to_string(task.get());
    } catch (const CancellationError&) {
      return "cancelled";
    } catch (const ErrorException& thrown) {
      return "error " + std::to_string(thrown.error()->code());
    }
  }
  // Steps the clock until the task has ended, waiting for it to reach each sleep first.
  void runToEnd(const Task<int>& task) {
    while (!task.isDone()) {
      // The clock moves only once a sleeper exists; the 20 ms timeout lets the loop recheck isDone
      // when the task ended without sleeping again.
      if (TaskSleep::waitForSleepers(1, 20ms))
        MonotonicClock::advance(1s);
    }
  }

  MonotonicClock::time_point start;
  std::mutex lock;
  std::vector<std::int64_t> runTimes;
  std::vector<std::int64_t> askedAbout;
};

// Two retries with a 1 s start and a multiplier of 3: the sleep before run 1 is 1 s and the sleep
// before run 2 is 1 × 3 = 3 s, so runs happen at 0, 1000 and 4000 ms. That is three runs in all.
TEST_F(ExecuteWithRetryTest, SleepsGrowByTheMultiplierAndTheLastErrorIsThrown) {
  auto task = runTask([&] { return cr_executeWithRetry(2, 1.0, 3.0, countingShouldRetry(true), operation()); });
  runToEnd(task);
  EXPECT_EQ(outcome(task), "error 2");                           // the third run's error
  EXPECT_EQ(runs(), (std::vector<std::int64_t>{0, 1000, 4000})); // sleeps of 1 s and 3 s
  // The last run's error is thrown without asking.
  EXPECT_EQ(askedAbout, (std::vector<std::int64_t>{0, 1}));
}

// Sleeps of 0.5 s and then 0.5 × 2 = 1 s put the runs at 0, 500 and 1500 ms. Run 2 succeeds, so
// the other three retries are never used.
TEST_F(ExecuteWithRetryTest, ReturnsTheFirstValueProduced) {
  auto task = runTask([&] { return cr_executeWithRetry(5, 0.5, 2.0, countingShouldRetry(true), operation(2)); });
  runToEnd(task);
  EXPECT_EQ(outcome(task), "value 2");
  EXPECT_EQ(runs(), (std::vector<std::int64_t>{0, 500, 1500})); // sleeps of 0.5 s and 1 s
}

TEST_F(ExecuteWithRetryTest, ARefusedErrorIsThrownAfterOneRun) {
  // No runToEnd is needed: the refusal ends the task with no sleep, so outcome's get() does not
  // wait on the clock.
  auto task = runTask([&] { return cr_executeWithRetry(3, 1.0, 2.0, countingShouldRetry(false), operation()); });
  EXPECT_EQ(outcome(task), "error 0");
  EXPECT_EQ(runs(), std::vector<std::int64_t>{0});
  EXPECT_EQ(askedAbout, std::vector<std::int64_t>{0});
}

TEST_F(ExecuteWithRetryTest, NoRetriesMeansOneRunWithoutAsking) {
  auto failing = runTask([&] { return cr_executeWithRetry(0, 1.0, 2.0, countingShouldRetry(true), operation()); });
  EXPECT_EQ(outcome(failing), "error 0");
  EXPECT_TRUE(askedAbout.empty());
  // Clearing runTimes makes the next operation's first run index 0 again, which matches succeedOn
  // 0.
  runTimes.clear();
  auto succeeding = runTask([&] { return cr_executeWithRetry(0, 1.0, 2.0, countingShouldRetry(true), operation(0)); });
  EXPECT_EQ(outcome(succeeding), "value 0");
}

TEST_F(ExecuteWithRetryTest, ACancelDuringASleepThrowsCancellationErrorAndRunsNoMore) {
  // The first sleep is 10 s. Advancing 5 s leaves it half done, and the 1 h advance after the
  // cancel shows that no further run was scheduled.
  auto task = runTask([&] { return cr_executeWithRetry(3, 10.0, 2.0, countingShouldRetry(true), operation()); });
  ASSERT_TRUE(TaskSleep::waitForSleepers(1));
  MonotonicClock::advance(5s);
  task.cancel();
  EXPECT_EQ(outcome(task), "cancelled");
  MonotonicClock::advance(1h);
  EXPECT_EQ(runs(), std::vector<std::int64_t>{0});
}

TEST_F(ExecuteWithRetryTest, CancellationIsCheckedAfterShouldRetryAndBeforeTheSleep) {
  // The predicate itself cancels the task: the check that follows it throws, and no sleep is started.
  std::vector<std::string> order;
  auto task = runTask([&] {
    return cr_executeWithRetry(
        3, 1.0, 2.0,
        [&](const std::exception_ptr&) {
          order.push_back("asked");
          // currentTask() here is the retrying task, because the predicate runs inside it.
          currentTask().cancel();
          return true;
        },
        operation());
  });
  EXPECT_EQ(outcome(task), "cancelled");
  EXPECT_EQ(order, std::vector<std::string>{"asked"});
  // No sleepers shows that the cancellation check came before any sleep was started.
  EXPECT_EQ(TaskSleep::sleepingCount(), 0u);
  EXPECT_EQ(runs(), std::vector<std::int64_t>{0});
}

TEST_F(ExecuteWithRetryTest, ErrorsPassThroughUnchanged) {
  // With one retry and a 0.0 s initial delay, the single retry sleep is zero. The error thrown at
  // the end must match this original object.
  const auto error = runError(42);
  auto task = runTask([&] {
    return cr_executeWithRetry(
        1, 0.0, 1.0, [](const std::exception_ptr&) { return true; },
        [error]() -> Async<int> { throw ErrorException(error); });
  });
  runToEnd(task);
  try {
    task.get();
    FAIL() << "no error";
  } catch (const ErrorException& thrown) {
    EXPECT_EQ(thrown.error(), error);
  }
}

TEST_F(ExecuteWithRetryTest, RetriesAnOperationGivenAsATaskAndOneWithoutValue) {
  std::atomic<int> calls{0};
  auto task = runTask([&]() -> Async<int> {
    // The void operation fails on calls 1 and 2 and succeeds on call 3, which uses up both
    // retries, so calls ends at 3.
    co_await cr_executeWithRetry(
        2, 0.0, 2.0, [](const std::exception_ptr&) { return true; },
        [&]() -> Async<void> {
          if (++calls < 3)
            throw ErrorException(runError(calls));
          co_return;
        });
    co_return co_await cr_executeWithRetry(
        1, 0.0, 2.0, [](const std::exception_ptr&) { return true; },
        [] { return Task<int>::run([]() -> Async<int> { co_return 11; }); });
  });
  runToEnd(task);
  EXPECT_EQ(outcome(task), "value 11");
  EXPECT_EQ(calls.load(), 3);
}

// An operation given as a Task runs apart from the caller: cancelling the caller cancels that task and ends the
// retries at once, in the first run or a later one, with the clock never moved past the retry sleeps.
TEST_F(ExecuteWithRetryTest, CancellingTheCallerCancelsTheOperationsTask) {
  // With 0 the cancel comes during the first run. With 1, run 0 fails at once, the 1 s retry sleep
  // is stepped past, and the cancel comes during run 1.
  for (const std::size_t cancelledRun : {0u, 1u}) {
    SCOPED_TRACE(cancelledRun);
    runTimes.clear();
    std::vector<Task<int>> started;
    auto task = runTask([&, cancelledRun] {
      return cr_executeWithRetry(
          3, 1.0, 2.0, [](const std::exception_ptr&) { return true; },
          [&, cancelledRun] {
            std::lock_guard guard(lock);
            const std::size_t run = runTimes.size();
            runTimes.push_back(elapsedMs());
            // Runs before the cancelled one fail at once; the cancelled one would take an hour.
            started.push_back(Task<int>::run([run, cancelledRun]() -> Async<int> {
              if (run < cancelledRun)
                throw ErrorException(runError(static_cast<std::int64_t>(run)));
              co_await sleep(1h);
              co_return static_cast<int>(run);
            }));
            return started.back();
          });
    });
    // Steps the clock until the run to be cancelled has started.
    while (runs().size() <= cancelledRun)
      if (TaskSleep::waitForSleepers(1, 20ms))
        MonotonicClock::advance(1s);            // the retry sleep before the cancelled run
    // Waiting for the operation's one-hour sleep makes sure its task is under way before the
    // cancel.
    ASSERT_TRUE(TaskSleep::waitForSleepers(1)); // the operation's hour
    const std::int64_t cancelledAt = elapsedMs();
    task.cancel();
    Task<int> operationTask;
    {
      std::lock_guard guard(lock);
      operationTask = started.back();
    }
    EXPECT_TRUE(operationTask.isCancelled());
    if (!operationTask.isCancelled())
      MonotonicClock::advance(1h); // let a task that was left running end, so that the test does not hang
    EXPECT_EQ(outcome(task), "cancelled");
    EXPECT_EQ(outcome(operationTask), "cancelled");
    // The clock did not move, so the cancel alone ended both tasks.
    EXPECT_EQ(elapsedMs(), cancelledAt);
    EXPECT_EQ(runs().size(), cancelledRun + 1);
  }
}

TEST_F(ExecuteWithRetryTest, AnOperationsTaskStartedByACancelledCallerIsCancelledAtOnce) {
  Task<int> operationTask;
  auto task = runTask([&]() -> Async<int> {
    // The caller cancels itself before the call. The operation's task is still created, but it
    // must be cancelled at once; elapsed 0 shows its hour never passed.
    currentTask().cancel();
    co_return co_await cr_executeWithRetry(
        0, 1.0, 2.0, [](const std::exception_ptr&) { return true; },
        [&] {
          operationTask = Task<int>::run([]() -> Async<int> {
            co_await sleep(1h);
            co_return 1;
          });
          return operationTask;
        });
  });
  EXPECT_EQ(outcome(task), "cancelled");
  EXPECT_EQ(outcome(operationTask), "cancelled");
  EXPECT_EQ(elapsedMs(), 0);
}

// The sleep is initialDelay × multiplier^attempt seconds, with the fraction of a nanosecond
// dropped toward zero. For example, 0.5 × 2³ = 4 s = 4e9 ns; 1e-10 s is 0.1 ns and gives 0; 1.5e-9
// gives 1; -0.5e-9 gives 0, not -1. Zero × (1e100)² stays 0 because 1e200 is finite. 1e10 s is
// 1e19 ns, which still fits in 64 unsigned bits.
TEST(ExecuteWithRetrySleepTest, TheSleepIsTheProductInWholeNanoseconds) {
  struct Case {
    double initialDelay, multiplier;
    std::uint64_t attempt, nanoseconds;
  };
  const std::vector<Case> cases = {
      {1.0, 3.0, 0, 1'000'000'000}, {1.0, 3.0, 1, 3'000'000'000},
      {0.5, 2.0, 3, 4'000'000'000}, {1e-10, 1.0, 0, 0},
      {-0.5e-9, 1.0, 0, 0},         {0.0, 1e100, 2, 0},
      {1.5e-9, 1.0, 0, 1},          {1e10, 1.0, 0, 10'000'000'000'000'000'000ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.initialDelay) + " x " + std::to_string(c.multiplier) + "^" +
                 std::to_string(c.attempt));
    EXPECT_EQ(detail::crRetrySleepNanoseconds(c.initialDelay, c.multiplier, c.attempt), c.nanoseconds);
  }
}

TEST(ExecuteWithRetryDeathTest, ASleepThatIsNoUnsignedCountStopsTheProcess) {
  // The threadsafe style runs each death test in a fresh run of the test binary, so the child does
  // not inherit the parent's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    double initialDelay, multiplier;
    std::uint64_t attempt;
    const char* message;
  };
  // Failing values: (1e300)² overflows to infinity; -1 s and -2 × 3 = -6 s fall below zero; 1.9e10
  // s is 1.9e19 ns, which is above the 64-bit unsigned maximum.
  const std::vector<Case> cases = {
      {std::numeric_limits<double>::infinity(), 1.0, 0, "infinite or NaN"},
      {std::nan(""), 1.0, 0, "infinite or NaN"},
      {1.0, 1e300, 2, "infinite or NaN"}, // the product overflows
      {-1.0, 1.0, 0, "less than UInt64.min"},
      {-2.0, 3.0, 1, "less than UInt64.min"},
      {1.9e10, 1.0, 0, "greater than UInt64.max"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT(detail::crRetrySleepNanoseconds(c.initialDelay, c.multiplier, c.attempt), trapped, c.message);
  }
}

} // namespace
