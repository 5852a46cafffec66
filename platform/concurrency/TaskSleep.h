// sleep: suspends the current task for an interval of the monotonic clock (MonotonicClock.h), without holding a
// thread; the cancel of the task ends it early by throwing CancellationError.
//
//   co_await sleep(std::chrono::milliseconds(500));
//   co_await sleepNanoseconds(delay);   // a count in an unsigned 64-bit integer
//
// Contract:
// - Only a task's code awaits a sleep (elsewhere the process stops with a message). The task resumes on its queue
//   once the clock has reached the moment of the await plus the interval; a zero or negative interval still
//   suspends and resumes at once.
// - On a stopped clock the sleep ends when an advance reaches its moment, and the advance waits until the task has
//   run up to its next suspension, so a test can step through a task's waits without real time passing.
// - A task cancelled before the sleep, or while it sleeps, resumes at once with CancellationError; a sleep that has
//   already ended is not undone by a later cancel.
// - Intervals beyond the clock's range (about 292 years) never end, except by a cancel.
#pragma once

#include "platform/concurrency/Task.h"
#include "platform/foundation/time/MonotonicClock.h"

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <memory>

class TaskSleep {
public:
  explicit TaskSleep(MonotonicClock::duration interval) : interval_(interval) {}

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle);
  void await_resume();

  // How many tasks are suspended in a sleep right now, process-wide.
  static std::size_t sleepingCount();
  // Blocks until at least `count` tasks sleep, for at most `timeout` of real time; returns whether they do. Lets a
  // test that steps a stopped clock know that a task has reached its sleep.
  static bool waitForSleepers(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  struct State;

private:
  MonotonicClock::duration interval_;
  std::shared_ptr<State> state_;
  bool cancelledBefore_ = false;
};

inline TaskSleep sleep(MonotonicClock::duration interval) {
  return TaskSleep(interval);
}
// Counts at or beyond 2^63 ns are the clock's "never".
TaskSleep sleepNanoseconds(std::uint64_t nanoseconds);
