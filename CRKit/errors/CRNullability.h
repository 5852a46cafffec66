// The kit's absent-value warning: where a value that must be present turns out absent, the kit logs one fixed
// error-level message through the shared logger and goes on with the absent value.
//
//   Ref<NSString> name = cr_nonnull(dictionary->objectForKey("name"));  // logs when absent, returns it unchanged
//   if (!url) CRLogNullabilityWarning();
//
// Safe from any thread. The warning is logged through CRLogger::sharedLogger(): the logger sits above the errors
// layer (its events are value objects), so it installs itself as the warning's reporter when the kit loads instead of
// being included here. A warning given before that (from another file's load-time code) goes to standard error.
#pragma once

#include <cstdint>
#include <utility>

inline constexpr const char* CRNullabilityWarningMessage =
    "Nullable object can not be converted to nonnull because its value is nil";
inline constexpr const char* CRNullabilityWarningFile = "CRNullability";
inline constexpr std::int32_t CRNullabilityWarningLine = 17;
inline constexpr const char* CRNullabilityWarningCategory = "CRKit";

// Logs the absent-value warning at level 3 (ERROR), source CRNullability line 17, category "CRKit".
void CRLogNullabilityWarning();

namespace detail {
// Installs the function that logs the warning (CRLogger.cpp, at load time).
void setNullabilityReporter(void (*reporter)());
} // namespace detail

// Returns `value` unchanged, after logging the absent-value warning when it is absent (converts to false).
template <class T> T cr_nonnull(T value) {
  if (!value)
    CRLogNullabilityWarning();
  return value;
}
