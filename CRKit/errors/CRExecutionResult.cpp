/*
 * Builds CRExecutionResult objects and describes them. The three named factories all go through
 * initWithExecutionResultStatus, which stores the status and the error without checking either, so
 * any status object or absent error is accepted.
 */
#include "CRKit/errors/CRExecutionResult.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"

CR_DEFINE_CLASS(CRExecutionResult, Object)
CR_DEFINE_CLASS(CRDelayedRetryConfiguration, Object)

Ref<CRExecutionResult> CRExecutionResult::initWithExecutionResultStatusSuccess() {
  // Status 0 is success, and a success carries no error.
  return initWithExecutionResultStatus(CRExecutionResultStatus::enumWithValue(0), nullptr);
}

Ref<CRExecutionResult> CRExecutionResult::initWithExecutionResultStatusRetryableFailureWithError(Ref<Error> error) {
  // Status 1 is the one case for which the delayed-retry driver schedules another attempt.
  return initWithExecutionResultStatus(CRExecutionResultStatus::enumWithValue(1), std::move(error));
}

Ref<CRExecutionResult> CRExecutionResult::initWithExecutionResultStatusNonRetryableFailureWithError(Ref<Error> error) {
  return initWithExecutionResultStatus(CRExecutionResultStatus::enumWithValue(2), std::move(error));
}

Ref<CRExecutionResult> CRExecutionResult::initWithExecutionResultStatus(Ref<CRExecutionResultStatus> status,
                                                                        Ref<Error> error) {
  return std::make_shared<CRExecutionResult>(status, std::move(error));
}

std::string CRExecutionResult::description() const {
  // The status prints as its number, or as UINT64_MAX when absent. For example, a retryable
  // failure shows "status: 1".
  return Format("<CRExecutionResult: %p, status: %llu, error: %@>", static_cast<const void*>(this),
                static_cast<unsigned long long>(statusValue()), error_);
}
