// DispatchQueue: where work runs. The main queue's blocks run on the main thread when the host drives the main run
// loop (RunLoop.h); a serial queue runs its blocks one at a time on a thread of its own. Further kinds (concurrent
// queues) derive from the same base.
//
//   dispatch_async(dispatch_get_main_queue(), [] { view->setNeedsDisplay(); });
//   MainRunLoop::shared().runUntilIdle();  // on the main thread: runs the block above
//   auto queue = dispatch_queue_create("com.example.worker");
//   dispatch_async(queue, [] { compress(); });
//
// The main thread is the process's initial thread (the one that runs `main` and the static initialisers), fixed
// for the life of the process, whoever touches the main queue first. `dispatch_async` may be called from any thread;
// it never runs the block before returning, also when called on the main thread. Blocks of one queue run one at a
// time in the order they were submitted.
#pragma once

#include <functional>
#include <memory>
#include <string>

using dispatch_block_t = std::function<void()>;

class DispatchQueue {
public:
  explicit DispatchQueue(std::string label) : label_(std::move(label)) {}
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;
  virtual ~DispatchQueue() = default;

  const std::string& label() const { return label_; }
  // Queues `block`; it runs later on the queue's thread. An empty block is ignored.
  virtual void async(dispatch_block_t block) = 0;

private:
  std::string label_;
};

using dispatch_queue_t = std::shared_ptr<DispatchQueue>;

// A serial queue with its own thread. Letting go of the last reference waits for the blocks already queued to
// finish (unless that happens on the queue's own thread, which then finishes them and ends by itself).
dispatch_queue_t dispatch_queue_create(std::string label);

// The queue served by the main run loop, label "com.apple.main-thread". Never destroyed.
const dispatch_queue_t& dispatch_get_main_queue();

inline void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
  queue->async(std::move(block));
}

// True on the process's initial thread.
bool isMainThread();
