// PlatformClock: the one source of "now" for the platform layer and the kit.
//
// Everything that reads the current calendar moment (NSDate::date(), log time stamps, expiry checks) goes through
// `PlatformClock::now()`, so tests can pin the moment:
//
//   PlatformClock::setFixedNow(1'700'000'000.0);   // every reader now sees this moment
//   NSDate::date()->timeIntervalSince1970();       // 1700000000
//   PlatformClock::reset();                        // back to the system clock
//
// Intervals, timers, delays and sleeps do not read this clock but the monotonic one (MonotonicClock.h), so moving
// the calendar moment neither fires nor stalls them.
//
// `now()` is seconds since 1970-01-01 00:00:00 UTC with sub-microsecond resolution. All operations are safe from
// any thread; a fixed moment set on one thread is seen by every thread's next reading.
#pragma once

class PlatformClock {
public:
  PlatformClock() = delete;

  // Seconds since 1970: the fixed moment when one is set, the system's real-time clock otherwise.
  static double now();
  static void setFixedNow(double secondsSince1970);
  // Moves a fixed moment forward (or back, for a negative interval); without a fixed moment it fixes the clock at
  // the current real time plus the interval.
  static void advance(double seconds);
  // Back to the system clock.
  static void reset();
  static bool isFixed();
};
