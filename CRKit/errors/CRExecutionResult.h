// CRExecutionResult and CRDelayedRetryConfiguration: what one attempt of retried work reports, and how a retry
// driver spaces its retries (CRExecuteWithDelayedRetries.h). Both come as immutable objects and as typed values.
//
//   auto failed = CRExecutionResult::initWithExecutionResultStatusRetryableFailureWithError(error);
//   failed->status()->name();  // "CRExecutionResultStatusRetryableFailure"
//   failed->statusValue();     // 1
//   auto configuration = CRDelayedRetryConfiguration::initWithInitialRetryDelay(0.5, 3);
//
//   CRTypedExecutionResult typed = CRTypedExecutionResult::retryableFailure(error);
//   typed == CRTypedExecutionResult::retryableFailure(error);  // same case, equal errors
//
// Status values (CRExecutionResultStatus.h): 0 success, 1 retryable failure, 2 non-retryable failure.
// `initWithExecutionResultStatus` takes any status object unchecked, also one of a value without a name (made by
// `enumWithValue`); the drivers deliver nothing for a value outside 0 to 2. Immutable; safe to share between
// threads.
#pragma once

#include "CRKit/errors/CRExecutionResultStatus.h"
#include "platform/foundation/values/Error.h"

#include <cstdint>

class CRExecutionResult : public Object {
  CR_OBJECT_CLASS(CRExecutionResult, Object)

public:
  CRExecutionResult(Ref<CRExecutionResultStatus> status, Ref<Error> error)
      : status_(std::move(status)), error_(std::move(error)) {}

  static Ref<CRExecutionResult> initWithExecutionResultStatusSuccess();
  static Ref<CRExecutionResult> initWithExecutionResultStatusRetryableFailureWithError(Ref<Error> error);
  static Ref<CRExecutionResult> initWithExecutionResultStatusNonRetryableFailureWithError(Ref<Error> error);
  static Ref<CRExecutionResult> initWithExecutionResultStatus(Ref<CRExecutionResultStatus> status, Ref<Error> error);

  const Ref<CRExecutionResultStatus>& status() const { return status_; }
  // The status's value; UINT64_MAX for an absent status, which no driver delivers.
  std::uint64_t statusValue() const { return status_ ? status_->value() : UINT64_MAX; }
  // The failure's error; absent for a success.
  const Ref<Error>& error() const { return error_; }

  std::string description() const override;

private:
  Ref<CRExecutionResultStatus> status_;
  Ref<Error> error_;
};

class CRDelayedRetryConfiguration : public Object {
  CR_OBJECT_CLASS(CRDelayedRetryConfiguration, Object)

public:
  CRDelayedRetryConfiguration(double initialRetryDelay, std::uint64_t retryCount)
      : initialRetryDelay_(initialRetryDelay), retryCount_(retryCount) {}
  static Ref<CRDelayedRetryConfiguration> initWithInitialRetryDelay(double initialRetryDelay,
                                                                    std::uint64_t retryCount) {
    return std::make_shared<CRDelayedRetryConfiguration>(initialRetryDelay, retryCount);
  }

  // Seconds before the first retry; each further retry waits twice as long as the one before.
  double initialRetryDelay() const { return initialRetryDelay_; }
  // Retries after the first attempt, at most.
  std::uint64_t retryCount() const { return retryCount_; }

private:
  double initialRetryDelay_;
  std::uint64_t retryCount_;
};

// The typed result: a success, or a failure of either kind with its error.
class CRTypedExecutionResult {
public:
  enum class Case { success, retryableFailure, nonRetryableFailure };

  static CRTypedExecutionResult success() { return CRTypedExecutionResult(Case::success, nullptr); }
  static CRTypedExecutionResult retryableFailure(Ref<Error> error) {
    return CRTypedExecutionResult(Case::retryableFailure, std::move(error));
  }
  static CRTypedExecutionResult nonRetryableFailure(Ref<Error> error) {
    return CRTypedExecutionResult(Case::nonRetryableFailure, std::move(error));
  }

  Case kind() const { return case_; }
  // The failure's error; absent for a success.
  const Ref<Error>& error() const { return error_; }

  // Equal when the cases match and the errors are equal objects.
  friend bool operator==(const CRTypedExecutionResult& a, const CRTypedExecutionResult& b) {
    return a.case_ == b.case_ && objectsEqual(a.error_.get(), b.error_.get());
  }

private:
  CRTypedExecutionResult(Case kind, Ref<Error> error) : case_(kind), error_(std::move(error)) {}
  Case case_;
  Ref<Error> error_;
};

// The typed configuration.
struct CRTypedDelayedRetryConfiguration {
  CRTypedDelayedRetryConfiguration(double initialRetryDelay, std::uint64_t retryCount)
      : initialRetryDelay(initialRetryDelay), retryCount(retryCount) {}
  double initialRetryDelay;
  std::uint64_t retryCount;
};
