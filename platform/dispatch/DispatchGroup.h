// DispatchGroup: waits for a set of work items, by blocking or by a block submitted when the last one is done.
//
//   auto group = dispatch_group_create();
//   for (auto& file : files)
//     dispatch_group_async(group, queue, [file] { index(file); });
//   dispatch_group_notify(group, dispatch_get_main_queue(), [] { showIndex(); });
//   long timedOut = dispatch_group_wait(group, dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC));
//
// The group counts the work it waits for: `dispatch_group_enter` adds one, `dispatch_group_leave` takes one away
// (a leave without its enter stops the process), `dispatch_group_async` does both around a block. When the count
// falls to zero, every block given to `dispatch_group_notify` so far goes to its queue, once; a notify on an empty
// group goes at once. `dispatch_group_wait` blocks until the count is zero or the monotonic clock reaches the
// timeout (DispatchTime.h) and returns 0, or non-zero on a timeout. All calls are safe from any thread.
#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class DispatchGroup {
public:
  DispatchGroup() = default;
  DispatchGroup(const DispatchGroup&) = delete;
  DispatchGroup& operator=(const DispatchGroup&) = delete;

  void enter();
  void leave();
  void notify(const dispatch_queue_t& queue, dispatch_block_t block);
  long wait(dispatch_time_t timeout);

private:
  std::mutex lock_;
  std::condition_variable empty_;
  long count_ = 0;
  std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifications_;
};

using dispatch_group_t = std::shared_ptr<DispatchGroup>;

inline dispatch_group_t dispatch_group_create() {
  return std::make_shared<DispatchGroup>();
}
inline void dispatch_group_enter(const dispatch_group_t& group) {
  group->enter();
}
inline void dispatch_group_leave(const dispatch_group_t& group) {
  group->leave();
}
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
inline void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue,
                                  dispatch_block_t block) {
  group->notify(queue, std::move(block));
}
inline long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout) {
  return group->wait(timeout);
}
