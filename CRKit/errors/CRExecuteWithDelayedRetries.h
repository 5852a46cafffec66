// CRExecuteWithDelayedRetries: runs work that can fail transiently, retrying retryable failures after delays that
// double each time, and reports one final result.
//
//   auto cancel = CRExecuteWithDelayedRetries(
//       [](CRExecutionResultReporter report) {
//         upload([report](Ref<Error> error) {
//           report(error ? CRExecutionResult::initWithExecutionResultStatusRetryableFailureWithError(error)
//                        : CRExecutionResult::initWithExecutionResultStatusSuccess());
//         });
//       },
//       queue, CRDelayedRetryConfiguration::initWithInitialRetryDelay(0.5, 3),
//       [](Ref<CRExecutionResult> result) { finish(result); });
//   ...
//   cancel();  // no further attempt; the completion gets a non-retryable failure with CRErrorCodeOperationCancelled
//
// Contract:
// - Attempt 0 runs on the calling thread before the call returns, so a synchronous report completes the run before
//   it returns. The operation must report each attempt exactly once, from any thread.
// - A retryable failure (status 1) of attempt k < retryCount schedules attempt k + 1 on `queue` after d, 2d, 4d...
//   seconds on the monotonic clock (d the initial delay); at most retryCount + 1 attempts. Delays too large for the
//   clock mean "never" (only a cancel then ends the run); NaN and negative delays mean "at once".
// - The final result is a success, a non-retryable failure, or the last retryable failure once the retries are
//   used up, delivered as reported. A status outside 0 to 2 delivers nothing (and schedules nothing).
// - The cancel operation stops the run: a pending retry never starts, and the completion receives a non-retryable
//   failure with the error of CRErrorCodeOperationCancelled, on `queue`, unless a final result was delivered before.
//   Cancelling again, or after the end, does nothing.
// - The completion runs at most once, on the thread that delivered the result, under the run's re-entrant lock:
//   a report and a cancel racing each other cannot both reach it. Results after it are dropped.
// - A finished run keeps nothing alive: its timer, handlers, operation and completion are released once the
//   queue has run the run's last bookkeeping block.
//
// The typed form takes and gives CRTypedExecutionResult and CRTypedDelayedRetryConfiguration values; a final
// failure result without an error stops the process with "Error must be non-nil".
#pragma once

#include "CRKit/errors/CRExecutionResult.h"
#include "platform/dispatch/DispatchQueue.h"

#include <functional>

using CRExecutionResultReporter = std::function<void(Ref<CRExecutionResult>)>;
using CRExecutionOperation = std::function<void(CRExecutionResultReporter)>;
using CRExecutionCompletion = std::function<void(Ref<CRExecutionResult>)>;
using CRExecutionCancel = std::function<void()>;

CRExecutionCancel CRExecuteWithDelayedRetries(CRExecutionOperation operation, dispatch_queue_t retriesQueue,
                                              Ref<CRDelayedRetryConfiguration> configuration,
                                              CRExecutionCompletion completion);

using CRTypedExecutionResultReporter = std::function<void(CRTypedExecutionResult)>;
using CRTypedExecutionOperation = std::function<void(CRTypedExecutionResultReporter)>;
using CRTypedExecutionCompletion = std::function<void(CRTypedExecutionResult)>;

CRExecutionCancel CRExecuteWithDelayedRetries(CRTypedExecutionOperation operation, dispatch_queue_t retriesQueue,
                                              CRTypedDelayedRetryConfiguration configuration,
                                              CRTypedExecutionCompletion completion);

namespace detail {
// The typed value of a final result object; stops the process on a failure without error or an unknown status.
CRTypedExecutionResult crTypedExecutionResult(const Ref<CRExecutionResult>& result);
Ref<CRExecutionResult> crExecutionResultObject(const CRTypedExecutionResult& result);
} // namespace detail
