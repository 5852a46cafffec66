// cr_executeWithRetry: retries an asynchronous operation that throws, sleeping cooperatively between runs for
// initialDelay × backoffMultiplier^attempt seconds, as long as `shouldRetry` accepts the error.
//
//   Async<Ref<NSData>> fetchWithRetries(Ref<NSURL> url) {
//     co_return co_await cr_executeWithRetry(
//         3, 0.5, 2.0, [](const std::exception_ptr& error) { return isTransient(error); },
//         [url] { return download(url); });  // download returns Async<Ref<NSData>>
//   }
//
// Contract:
// - `operation` is called once per run and returns something to await (an Async or a Task); the driver gives the
//   first value it produces, or throws. It runs as part of the awaiting task: it is cancelled with it and suspends
//   only in the operation and in the sleeps. A Task that the operation returns is a task of its own, so cancelling
//   the awaiting task cancels that task too (at once when the awaiting task is cancelled already).
// - retryCount 0: one run, its error thrown as it is, `shouldRetry` never asked.
// - retryCount n ≥ 1: at most n + 1 runs. After a failed run that `shouldRetry` accepts (a refused error is thrown
//   at once), the task's cancellation is checked (CancellationError), then the task sleeps on the monotonic clock
//   (sleep.h; a cancel meanwhile throws CancellationError). The last run's error is thrown without asking
//   `shouldRetry`.
// - The sleep is initialDelay × backoffMultiplier^a × 10^9 nanoseconds truncated to an unsigned 64-bit count; a
//   product that is not finite, above −1 and below 2^64 stops the process (a broken precondition of the caller).
// - Errors pass through unchanged. Must be awaited from a task's code.
#pragma once

#include "platform/concurrency/Task.h"
#include "platform/concurrency/TaskSleep.h"

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

namespace detail {
// initialDelay × multiplier^attempt × 10^9, converted as the platform converts a double to an unsigned count.
std::uint64_t crRetrySleepNanoseconds(double initialDelay, double backoffMultiplier, std::uint64_t attempt);

template <class A> inline constexpr bool crIsTask = false;
template <class T> inline constexpr bool crIsTask<Task<T>> = true;

// One run of the operation, to await. An Async runs inside the awaiting task and shares its cancellation; a Task
// runs apart, so a cancel of the awaiting task is passed on to it for as long as it is awaited.
template <class Operation> auto crRetryRun(Operation& operation) {
  if constexpr (crIsTask<std::remove_cvref_t<std::invoke_result_t<Operation&>>>) {
    auto task = operation();
    return withTaskCancellationHandler(task, [task] { task.cancel(); });
  } else {
    return operation();
  }
}
} // namespace detail

template <class ShouldRetry, class Operation>
requires std::is_invocable_r_v<bool, ShouldRetry&, const std::exception_ptr&>
    Async<AwaitResult<std::invoke_result_t<Operation&>>>
    cr_executeWithRetry(std::uint64_t retryCount, double initialDelay, double backoffMultiplier,
                        ShouldRetry shouldRetry, Operation operation) {
  if (retryCount == 0)
    co_return co_await detail::crRetryRun(operation);
  for (std::uint64_t attempt = 0;; ++attempt) {
    std::exception_ptr error;
    try {
      co_return co_await detail::crRetryRun(operation);
    } catch (...) {
      error = std::current_exception();
    }
    // Outside the handler: a coroutine may not suspend inside one.
    if (!shouldRetry(error))
      std::rethrow_exception(error);
    checkCancellation();
    co_await sleepNanoseconds(detail::crRetrySleepNanoseconds(initialDelay, backoffMultiplier, attempt));
    if (attempt + 1 == retryCount)
      co_return co_await detail::crRetryRun(operation);
  }
}
