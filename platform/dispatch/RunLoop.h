// MainRunLoop: the loop of the main thread. The host drives it; it runs the blocks of the main queue and the timers
// scheduled on it, one at a time, on the main thread.
//
//   auto& loop = MainRunLoop::shared();
//   auto timer = loop.addRepeatingTimer(MainRunLoop::Clock::now(), std::chrono::milliseconds(16), [] { step(); });
//   loop.runFor(std::chrono::milliseconds(500));  // blocks and ticks as they come due
//   loop.cancelTimer(timer);
//
// Timers use the monotonic clock (MonotonicClock.h), not the calendar clock, so that a test which moves the
// calendar time neither fires nor stalls them. The loop subscribes to that clock and never moves it: a test or the
// host that stops the clock fires the timers by advancing it (to `nextTimerDate()`, say), and an advance made on the
// main thread outside the loop runs each timer at its exact fire date, in order. View animations end through such
// timers (UIViewAnimation.h); the loop itself knows nothing of views. A timer due at the same time as a queued block
// runs after it. A repeating timer that falls behind skips the missed ticks instead of firing them in a burst.
//
// Threading: `enqueue`, `addTimer*` and `cancelTimer` are safe from any thread. The run calls must be made on the
// main thread (isMainThread()) and not from inside a block or timer they run; breaking this stops the process with
// a message (Precondition.h).
#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/time/MonotonicClock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class MainRunLoop {
public:
  using Clock = MonotonicClock;
  using TimerId = std::uint64_t;

  static MainRunLoop& shared();

  // Queues a block to run on the next turn of the loop. The main queue's `async` lands here.
  void enqueue(dispatch_block_t block);

  // A timer that fires once at `fireDate` (at once when the date has passed). The id cancels it.
  TimerId addTimer(Clock::time_point fireDate, dispatch_block_t block);
  // A timer that fires at `firstFire` and then every `interval` (at least one microsecond) until cancelled.
  TimerId addRepeatingTimer(Clock::time_point firstFire, Clock::duration interval, dispatch_block_t block);
  // Cancels a timer; a timer that has already fired once-only, or an unknown id, is ignored. A timer cancelled from
  // inside a block of the same turn does not fire afterwards.
  void cancelTimer(TimerId timer);

  // Runs queued blocks, also those queued meanwhile, and the timers due when it started, until none is left; a timer
  // that comes due while it runs (also a repeating one whose block outlasts its interval) waits for the next run.
  // Returns the number of blocks and timer firings run.
  std::size_t runUntilIdle();
  // Runs blocks and timers as they come due, sleeping in between, until `deadline` has passed.
  void runUntil(Clock::time_point deadline);
  void runFor(Clock::duration duration) { runUntil(Clock::now() + duration); }
  // Runs blocks and timers as they come due until `condition` holds or `deadline` has passed, and answers
  // `condition()`. The condition is tested on the main thread before the first step and after every block and timer;
  // one made true by another thread is noticed within 10 ms of real time, also while the monotonic clock is stopped.
  bool runUntil(Clock::time_point deadline, const std::function<bool()>& condition);

  // True when a queued block or a due timer is waiting.
  bool hasPendingWork() const;
  // The fire date of the earliest timer, or Clock::time_point::max() when none is scheduled.
  Clock::time_point nextTimerDate() const;

  // Called by each step of an advance of the stopped monotonic clock: on the main thread and outside the loop, runs
  // the queued blocks and the timers due at the time reached; elsewhere it does nothing.
  void runDueWorkAfterClockAdvance();

private:
  MainRunLoop();
  struct Timer {
    Clock::time_point fireDate;
    Clock::duration interval; // zero for a once-only timer
    std::shared_ptr<dispatch_block_t> block;
    MonotonicClock::Token clockEntry; // lets an advance of the stopped clock stop at the fire date
  };
  // Runs one block or one timer due by `dueBy`; false when nothing was ready.
  bool runOne(Clock::time_point dueBy);
  // Registers the fire date with the monotonic clock (lock held).
  void scheduleWake(Timer& timer);
  void requireMainThread(const char* call) const;

  mutable std::mutex lock_;
  std::condition_variable wakeUp_;
  std::deque<dispatch_block_t> blocks_;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimer_ = 1;
  std::uint64_t changes_ = 0; // wakes a sleeping loop when work or an earlier timer arrives
  bool running_ = false;
};
