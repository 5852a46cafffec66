/*
 * Counts outstanding work under one mutex. The leave that brings the count to zero wakes the
 * blocked waiters, then submits the queued notify blocks to their queues outside the lock.
 */
#include "platform/dispatch/DispatchGroup.h"

#include "platform/dispatch/internal/WorkerPool.h"
#include "platform/foundation/runtime/Precondition.h"

void DispatchGroup::enter() {
  std::lock_guard guard(lock_);
  ++count_;
}

void DispatchGroup::leave() {
  std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> due;
  {
    std::lock_guard guard(lock_);
    crPrecondition(count_ > 0, "dispatch_group_leave called more often than dispatch_group_enter");
    if (--count_ > 0)
      return;
    due.swap(notifications_);
    empty_.notify_all();
  }
  for (auto& [queue, block] : due)
    queue->async(std::move(block));
}

void DispatchGroup::notify(const dispatch_queue_t& queue, dispatch_block_t block) {
  if (!block)
    return;
  {
    std::lock_guard guard(lock_);
    if (count_ > 0) {
      notifications_.emplace_back(queue, std::move(block));
      return;
    }
  }
  queue->async(std::move(block));
}

long DispatchGroup::wait(dispatch_time_t timeout) {
  const MonotonicClock::time_point deadline = detail::timePointOf(timeout);
  detail::WorkerPool::BlockingScope blocking;
  std::unique_lock guard(lock_);
  // Returns 0 once the count is zero, or 1 when the deadline passes first; the blocking scope lets
  // the pool add a thread meanwhile.
  return MonotonicClock::waitUntil(guard, empty_, deadline, [&] { return count_ == 0; }) ? 0 : 1;
}

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
  if (!block)
    return;
  group->enter();
  queue->async([group, block = std::move(block)] {
    struct Leave {
      const dispatch_group_t& group;
      // Runs in the destructor, so leave happens whether the block returns or unwinds.
      ~Leave() { group->leave(); }
    } leave{group};
    block();
  });
}
