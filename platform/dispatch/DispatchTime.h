// dispatch_time_t: a moment on the monotonic clock (MonotonicClock.h) in nanoseconds, as dispatch_after, timer
// sources and the timed waits of groups and semaphores take it.
//
//   dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 250 * NSEC_PER_MSEC), queue, [] { retry(); });
//   dispatch_after(dispatch_time_seconds(DISPATCH_TIME_NOW, delay), queue, [] { retry(); });  // delay a double
//
// DISPATCH_TIME_NOW (0) means "the moment of the call" and DISPATCH_TIME_FOREVER "never". Arithmetic saturates: a
// moment beyond the clock's range is DISPATCH_TIME_FOREVER, one before its start is the earliest moment, which is
// always past. A delay in seconds held in a double is converted without undefined behaviour: NaN and negative
// delays mean "at once", +inf and delays beyond 292 years mean "never".
#pragma once

#include "platform/foundation/time/MonotonicClock.h"

#include <cstdint>

using dispatch_time_t = std::uint64_t;

inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
inline constexpr std::uint64_t NSEC_PER_SEC = 1'000'000'000ull;
inline constexpr std::uint64_t NSEC_PER_MSEC = 1'000'000ull;
inline constexpr std::uint64_t USEC_PER_SEC = 1'000'000ull;
inline constexpr std::uint64_t NSEC_PER_USEC = 1'000ull;

namespace detail {
// The clock's moment for `when`: now for DISPATCH_TIME_NOW, time_point::max() for DISPATCH_TIME_FOREVER.
inline MonotonicClock::time_point timePointOf(dispatch_time_t when) {
  if (when == DISPATCH_TIME_NOW)
    return MonotonicClock::now();
  if (when >= static_cast<dispatch_time_t>(MonotonicClock::time_point::max().time_since_epoch().count()))
    return MonotonicClock::time_point::max();
  return MonotonicClock::time_point(MonotonicClock::duration(static_cast<std::int64_t>(when)));
}
inline dispatch_time_t dispatchTimeOf(MonotonicClock::time_point at) {
  if (at == MonotonicClock::time_point::max())
    return DISPATCH_TIME_FOREVER;
  // 0 is DISPATCH_TIME_NOW: the clock's very start reads as the earliest real moment instead.
  const auto count = at.time_since_epoch().count();
  return count > 0 ? static_cast<dispatch_time_t>(count) : 1;
}
} // namespace detail

// `when` moved by `delta` nanoseconds (negative moves back).
inline dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t delta) {
  if (when == DISPATCH_TIME_FOREVER)
    return DISPATCH_TIME_FOREVER;
  return detail::dispatchTimeOf(
      MonotonicClock::saturatingAdd(detail::timePointOf(when), MonotonicClock::duration(delta)));
}

// `when` moved forward by `seconds`: NaN and negative delays give `when` itself, huge ones DISPATCH_TIME_FOREVER.
inline dispatch_time_t dispatch_time_seconds(dispatch_time_t when, double seconds) {
  if (when == DISPATCH_TIME_FOREVER)
    return DISPATCH_TIME_FOREVER;
  return detail::dispatchTimeOf(MonotonicClock::saturatingAdd(detail::timePointOf(when), durationFromSeconds(seconds)));
}
