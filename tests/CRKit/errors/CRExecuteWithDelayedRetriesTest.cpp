/*
 * Checks CRExecuteWithDelayedRetries on a stopped MonotonicClock. The first attempt runs at once
 * on the caller's thread. Each retryable failure schedules the next attempt on the given queue,
 * after a delay that starts at initialRetryDelay and doubles each time. A run ends on success, on
 * a non-retryable failure, or when its retries are used up, and delivers exactly one result. The
 * returned cancel delivers one cancellation failure and drops later reports. The fixture records
 * attempt and completion times in milliseconds; tests advance the clock, then drain the queue
 * before checking.
 */
#include "CRKit/errors/CRExecuteWithDelayedRetries.h"

#include "CRKit/errors/NSError+CRKit.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/internal/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

// The attempt number is the error code, so each attempt's error is distinct and the delivered
// result shows which attempt produced it.
Ref<Error> attemptError(std::int64_t attempt) {
  return Error::errorWithDomain("com.corvane.test.retry", attempt);
}
Ref<CRExecutionResult> retryable(std::int64_t attempt) {
  return CRExecutionResult::initWithExecutionResultStatusRetryableFailureWithError(attemptError(attempt));
}
Ref<CRExecutionResult> nonRetryable(std::int64_t attempt) {
  return CRExecutionResult::initWithExecutionResultStatusNonRetryableFailureWithError(attemptError(attempt));
}

// Accepts either SIGTRAP or SIGILL as the signal that killed the child process.
bool trapped(int status) {
  return WIFSIGNALED(status) && (WTERMSIG(status) == SIGTRAP || WTERMSIG(status) == SIGILL);
}

// Runs on a stopped clock: every retry happens inside an advance, at its exact time.
class DelayedRetriesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The clock is stopped before `start` is read, so elapsed times are exact multiples of the
    // delays.
    MonotonicClock::stop();
    start = MonotonicClock::now();
    queue = dispatch_queue_create("com.corvane.test.retries");
  }
  void TearDown() override {
    // Pending work runs before the clock resumes for the next test.
    drain();
    MonotonicClock::resume();
  }
  // The retries queue has run everything submitted so far (cancel handlers included).
  void drain() {
    // The empty block waits its turn behind everything submitted earlier, so dispatch_sync returns
    // only after that work has run.
    dispatch_sync(queue, [] {});
  }
  // Whole milliseconds since `start`, truncated.
  std::int64_t elapsedMs() const { return (MonotonicClock::now() - start) / 1ms; }

  // An operation that reports attempt k's result from `script` (the last entry for later attempts) synchronously,
  // recording when each attempt ran.
  CRExecutionOperation scripted(std::vector<Ref<CRExecutionResult>> script) {
    // `script` is captured by value. The attempt's index is the number of earlier attempts, and
    // any attempt past the end reuses the last entry, so a one-entry script of a retryable failure
    // fails every attempt.
    return [this, script](CRExecutionResultReporter report) {
      std::size_t index;
      {
        // The lock is needed because attempts run on the caller's thread and on the queue.
        std::lock_guard guard(lock);
        index = attemptTimes.size();
        attemptTimes.push_back(elapsedMs());
      }
      report(script[std::min(index, script.size() - 1)]);
    };
  }
  CRExecutionCompletion recorder() {
    return [this](Ref<CRExecutionResult> result) {
      std::lock_guard guard(lock);
      completions.push_back(result);
      completionTimes.push_back(elapsedMs());
    };
  }
  std::vector<std::int64_t> attempts() {
    std::lock_guard guard(lock);
    return attemptTimes;
  }
  std::vector<Ref<CRExecutionResult>> delivered() {
    std::lock_guard guard(lock);
    return completions;
  }

  MonotonicClock::time_point start;
  dispatch_queue_t queue;
  std::mutex lock;
  std::vector<std::int64_t> attemptTimes;
  std::vector<Ref<CRExecutionResult>> completions;
  std::vector<std::int64_t> completionTimes;
};

