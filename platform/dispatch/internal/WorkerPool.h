// The pool of worker threads behind every serial and concurrent queue, and the bookkeeping that the queues, groups,
// semaphores and timer sources share: which queues the calling thread holds, how a waiting worker is stood in for,
// and which timed work an advance of the stopped clock waits for.
#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace detail {

// A sync caller waiting for its turn on a queue.
struct SyncWaiter {
  std::mutex lock;
  std::condition_variable turn;
  bool ready = false;
  void wake();
  void wait();
};

class WorkerPool {
public:
  static WorkerPool& shared();

  // Runs `item` of `queue` on a worker.
  void post(std::shared_ptr<DispatchQueue> queue, DispatchQueue::Item item);

  // Marks the calling thread as waiting (in a sync, group or semaphore wait) for its lifetime. When the thread is a
  // worker and work is waiting, another thread takes its place.
  class BlockingScope {
  public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

  private:
    bool counted_;
  };

private:
  WorkerPool();
  struct Job {
    std::shared_ptr<DispatchQueue> queue;
    DispatchQueue::Item item;
  };
  void work();
  void startThreadIfShort(std::unique_lock<std::mutex>& guard);
  struct State;
  State* state_;
};

// The queues whose blocks the calling thread is running (a worker's block, a sync caller's block), innermost last.
bool holdsQueue(const DispatchQueue* queue);
class HoldingQueue {
public:
  explicit HoldingQueue(const DispatchQueue* queue);
  ~HoldingQueue();
  HoldingQueue(const HoldingQueue&) = delete;
  HoldingQueue& operator=(const HoldingQueue&) = delete;
};

// Hands `block` to `queue` as work fired by the monotonic clock: an advance of the stopped clock waits until it has
// run, unless the advancing thread holds the queue itself. The main queue's work is run by the advance instead, when
// it is made on the main thread outside the main run loop.
void submitTimedWork(const dispatch_queue_t& queue, dispatch_block_t block, bool barrier = false);

// Registers, once, the waiting for timed work with the monotonic clock's advances.
void observeClockAdvances();

} // namespace detail
