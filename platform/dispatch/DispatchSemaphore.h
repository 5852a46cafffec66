// DispatchSemaphore: a counting semaphore, for handing a result from one thread to another or bounding how many
// users share a resource.
//
//   auto done = dispatch_semaphore_create(0);
//   dispatch_async(queue, [&] { result = compute(); dispatch_semaphore_signal(done); });
//   if (dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC)) != 0)
//     reportTimeout();
//
// `dispatch_semaphore_create` with a negative value gives no semaphore (nullptr). A wait takes one from the count,
// blocking while it is zero until a signal comes or the monotonic clock reaches the timeout (DispatchTime.h); it
// returns 0, or non-zero on a timeout (and then takes nothing). A signal adds one and wakes one waiter; it returns
// non-zero when a waiter was woken. Safe from any thread.
#pragma once

#include "platform/dispatch/DispatchTime.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class DispatchSemaphore {
public:
  explicit DispatchSemaphore(long value) : value_(value) {}
  DispatchSemaphore(const DispatchSemaphore&) = delete;
  DispatchSemaphore& operator=(const DispatchSemaphore&) = delete;

  long wait(dispatch_time_t timeout);
  long signal();

private:
  std::mutex lock_;
  std::condition_variable available_;
  long value_;
  long waiters_ = 0;
};

using dispatch_semaphore_t = std::shared_ptr<DispatchSemaphore>;

inline dispatch_semaphore_t dispatch_semaphore_create(long value) {
  return value < 0 ? nullptr : std::make_shared<DispatchSemaphore>(value);
}
inline long dispatch_semaphore_wait(const dispatch_semaphore_t& semaphore, dispatch_time_t timeout) {
  return semaphore->wait(timeout);
}
inline long dispatch_semaphore_signal(const dispatch_semaphore_t& semaphore) {
  return semaphore->signal();
}
