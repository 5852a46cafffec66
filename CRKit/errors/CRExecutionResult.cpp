#include "CRKit/errors/CRExecutionResult.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Format.h"

CR_DEFINE_CLASS(CRExecutionResult, Object)
CR_DEFINE_CLASS(CRDelayedRetryConfiguration, Object)

Ref<CRExecutionResult> CRExecutionResult::initWithExecutionResultStatusSuccess() {
  return initWithExecutionResultStatus(CRExecutionResultStatusSuccess, nullptr);
}

Ref<CRExecutionResult> CRExecutionResult::initWithExecutionResultStatusRetryableFailureWithError(Ref<Error> error) {
  return initWithExecutionResultStatus(CRExecutionResultStatusRetryableFailure, std::move(error));
}

Ref<CRExecutionResult> CRExecutionResult::initWithExecutionResultStatusNonRetryableFailureWithError(Ref<Error> error) {
  return initWithExecutionResultStatus(CRExecutionResultStatusNonRetryableFailure, std::move(error));
}

Ref<CRExecutionResult> CRExecutionResult::initWithExecutionResultStatus(std::uint64_t status, Ref<Error> error) {
  return std::make_shared<CRExecutionResult>(status, std::move(error));
}

std::string CRExecutionResult::description() const {
  return Format("<CRExecutionResult: %p, status: %llu, error: %@>", static_cast<const void*>(this),
                static_cast<unsigned long long>(status_), error_);
}
