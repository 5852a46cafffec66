/*
 * Builds the error that cancellation checks throw: the cancellation domain with code 1.
 */
#include "platform/concurrency/CancellationError.h"

CancellationError::CancellationError() : ErrorException(Error::errorWithDomain(CancellationErrorDomain, 1)) {}
