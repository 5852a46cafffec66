// CancellationError: what a cancelled task's cooperative checks throw (`checkCancellation`, an interrupted `sleep`).
//
//   try {
//     co_await sleep(std::chrono::seconds(5));
//   } catch (const CancellationError&) {
//     cleanUp();  // the task was cancelled while it slept
//   }
//
// It is an ErrorException like every run-time failure of the typed interfaces, carrying the error the platform
// bridges its cancellation to: domain "Swift.CancellationError", code 1, no user-info. Immutable; safe to copy.
#pragma once

#include "platform/foundation/values/ErrorException.h"

inline constexpr const char* CancellationErrorDomain = "Swift.CancellationError";

class CancellationError : public ErrorException {
public:
  CancellationError();
};
