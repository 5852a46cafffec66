// DispatchQueue: where work runs. Serial and concurrent queues share one pool of worker threads sized from the
// processor's cores; the main queue's blocks run on the main thread when the host drives the main run loop
// (RunLoop.h).
//
//   auto queue = dispatch_queue_create("com.example.worker");                       // serial
//   dispatch_async(queue, [] { compress(); });
//   auto table = dispatch_queue_create("com.example.table", DISPATCH_QUEUE_CONCURRENT);
//   dispatch_sync(table, [&] { value = read(); });                                   // beside other readers
//   dispatch_barrier_async(table, [] { write(); });                                  // alone on the queue
//   dispatch_async(dispatch_get_main_queue(), [] { view->setNeedsDisplay(); });
//
// Contract:
// - A serial queue runs its blocks one at a time in the order submitted. A concurrent queue runs its blocks side
//   by side, in the order submitted to start; a barrier block starts once every block before it has finished and
//   runs alone: blocks after it wait until it has finished. On a serial queue or the main queue a barrier is an
//   ordinary block.
// - `dispatch_async` may be called from any thread and never runs the block before returning. `dispatch_sync` runs
//   the block on the calling thread once the queue lets it, and returns after it. A sync onto a serial queue (or a
//   barrier sync onto any queue) from a block that queue is running would wait for itself forever: it stops the
//   process with a message naming the queue (Precondition.h), as does a sync onto the main queue from the main
//   thread. A plain sync onto a concurrent queue the caller is already running on runs at once.
// - `dispatch_after` hands the block to the queue once the monotonic clock reaches the moment (DispatchTime.h); at
//   DISPATCH_TIME_FOREVER it never runs and is released at once.
// - A block that throws stops the process with the exception's message: no queue has anyone to catch it.
// - A queue lives while anyone holds it or it has blocks waiting; letting go of it does not wait for its blocks.
// - Workers block in sync, group and semaphore waits without starving the pool: a blocked worker is stood in for
//   by another thread while work waits.
//
// The main thread is the process's initial thread (the one that runs `main` and the static initialisers), fixed
// for the life of the process, whoever touches the main queue first.
#pragma once

#include "platform/dispatch/DispatchTime.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

using dispatch_block_t = std::function<void()>;

enum class dispatch_queue_attr_t { serial, concurrent };
inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_SERIAL = dispatch_queue_attr_t::serial;
inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_CONCURRENT = dispatch_queue_attr_t::concurrent;

namespace detail {
class WorkerPool;
struct SyncWaiter;
} // namespace detail

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
  enum class Kind { main, serial, concurrent };

  // Made through dispatch_queue_create or dispatch_get_main_queue.
  DispatchQueue(std::string label, Kind kind);
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;
  ~DispatchQueue();

  const std::string& label() const { return label_; }
  Kind kind() const { return kind_; }

  // Queues `block`; an empty block is ignored.
  void async(dispatch_block_t block) { submit(std::move(block), false); }
  void barrierAsync(dispatch_block_t block) { submit(std::move(block), true); }
  // Runs `block` on the calling thread once the queue lets it; returns after it.
  void sync(const dispatch_block_t& block) { runSync(block, false); }
  void barrierSync(const dispatch_block_t& block) { runSync(block, true); }

private:
  friend class detail::WorkerPool;
  struct Item {
    dispatch_block_t block;
    bool barrier = false;
    detail::SyncWaiter* waiter = nullptr; // a sync caller to wake instead of a block to run
  };
  void submit(dispatch_block_t block, bool barrier);
  void runSync(const dispatch_block_t& block, bool barrier);
  // Takes the items that may start now (lock held) and hands them on: sync callers are woken, blocks go to the
  // pool, except that the first may be returned for the calling worker to run itself.
  void startReady(std::unique_lock<std::mutex>& guard, Item* runHere);
  // A block (or sync caller) has finished: frees its place and starts what it held up.
  void finished(bool exclusive, Item* runHere);
  // Runs one block on a worker, then up to a batch of the queue's next blocks in line.
  void perform(Item item);
  // A serial queue's worker: runs the waiting blocks in batches taken under one lock.
  void drainSerial(Item first);
  bool exclusive(const Item& item) const { return kind_ != Kind::concurrent || item.barrier; }

  std::string label_;
  Kind kind_;
  std::mutex lock_;
  std::deque<Item> waiting_;
  std::size_t running_ = 0;       // non-exclusive blocks running
  bool exclusiveRunning_ = false; // a serial block or a barrier is running
  std::size_t syncWaiters_ = 0;   // sync callers among the waiting items
};

using dispatch_queue_t = std::shared_ptr<DispatchQueue>;

// A new queue, serial unless DISPATCH_QUEUE_CONCURRENT is given.
dispatch_queue_t dispatch_queue_create(std::string label, dispatch_queue_attr_t attr = DISPATCH_QUEUE_SERIAL);

// The queue served by the main run loop, label "com.apple.main-thread". Never destroyed.
const dispatch_queue_t& dispatch_get_main_queue();

// The process-wide concurrent queue (one for every priority), label "com.apple.root.default-qos". Never destroyed.
const dispatch_queue_t& dispatch_get_global_queue(long identifier = 0, unsigned long flags = 0);

inline void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
  queue->async(std::move(block));
}
inline void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block) {
  queue->sync(block);
}
inline void dispatch_barrier_async(const dispatch_queue_t& queue, dispatch_block_t block) {
  queue->barrierAsync(std::move(block));
}
inline void dispatch_barrier_sync(const dispatch_queue_t& queue, const dispatch_block_t& block) {
  queue->barrierSync(block);
}
inline const char* dispatch_queue_get_label(const dispatch_queue_t& queue) {
  return queue->label().c_str();
}

// Hands `block` to `queue` once the monotonic clock reaches `when`.
void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block);

// True on the process's initial thread.
bool isMainThread();
