/*
 * Counting semaphore under one mutex; waiters_ counts blocked waits so signal can report whether
 * one was woken.
 */
#include "platform/dispatch/DispatchSemaphore.h"

#include "platform/dispatch/internal/WorkerPool.h"

long DispatchSemaphore::wait(dispatch_time_t timeout) {
  const MonotonicClock::time_point deadline = detail::timePointOf(timeout);
  std::unique_lock guard(lock_);
  if (value_ == 0) {
    guard.unlock();
    // Declared with the lock released, letting the pool stand in another thread while this worker
    // blocks.
    detail::WorkerPool::BlockingScope blocking;
    guard.lock();
    ++waiters_;
    const bool got = MonotonicClock::waitUntil(guard, available_, deadline, [&] { return value_ > 0; });
    --waiters_;
    if (!got)
      return 1;
  }
  --value_;
  return 0;
}

long DispatchSemaphore::signal() {
  std::lock_guard guard(lock_);
  ++value_;
  if (waiters_ == 0)
    return 0;
  available_.notify_one();
  return 1;
}