// A success on the first attempt makes the completion run inside the call, on the caller's thread.
TEST_F(DelayedRetriesTest, ASuccessOnTheFirstAttemptCompletesBeforeTheCallReturns) {
  std::thread::id completedOn;
  const auto success = CRExecutionResult::initWithExecutionResultStatusSuccess();
  auto cancel = CRExecuteWithDelayedRetries(scripted({success}), queue,
                                            CRDelayedRetryConfiguration::initWithInitialRetryDelay(1, 5),
                                            [&](Ref<CRExecutionResult> result) {
                                              completions.push_back(result);
                                              completedOn = std::this_thread::get_id();
                                            });
  ASSERT_EQ(completions.size(), 1u); // before any advance or queue turn
  EXPECT_EQ(completions[0], success);
  EXPECT_EQ(completions[0]->statusValue(), 0u);
  EXPECT_EQ(completedOn, std::this_thread::get_id());
  // After the run has ended, an hour of clock time brings no further attempts.
  MonotonicClock::advance(1h);
  cancel(); // after the end: nothing happens
  drain();
  EXPECT_EQ(attempts(), std::vector<std::int64_t>{0});
  EXPECT_EQ(delivered().size(), 1u);
}

// With a first delay of 0.5 s and 3 retries, the delays are 0.5, 1 and 2 s, so the attempts run at
// 0, 500, 1500 and 3500 ms.
TEST_F(DelayedRetriesTest, RetriesAfterDoublingDelaysAndDeliversTheLastRetryableFailureItself) {
  std::vector<Ref<CRExecutionResult>> script = {retryable(0), retryable(1), retryable(2), retryable(3), retryable(4)};
  CRExecuteWithDelayedRetries(scripted(script), queue, CRDelayedRetryConfiguration::initWithInitialRetryDelay(0.5, 3),
                              recorder());
  MonotonicClock::advance(10s);
  drain();
  EXPECT_EQ(attempts(), (std::vector<std::int64_t>{0, 500, 1500, 3500}));
  ASSERT_EQ(delivered().size(), 1u);
  // The last failure is delivered as the same object the operation reported, not wrapped in
  // another error.
  EXPECT_EQ(delivered()[0], script[3]); // the fourth failure, unchanged
  EXPECT_EQ(completionTimes, std::vector<std::int64_t>{3500});
}

// How a run ends for a given script and retry count: the attempts made and the attempt whose result is delivered.
struct EndCase {
  const char* name;
  std::uint64_t retryCount;
  std::vector<Ref<CRExecutionResult>> script;
  std::vector<std::int64_t> attemptTimes;
  std::size_t deliveredAttempt;
};

