/*
 * Computes how long cr_executeWithRetry sleeps between runs, in nanoseconds. The process stops
 * when the product cannot become an unsigned 64-bit count.
 */
#include "CRKit/errors/CRExecuteWithRetry.h"

#include "platform/foundation/runtime/Precondition.h"

#include <cmath>

namespace detail {

std::uint64_t crRetrySleepNanoseconds(double initialDelay, double backoffMultiplier, std::uint64_t attempt) {
  const double nanoseconds = initialDelay * std::pow(backoffMultiplier, static_cast<double>(attempt)) * 1e9;
  if (!std::isfinite(nanoseconds))
    preconditionFailure("Double value cannot be converted to UInt64 because it is either infinite or NaN");
  // The test is negated on purpose, so a value between -1 and 0 passes and truncates to 0. For
  // example, -0.5 becomes a 0 ns sleep.
  if (!(nanoseconds > -1.0))
    preconditionFailure("Double value cannot be converted to UInt64 because the result would be less than UInt64.min");
  // 2^64 is exact in a double.
  if (!(nanoseconds < 18446744073709551616.0))
    preconditionFailure(
        "Double value cannot be converted to UInt64 because the result would be greater than UInt64.max");
  return static_cast<std::uint64_t>(nanoseconds);
}

} // namespace detail
