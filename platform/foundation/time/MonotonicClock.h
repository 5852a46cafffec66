// MonotonicClock: the one clock of intervals for the platform layer, and the one owner of time. Media time, dispatch
// times and timers, run-loop timers, animations and sleeps all read it, so a test can stop it and move it by hand:
//
//   MonotonicClock::stop();                       // time stands still; work due later waits
//   dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), queue, [] { tick(); });
//   MonotonicClock::advance(std::chrono::seconds(5));  // tick() runs, reading now() as exactly +2 s
//   MonotonicClock::resume();                     // real time again, continuing from the stopped reading
//
// The clock is a std::chrono clock counting nanoseconds from an arbitrary fixed point; it never goes back, also not
// across stop and resume. The calendar clock (PlatformClock, Clock.h) is separate: moving one never moves the other.
//
// Ownership: only tests and the extension host stop, resume or advance the clock; everything else reads it. Whoever
// must act when time moves subscribes instead of moving it: a deadline through `schedule` (dispatch's timed work,
// run-loop timers and with them animation completions), the settling of an advance through `addAdvanceObserver`
// (dispatch, the main run loop). The clock knows none of its subscribers.
//
// Scheduling: `schedule` registers a deadline with a fire action. While the clock runs, the clock's own thread fires
// each action once its deadline has passed. While it is stopped, actions already due still fire at once, and
// `advance` fires the others in deadline order (ties in the order scheduled), setting the time to each deadline
// before its action and letting the advance observers (dispatch, the main run loop) settle the work it started, so
// that the work reads the deadline as the current time. Fire actions run without any lock of the clock held and
// must be short and never block: they hand work on (to a queue) and return.
//
// Conversions from seconds held in a double saturate instead of overflowing: NaN and negative values are zero, +inf
// and values beyond the range are the largest duration, which schedulers read as "never".
//
// Threading: everything may be called from any thread. `advance` must not be called from a fire action, and work
// that the calling thread itself holds up (a block of the serial queue it runs on) cannot be waited for: it runs
// after the advance, at the time reached.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class MonotonicClock {
public:
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<MonotonicClock, duration>;
  static constexpr bool is_steady = true;

  MonotonicClock() = delete;

  static time_point now() noexcept;
  // Seconds since the clock's fixed point, as media time is given.
  static double seconds() noexcept;

  // Stops the clock at its current reading; a stopped clock stays put.
  static void stop();
  // Back to real time, continuing from the stopped reading.
  static void resume();
  static bool isStopped() noexcept;
  // Moves a stopped clock forward by `by` (a zero or negative step still runs what is due now), firing what comes
  // due on the way in deadline order at its exact time. Stops the process when the clock runs.
  static void advance(duration by);
  // Moves a stopped clock forward to `target` (nothing happens for a target in the past), as `advance`.
  static void advanceTo(time_point target);

  // Scheduling, for the platform's schedulers. The token cancels; cancelling an entry that has fired, or an unknown
  // token, is ignored. A deadline of time_point::max() never fires and is not kept.
  using Token = std::uint64_t;
  static Token schedule(time_point deadline, std::function<void()> fire);
  static void cancel(Token token);

  // Called after each step of an advance, on the advancing thread, to let the work just fired finish. Registered
  // once per observer for the life of the process.
  static void addAdvanceObserver(std::function<void()> settle);

  // Waits on `condition` (with `lock` held, as std::condition_variable::wait_until does) until `ready` is true or the
  // clock has reached `deadline`; returns `ready()`. Stopped or advanced clocks are noticed within milliseconds.
  template <class Predicate>
  static bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, time_point deadline,
                        Predicate ready) {
    while (!ready()) {
      if (deadline == time_point::max()) {
        condition.wait_for(lock, kWaitSlice);
        continue;
      }
      const time_point current = now();
      if (current >= deadline)
        return ready();
      condition.wait_for(lock, isStopped() ? kStoppedWaitSlice : std::min<duration>(deadline - current, kWaitSlice));
    }
    return true;
  }
  // Blocks the calling thread until the clock reaches `deadline` (a sleeping task).
  static void sleepUntil(time_point deadline);
  static void sleepFor(duration interval) { sleepUntil(saturatingAdd(now(), interval)); }

  // `at + by`, held at time_point::max() instead of overflowing and at the clock's zero instead of going below it.
  static time_point saturatingAdd(time_point at, duration by) noexcept;

private:
  // Real waits are cut into slices so that a clock stopped meanwhile is noticed; a stopped clock is polled often
  // enough that waiters wake within a few milliseconds of an advance.
  static constexpr duration kWaitSlice = std::chrono::milliseconds(50);
  static constexpr duration kStoppedWaitSlice = std::chrono::milliseconds(1);
};

// Seconds held in a double as whole nanoseconds (truncated), saturating: NaN, negative values and -inf are 0; +inf
// and everything at or beyond 2^63 ns (about 292 years) are INT64_MAX.
std::int64_t nanosecondsFromSeconds(double seconds) noexcept;
// The same as a duration of the monotonic clock.
inline MonotonicClock::duration durationFromSeconds(double seconds) noexcept {
  return MonotonicClock::duration(nanosecondsFromSeconds(seconds));
}