TEST_F(DelayedRetriesTest, EndsOnSuccessNonRetryableFailureOrUsedUpRetries) {
  const auto success = CRExecutionResult::initWithExecutionResultStatusSuccess();
  // Every case uses a first delay of 1 s. With a non-retryable failure on attempt 2, the attempts
  // run at 0, 1000 and 3000 ms and the run ends although retries remain. With one retry allowed,
  // there are exactly two attempts.
  const std::vector<EndCase> cases = {
      {"no retries allowed", 0, {retryable(0)}, {0}, 0},
      {"non-retryable failure on attempt 2",
       5,
       {retryable(0), retryable(1), nonRetryable(2), retryable(3)},
       {0, 1000, 3000},
       2},
      {"success on attempt 1", 5, {retryable(0), success}, {0, 1000}, 1},
      {"one retry allowed", 1, {retryable(0), retryable(1), retryable(2)}, {0, 1000}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded state and `start` are reset for each case, because all cases share one fixture.
    attemptTimes.clear();
    completions.clear();
    completionTimes.clear();
    start = MonotonicClock::now();
    CRExecuteWithDelayedRetries(scripted(c.script), queue,
                                CRDelayedRetryConfiguration::initWithInitialRetryDelay(1, c.retryCount), recorder());
    MonotonicClock::advance(1h);
    drain();
    EXPECT_EQ(attempts(), c.attemptTimes);
    ASSERT_EQ(delivered().size(), 1u);
    EXPECT_EQ(delivered()[0], c.script[c.deliveredAttempt]);
  }
}

// With 2 retries and a first delay of 1 s, the attempts run at 0, 1 and 3 s; advancing 3 s reaches
// all three.
TEST_F(DelayedRetriesTest, TheFirstAttemptRunsOnTheCallersThreadAndRetriesOnTheRetriesQueue) {
  std::vector<bool> onQueue;
  std::vector<bool> onCaller;
  const auto caller = std::this_thread::get_id();
  CRExecuteWithDelayedRetries(
      [&](CRExecutionResultReporter report) {
        onQueue.push_back(detail::holdsQueue(queue.get()));
        onCaller.push_back(std::this_thread::get_id() == caller);
        report(retryable(static_cast<std::int64_t>(onQueue.size())));
      },
      queue, CRDelayedRetryConfiguration::initWithInitialRetryDelay(1, 2), recorder());
  MonotonicClock::advance(3s);
  drain();
  EXPECT_EQ(onQueue, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(onCaller, (std::vector<bool>{true, false, false}));
}

TEST_F(DelayedRetriesTest, ACancelWhileWaitingDeliversOperationCancelledOnceAndNoFurtherAttempt) {
  auto cancel = CRExecuteWithDelayedRetries(scripted({retryable(0)}), queue,
                                            CRDelayedRetryConfiguration::initWithInitialRetryDelay(1, 3), recorder());
  // After the cancel, a second cancel and a later hour of clock time must change nothing.
  MonotonicClock::advance(1500ms); // attempt 1 ran at 1 s; attempt 2 is due at 3 s
  cancel();
  cancel();
  drain();
  MonotonicClock::advance(1h);
  drain();
  EXPECT_EQ(attempts(), (std::vector<std::int64_t>{0, 1000}));
  ASSERT_EQ(delivered().size(), 1u);
  // A cancel is delivered as status 2, the non-retryable failure, with the kit's error domain and
  // the OperationCancelled code.
  EXPECT_EQ(delivered()[0]->statusValue(), 2u);
  ASSERT_TRUE(delivered()[0]->error());
  EXPECT_EQ(delivered()[0]->error()->domain(), "com.corvane");
  EXPECT_EQ(delivered()[0]->error()->code(), CRErrorCodeOperationCancelled);
  EXPECT_TRUE(objectsEqual(delivered()[0]->error().get(), cr_errorWithCode(17).get()));
}

TEST_F(DelayedRetriesTest, ResultsReportedAfterACancelAreDroppedAndScheduleNothing) {
  CRExecutionResultReporter pending;
  // The operation keeps its reporter without calling it, so the run is still waiting when cancel
  // delivers the cancellation.
  auto cancel = CRExecuteWithDelayedRetries([&](CRExecutionResultReporter report) { pending = report; }, queue,
                                            CRDelayedRetryConfiguration::initWithInitialRetryDelay(1, 3), recorder());
  cancel();
  drain();
  ASSERT_EQ(delivered().size(), 1u);
  // Neither the late retryable failure nor the late success is delivered, and the advance that
  // follows runs no retry.
  pending(retryable(0)); // would retry, but the timer is cancelled
  pending(CRExecutionResult::initWithExecutionResultStatusSuccess());
  MonotonicClock::advance(1h);
  drain();
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0]->error()->code(), CRErrorCodeOperationCancelled);
}

