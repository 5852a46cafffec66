// Media time: seconds on the platform's monotonic clock (MonotonicClock.h) since an arbitrary fixed point, as
// timers, frame callbacks and stopwatches read it. It never goes back, and a test that stops and advances the
// monotonic clock moves it too.
//
//   CFTimeInterval start = CACurrentMediaTime();
//   render();
//   CFTimeInterval took = CACurrentMediaTime() - start;
//
// Safe from any thread.
#pragma once

#include "platform/foundation/time/MonotonicClock.h"

using CFTimeInterval = double;

inline CFTimeInterval CACurrentMediaTime() {
  return MonotonicClock::seconds();
}
