// CRExecutionResultStatus: the outcome of one attempt in the delayed-retry machinery, a named enumeration (CREnum.h).
//
//   auto status = CRExecutionResultStatus::CRExecutionResultStatusRetryableFailure();
//   status->value();  // 1
//   status->name();   // "CRExecutionResultStatusRetryableFailure"
//
// Same contract as every CREnum: immutable, safe from any thread.
#pragma once

#include "CRKit/errors/CREnum.h"

#define CR_EXECUTION_RESULT_STATUS_FIELDS(X)                                                                           \
  X(CRExecutionResultStatusSuccess, 0)                                                                                 \
  X(CRExecutionResultStatusRetryableFailure, 1)                                                                        \
  X(CRExecutionResultStatusNonRetryableFailure, 2)

CR_DECLARE_ENUM(CRExecutionResultStatus, CR_EXECUTION_RESULT_STATUS_FIELDS)
