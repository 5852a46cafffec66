#include "CRKit/errors/CRExecuteWithDelayedRetries.h"

#include "CRKit/errors/NSError+CRKit.h"
#include "platform/dispatch/DispatchSource.h"
#include "platform/foundation/locks/RecursiveMutex.h"
#include "platform/foundation/runtime/Precondition.h"
#include "platform/foundation/time/MonotonicClock.h"

#include <mutex>

namespace {

constexpr std::uint64_t kRetryLeeway = 1'000'000; // ns
// The values of CRExecutionResultStatus.
constexpr std::uint64_t kSuccess = 0, kRetryableFailure = 1, kNonRetryableFailure = 2;

// One run. Its timer is the run's identity: the timer's handlers hold the run and the run holds the timer, a cycle
// that the timer's cancel breaks (the source lets go of both handlers after its cancel handler has run). So every
// way out of the run cancels the timer: the caller's cancel, and the final delivery itself.
class DelayedRetryRun : public std::enable_shared_from_this<DelayedRetryRun> {
public:
  DelayedRetryRun(CRExecutionOperation operation, dispatch_queue_t queue, std::uint64_t retryCount,
                  CRExecutionCompletion completion)
      : operation_(std::move(operation)), retryCount_(retryCount), completion_(std::move(completion)),
        timer_(dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, std::move(queue))) {}

  const dispatch_source_t& timer() const { return timer_; }

  void start(double initialRetryDelay) {
    dispatch_source_set_cancel_handler(timer_, [self = shared_from_this()] {
      self->deliver(CRExecutionResult::initWithExecutionResultStatusNonRetryableFailureWithError(
          cr_errorWithCode(CRErrorCodeOperationCancelled)));
    });
    dispatch_resume(timer_);
    attempt(0, initialRetryDelay);
  }

private:
  void attempt(std::uint64_t index, double delay) {
    operation_([self = shared_from_this(), index, delay](Ref<CRExecutionResult> result) {
      self->received(result, index, delay);
    });
  }

  void received(const Ref<CRExecutionResult>& result, std::uint64_t index, double delay) {
    const std::uint64_t status = result ? result->statusValue() : UINT64_MAX;
    if (status == kRetryableFailure && index < retryCount_) {
      // The handler first: a timer set to a moment already past fires at once. On a cancelled timer both calls
      // do nothing, so a retryable failure reported after a cancel schedules nothing.
      dispatch_source_set_event_handler(
          timer_, [self = shared_from_this(), index, delay] { self->attempt(index + 1, 2 * delay); });
      // Doubling can reach infinity: the conversion saturates, and a moment beyond the clock's range is "never".
      dispatch_source_set_timer(timer_, dispatch_time(DISPATCH_TIME_NOW, nanosecondsFromSeconds(delay)),
                                DISPATCH_TIME_FOREVER, kRetryLeeway);
      return;
    }
    if (status == kSuccess || status == kRetryableFailure || status == kNonRetryableFailure)
      deliver(result);
  }

  void deliver(const Ref<CRExecutionResult>& result) {
    {
      std::lock_guard guard(lock_);
      if (completed_)
        return;
      completed_ = true;
      completion_(result);
    }
    // The run is over: the cancel handler will find `completed_` set and deliver nothing, and the timer lets go of
    // the handlers that keep this run alive.
    dispatch_source_cancel(timer_);
  }

  const CRExecutionOperation operation_;
  const std::uint64_t retryCount_;
  const CRExecutionCompletion completion_;
  const dispatch_source_t timer_;
  RecursiveMutex lock_;
  bool completed_ = false;
};

} // namespace

CRExecutionCancel CRExecuteWithDelayedRetries(CRExecutionOperation operation, dispatch_queue_t retriesQueue,
                                              Ref<CRDelayedRetryConfiguration> configuration,
                                              CRExecutionCompletion completion) {
  auto run = std::make_shared<DelayedRetryRun>(std::move(operation), std::move(retriesQueue),
                                               configuration->retryCount(), std::move(completion));
  run->start(configuration->initialRetryDelay());
  return [timer = run->timer()] { dispatch_source_cancel(timer); };
}

namespace detail {

CRTypedExecutionResult crTypedExecutionResult(const Ref<CRExecutionResult>& result) {
  switch (result->statusValue()) {
  case kSuccess:
    return CRTypedExecutionResult::success();
  case kRetryableFailure:
    crPrecondition(result->error() != nullptr, "Error must be non-nil");
    return CRTypedExecutionResult::retryableFailure(result->error());
  case kNonRetryableFailure:
    crPrecondition(result->error() != nullptr, "Error must be non-nil");
    return CRTypedExecutionResult::nonRetryableFailure(result->error());
  default:
    preconditionFailure("Unexpected CRExecutionResultStatus value " + std::to_string(result->statusValue()));
  }
}

Ref<CRExecutionResult> crExecutionResultObject(const CRTypedExecutionResult& result) {
  switch (result.kind()) {
  case CRTypedExecutionResult::Case::success:
    return CRExecutionResult::initWithExecutionResultStatusSuccess();
  case CRTypedExecutionResult::Case::retryableFailure:
    return CRExecutionResult::initWithExecutionResultStatusRetryableFailureWithError(result.error());
  case CRTypedExecutionResult::Case::nonRetryableFailure:
    break;
  }
  return CRExecutionResult::initWithExecutionResultStatusNonRetryableFailureWithError(result.error());
}

} // namespace detail

CRExecutionCancel CRExecuteWithDelayedRetries(CRTypedExecutionOperation operation, dispatch_queue_t retriesQueue,
                                              CRTypedDelayedRetryConfiguration configuration,
                                              CRTypedExecutionCompletion completion) {
  return CRExecuteWithDelayedRetries(
      [operation = std::move(operation)](CRExecutionResultReporter report) {
        operation([report = std::move(report)](CRTypedExecutionResult result) {
          report(detail::crExecutionResultObject(result));
        });
      },
      std::move(retriesQueue),
      CRDelayedRetryConfiguration::initWithInitialRetryDelay(configuration.initialRetryDelay, configuration.retryCount),
      [completion = std::move(completion)](Ref<CRExecutionResult> result) {
        completion(detail::crTypedExecutionResult(result));
      });
}