// Status 7 is neither success nor a known failure. The run delivers nothing and schedules no
// retry, so only a cancel ends it.
TEST_F(DelayedRetriesTest, AStatusOutsideTheKnownOnesDeliversNothingUntilACancel) {
  auto cancel =
      CRExecuteWithDelayedRetries(scripted({CRExecutionResult::initWithExecutionResultStatus(
                                      CRExecutionResultStatus::enumWithValue(7), attemptError(0))}),
                                  queue, CRDelayedRetryConfiguration::initWithInitialRetryDelay(1, 3), recorder());
  MonotonicClock::advance(1h);
  drain();
  EXPECT_EQ(attempts(), std::vector<std::int64_t>{0});
  EXPECT_TRUE(delivered().empty());
  cancel();
  drain();
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0]->error()->code(), CRErrorCodeOperationCancelled);
}

TEST_F(DelayedRetriesTest, DelaysTooLargeForTheClockWaitForeverAndOddOnesRetryAtOnce) {
  // 1e300 s doubles to infinity after a few retries; converted saturating, such a delay is "never".
  auto cancel = CRExecuteWithDelayedRetries(
      scripted({retryable(0)}), queue, CRDelayedRetryConfiguration::initWithInitialRetryDelay(1e300, 3), recorder());
  // About 200 years of clock time passes and still no retry runs.
  MonotonicClock::advance(std::chrono::hours(24 * 365 * 200));
  drain();
  EXPECT_EQ(attempts(), std::vector<std::int64_t>{0});
  cancel();
  drain();
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0]->error()->code(), CRErrorCodeOperationCancelled);

  // A NaN, negative or zero first delay makes retries run at once. With 2 retries there are three
  // attempts, all at 0 ms.
  for (double odd : {std::nan(""), -3.0, 0.0}) {
    SCOPED_TRACE(odd);
    attemptTimes.clear();
    completions.clear();
    start = MonotonicClock::now();
    CRExecuteWithDelayedRetries(scripted({retryable(0)}), queue,
                                CRDelayedRetryConfiguration::initWithInitialRetryDelay(odd, 2), recorder());
    // Each advance-and-drain round runs the retry that is due. Two rounds are made so that both
    // retries, each scheduled by the previous attempt's report, can run.
    MonotonicClock::advance(0s);
    drain();
    MonotonicClock::advance(0s);
    drain();
    EXPECT_EQ(attempts(), (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_EQ(delivered().size(), 1u);
  }
}

// The completion calls cancel and reports again from inside itself. If either call waited on a
// non-reentrant lock held during delivery, the test would hang; the completion must run only once.
TEST_F(DelayedRetriesTest, TheCompletionMayCancelItsOwnRunUnderTheReentrantLock) {
  CRExecutionCancel cancel;
  std::atomic<int> calls{0};
  CRExecutionResultReporter pending;
  cancel = CRExecuteWithDelayedRetries([&](CRExecutionResultReporter report) { pending = report; }, queue,
                                       CRDelayedRetryConfiguration::initWithInitialRetryDelay(1, 3),
                                       [&](Ref<CRExecutionResult>) {
                                         ++calls;
                                         cancel();                 // from inside the completion
                                         pending(nonRetryable(9)); // a late result, reported re-entrantly
                                       });
  // A non-retryable failure ends the run at once, so the completion runs inside this call.
  pending(nonRetryable(0));
  drain();
  EXPECT_EQ(calls.load(), 1);
}

// A report racing a cancel: exactly one of them reaches the completion, every time.
TEST_F(DelayedRetriesTest, AReportRacingACancelCompletesOnce) {
  // No timed work happens here, so the clock runs in real time.
  MonotonicClock::resume(); // no timed work here: real time is fine and nothing waits for it
  constexpr int kRuns = 300;
  // The vector is built at its final size because std::atomic cannot be moved.
  std::vector<std::atomic<int>> calls(kRuns);
  std::atomic<int> unexpected{0};
  for (int i = 0; i < kRuns; ++i) {
    CRExecutionResultReporter pending;
    auto cancel = CRExecuteWithDelayedRetries(
        [&](CRExecutionResultReporter report) { pending = report; }, queue,
        CRDelayedRetryConfiguration::initWithInitialRetryDelay(1, 3),
        [&, i](Ref<CRExecutionResult> result) {
          ++calls[i];
          // The only results allowed are the reported success (status 0) or the cancellation
          // (status 2 with the OperationCancelled code).
          const bool reported = result->statusValue() == 0;
          const bool cancelled = result->statusValue() == 2 && result->error()->code() == CRErrorCodeOperationCancelled;
          if (!reported && !cancelled)
            ++unexpected;
        });
    // The report runs on its own thread while cancel runs on this one, so the two race in every
    // run.
    std::thread reporter([pending] { pending(CRExecutionResult::initWithExecutionResultStatusSuccess()); });
    cancel();
    reporter.join();
  }
  drain();
  for (int i = 0; i < kRuns; ++i)
    EXPECT_EQ(calls[i].load(), 1) << "run " << i;
  EXPECT_EQ(unexpected.load(), 0);
  // The clock is stopped again, restoring the state TearDown expects when it resumes the clock.
  MonotonicClock::stop();
}

// A finished run lets go of everything: without cancelling its timer at the end, the timer and its handlers would
// keep each other, the operation and the completion alive forever.
TEST_F(DelayedRetriesTest, FinishedRunsReleaseTheirOperationCompletionAndTimer) {
  constexpr int kRuns = 1000;
  std::vector<std::weak_ptr<int>> captured;
  for (int i = 0; i < kRuns; ++i) {
    auto operationHeld = std::make_shared<int>(i);
    auto completionHeld = std::make_shared<int>(i);
    captured.push_back(operationHeld);
    captured.push_back(completionHeld);
    // Retrying runs use a 0.25 s delay and 2 retries, so their attempts run at 0, 250 and 750 ms,
    // all within the 1 s advance.
    const bool retries = i % 2 == 1; // half end at once, half after used-up retries
    CRExecuteWithDelayedRetries(
        [operationHeld, retries](CRExecutionResultReporter report) {
          report(retries ? retryable(*operationHeld) : CRExecutionResult::initWithExecutionResultStatusSuccess());
        },
        queue, CRDelayedRetryConfiguration::initWithInitialRetryDelay(0.25, 2),
        [completionHeld](Ref<CRExecutionResult>) {});
  }
  MonotonicClock::advance(1s);
  drain();
  drain(); // cancel handlers submitted by the last retries' deliveries
  // Each weak_ptr expires only when both the operation and the completion that captured its value
  // have been released.
  std::size_t alive = 0;
  for (const auto& weak : captured)
    alive += weak.expired() ? 0 : 1;
  EXPECT_EQ(alive, 0u);
}

// --- Typed form ---

TEST_F(DelayedRetriesTest, TheTypedFormRetriesAndDeliversTypedValues) {
  std::vector<CRTypedExecutionResult> results;
  std::vector<std::int64_t> times;
  // Attempts 1 and 2 fail retryably and attempt 3 fails non-retryably, so the attempts run at 0,
  // 500 and 1500 ms.
  int attempt = 0;
  CRExecuteWithDelayedRetries(
      [&](CRTypedExecutionResultReporter report) {
        times.push_back(elapsedMs());
        ++attempt;
        report(attempt < 3 ? CRTypedExecutionResult::retryableFailure(attemptError(attempt))
                           : CRTypedExecutionResult::nonRetryableFailure(attemptError(attempt)));
      },
      queue, CRTypedDelayedRetryConfiguration(0.5, 5),
      [&](CRTypedExecutionResult result) { results.push_back(result); });
  MonotonicClock::advance(1h);
  drain();
  EXPECT_EQ(times, (std::vector<std::int64_t>{0, 500, 1500}));
  ASSERT_EQ(results.size(), 1u);
  // Typed results compare equal only when both the kind and the error match, as the two lines that
  // follow show.
  EXPECT_EQ(results[0], CRTypedExecutionResult::nonRetryableFailure(attemptError(3)));
  EXPECT_NE(results[0], CRTypedExecutionResult::retryableFailure(attemptError(3)));
  EXPECT_NE(results[0], CRTypedExecutionResult::nonRetryableFailure(attemptError(2)));
}

TEST_F(DelayedRetriesTest, TheTypedFormDeliversACancelAsANonRetryableFailure) {
  std::vector<CRTypedExecutionResult> results;
  auto cancel = CRExecuteWithDelayedRetries(
      [&](CRTypedExecutionResultReporter report) { report(CRTypedExecutionResult::retryableFailure(attemptError(0))); },
      queue, CRTypedDelayedRetryConfiguration(1, 1), [&](CRTypedExecutionResult result) { results.push_back(result); });
  cancel();
  drain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], CRTypedExecutionResult::nonRetryableFailure(cr_errorWithCode(CRErrorCodeOperationCancelled)));
}

TEST(DelayedRetriesDeathTest, ATypedFailureWithoutErrorStopsTheProcess) {
  // The "threadsafe" death-test style runs the test again in a new child process instead of
  // forking the current one, which already has worker threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A typed failure with a null error must kill the process with a trap and print "Error must be
  // non-nil".
  EXPECT_EXIT(
      {
        CRExecuteWithDelayedRetries(
            [](CRTypedExecutionResultReporter report) { report(CRTypedExecutionResult::retryableFailure(nullptr)); },
            dispatch_queue_create("com.corvane.test.retries"), CRTypedDelayedRetryConfiguration(1, 0),
            [](CRTypedExecutionResult) {});
      },
      trapped, "Error must be non-nil");
  // Converting an untyped result with status 5, which has no typed form, must also trap.
  EXPECT_EXIT(detail::crTypedExecutionResult(CRExecutionResult::initWithExecutionResultStatus(
                  CRExecutionResultStatus::enumWithValue(5), attemptError(0))),
              trapped, "Unexpected CRExecutionResultStatus value 5");
}

// The general constructor keeps an error even with a success status. The retry configuration
// returns its delay and retry count unchanged.
TEST(CRExecutionResultTest, TheConstructorsSetTheirStatusAndError) {
  const auto error = attemptError(4);
  EXPECT_EQ(CRExecutionResult::initWithExecutionResultStatusSuccess()->statusValue(), 0u);
  EXPECT_EQ(CRExecutionResult::initWithExecutionResultStatusSuccess()->error(), nullptr);
  EXPECT_EQ(CRExecutionResult::initWithExecutionResultStatusRetryableFailureWithError(error)->statusValue(), 1u);
  EXPECT_EQ(CRExecutionResult::initWithExecutionResultStatusRetryableFailureWithError(error)->error(), error);
  EXPECT_EQ(CRExecutionResult::initWithExecutionResultStatusNonRetryableFailureWithError(error)->statusValue(), 2u);
  // The statuses are the named enumeration's objects.
  EXPECT_EQ(CRExecutionResult::initWithExecutionResultStatusSuccess()->status()->name(),
            "CRExecutionResultStatusSuccess");
  EXPECT_EQ(CRExecutionResult::initWithExecutionResultStatusRetryableFailureWithError(error)->status()->name(),
            "CRExecutionResultStatusRetryableFailure");
  EXPECT_EQ(CRExecutionResult::initWithExecutionResultStatusNonRetryableFailureWithError(error)->status()->name(),
            "CRExecutionResultStatusNonRetryableFailure");
  const auto general = CRExecutionResult::initWithExecutionResultStatus(
      CRExecutionResultStatus::CRExecutionResultStatusSuccess(), error);
  EXPECT_EQ(general->statusValue(), 0u);
  EXPECT_EQ(general->error(), error);
  const auto configuration = CRDelayedRetryConfiguration::initWithInitialRetryDelay(0.75, 4);
  EXPECT_EQ(configuration->initialRetryDelay(), 0.75);
  EXPECT_EQ(configuration->retryCount(), 4u);
}

} // namespace
