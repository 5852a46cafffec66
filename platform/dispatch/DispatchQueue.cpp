#include "platform/dispatch/DispatchQueue.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/internal/WorkerPool.h"
#include "platform/foundation/runtime/Precondition.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <unordered_set>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace detail {
namespace {

thread_local std::vector<const DispatchQueue*> tHeldQueues;
thread_local bool tIsWorker = false;

// After this many blocks in a row from one queue a worker goes back to the pool, so that other queues get a turn.
constexpr int kBatch = 16;
// A serial queue's blocks run in batches taken under one lock; after this many the worker gives the others a turn.
constexpr int kSerialBudget = 256;
// Workers blocked in waits are stood in for up to this many threads in all; past it, a thread is added only while
// every thread waits, since the work they wait for may be what is queued (a task blocking on another's result).
constexpr int kMaxThreads = 256;

void runBlock(const DispatchQueue& queue, const dispatch_block_t& block) {
  try {
    block();
  } catch (const std::exception& error) {
    preconditionFailure("uncaught exception in a block of the queue \"" + queue.label() + "\": " + error.what());
  } catch (...) {
    preconditionFailure("uncaught exception in a block of the queue \"" + queue.label() + "\"");
  }
}

struct TimedWork {
  std::mutex lock;
  std::condition_variable done;
  std::unordered_multiset<const DispatchQueue*> pending;
};

TimedWork& timedWork() {
  static auto* value = new TimedWork();
  return *value;
}

// After a step of an advance: waits for the timed work that other threads run. On the main thread it runs what the
// main run loop has due meanwhile, also while it waits: a timed block may be waiting for the main queue itself.
void settleTimedWork() {
  TimedWork& work = timedWork();
  const bool onMain = isMainThread();
  auto settled = [&] {
    return std::all_of(work.pending.begin(), work.pending.end(), [](const DispatchQueue* q) { return holdsQueue(q); });
  };
  while (true) {
    {
      WorkerPool::BlockingScope blocking;
      std::unique_lock guard(work.lock);
      if (!onMain) {
        work.done.wait(guard, settled);
        return;
      }
      if (work.done.wait_for(guard, std::chrono::milliseconds(1), settled))
        break;
    }
    MainRunLoop::shared().runDueWorkAfterClockAdvance();
  }
  MainRunLoop::shared().runDueWorkAfterClockAdvance();
}

} // namespace

void SyncWaiter::wake() {
  std::lock_guard guard(lock);
  ready = true;
  turn.notify_one();
}

void SyncWaiter::wait() {
  WorkerPool::BlockingScope blocking;
  std::unique_lock guard(lock);
  turn.wait(guard, [&] { return ready; });
}

struct WorkerPool::State {
  std::mutex lock;
  std::condition_variable available;
  std::deque<Job> jobs;
  int target = 2;
  int threads = 0;
  int idle = 0;
  int wakeups = 0; // idle threads told to wake that have not yet
  int blocked = 0;
};

WorkerPool& WorkerPool::shared() {
  static auto* pool = new WorkerPool();
  return *pool;
}

WorkerPool::WorkerPool() : state_(new State()) {
  state_->target = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
  observeClockAdvances();
}

void WorkerPool::startThreadIfShort(std::unique_lock<std::mutex>&) {
  State& s = *state_;
  if (s.threads - s.blocked >= s.target || (s.threads >= kMaxThreads && s.blocked < s.threads))
    return;
  ++s.threads;
  std::thread([this] { work(); }).detach();
}

void WorkerPool::post(std::shared_ptr<DispatchQueue> queue, DispatchQueue::Item item) {
  State& s = *state_;
  std::unique_lock guard(s.lock);
  s.jobs.push_back({std::move(queue), std::move(item)});
  if (s.idle > s.wakeups) {
    ++s.wakeups;
    s.available.notify_one();
  } else {
    startThreadIfShort(guard);
  }
}

void WorkerPool::work() {
  tIsWorker = true;
  State& s = *state_;
  std::unique_lock guard(s.lock);
  while (true) {
    if (s.jobs.empty()) {
      // Threads that stood in for blocked workers leave once those are back.
      if (s.threads - s.blocked > s.target) {
        --s.threads;
        return;
      }
      ++s.idle;
      s.available.wait(guard);
      --s.idle;
      if (s.wakeups > 0)
        --s.wakeups;
      continue;
    }
    Job job = std::move(s.jobs.front());
    s.jobs.pop_front();
    guard.unlock();
    job.queue->perform(std::move(job.item));
    job = {}; // the queue may go with it: outside the lock
    guard.lock();
  }
}

WorkerPool::BlockingScope::BlockingScope() : counted_(tIsWorker) {
  if (!counted_)
    return;
  WorkerPool& pool = shared();
  State& s = *pool.state_;
  std::unique_lock guard(s.lock);
  ++s.blocked;
  if (!s.jobs.empty() && s.idle <= s.wakeups)
    pool.startThreadIfShort(guard);
}

WorkerPool::BlockingScope::~BlockingScope() {
  if (!counted_)
    return;
  State& s = *shared().state_;
  std::lock_guard guard(s.lock);
  --s.blocked;
}

bool holdsQueue(const DispatchQueue* queue) {
  if (queue->kind() == DispatchQueue::Kind::main && isMainThread())
    return true;
  return std::find(tHeldQueues.begin(), tHeldQueues.end(), queue) != tHeldQueues.end();
}

HoldingQueue::HoldingQueue(const DispatchQueue* queue) {
  tHeldQueues.push_back(queue);
}

HoldingQueue::~HoldingQueue() {
  tHeldQueues.pop_back();
}

void submitTimedWork(const dispatch_queue_t& queue, dispatch_block_t block, bool barrier) {
  if (queue->kind() == DispatchQueue::Kind::main) {
    queue->async(std::move(block));
    return;
  }
  TimedWork& work = timedWork();
  {
    std::lock_guard guard(work.lock);
    work.pending.insert(queue.get());
  }
  auto tracked = [queue = queue.get(), block = std::move(block)] {
    struct Done {
      const DispatchQueue* queue;
      ~Done() {
        TimedWork& work = timedWork();
        std::lock_guard guard(work.lock);
        work.pending.erase(work.pending.find(queue));
        work.done.notify_all();
      }
    } done{queue};
    block();
  };
  if (barrier)
    queue->barrierAsync(std::move(tracked));
  else
    queue->async(std::move(tracked));
}

void observeClockAdvances() {
  static const bool registered = [] {
    MonotonicClock::addAdvanceObserver(settleTimedWork);
    return true;
  }();
  (void)registered;
}

} // namespace detail

DispatchQueue::DispatchQueue(std::string label, Kind kind) : label_(std::move(label)), kind_(kind) {}

DispatchQueue::~DispatchQueue() = default;

void DispatchQueue::submit(dispatch_block_t block, bool barrier) {
  if (!block)
    return;
  if (kind_ == Kind::main) {
    MainRunLoop::shared().enqueue(std::move(block));
    return;
  }
  std::unique_lock guard(lock_);
  waiting_.push_back({std::move(block), barrier, nullptr});
  startReady(guard, nullptr);
}

void DispatchQueue::startReady(std::unique_lock<std::mutex>&, Item* runHere) {
  while (!waiting_.empty() && !exclusiveRunning_) {
    Item& head = waiting_.front();
    if (exclusive(head)) {
      if (running_ > 0)
        break;
      exclusiveRunning_ = true;
    } else {
      ++running_;
    }
    Item item = std::move(head);
    waiting_.pop_front();
    if (item.waiter) {
      --syncWaiters_;
      item.waiter->wake();
    } else if (runHere && !runHere->block)
      *runHere = std::move(item);
    else
      detail::WorkerPool::shared().post(shared_from_this(), std::move(item));
  }
}

void DispatchQueue::finished(bool wasExclusive, Item* runHere) {
  std::unique_lock guard(lock_);
  if (wasExclusive)
    exclusiveRunning_ = false;
  else
    --running_;
  startReady(guard, runHere);
}

void DispatchQueue::perform(Item item) {
  if (kind_ == Kind::serial) {
    drainSerial(std::move(item));
    return;
  }
  for (int batch = 1;; ++batch) {
    const bool wasExclusive = exclusive(item);
    {
      detail::HoldingQueue holding(this);
      detail::runBlock(*this, item.block);
    }
    item.block = nullptr; // what the block captured goes before the next one starts
    Item next;
    finished(wasExclusive, batch < detail::kBatch ? &next : nullptr);
    if (!next.block)
      return;
    item = std::move(next);
  }
}

void DispatchQueue::drainSerial(Item first) {
  // The queue is ours (exclusiveRunning_) until it is empty, handed to a sync caller, or handed back to the pool.
  std::deque<Item> batch;
  batch.push_back(std::move(first));
  int ran = 0;
  while (true) {
    {
      detail::HoldingQueue holding(this);
      for (; !batch.empty(); batch.pop_front(), ++ran)
        detail::runBlock(*this, batch.front().block);
    }
    std::unique_lock guard(lock_);
    if (waiting_.empty()) {
      exclusiveRunning_ = false;
      return;
    }
    if (ran >= detail::kSerialBudget) {
      Item next = std::move(waiting_.front());
      waiting_.pop_front();
      if (next.waiter) {
        --syncWaiters_;
        next.waiter->wake();
      } else {
        detail::WorkerPool::shared().post(shared_from_this(), std::move(next));
      }
      return;
    }
    if (syncWaiters_ == 0) {
      batch.swap(waiting_);
      continue;
    }
    while (!waiting_.empty() && !waiting_.front().waiter) {
      batch.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    if (batch.empty()) { // a sync caller is next in line: the queue passes to it
      --syncWaiters_;
      detail::SyncWaiter* waiter = waiting_.front().waiter;
      waiting_.pop_front();
      waiter->wake();
      return;
    }
  }
}

void DispatchQueue::runSync(const dispatch_block_t& block, bool barrier) {
  if (!block)
    return;
  if (kind_ == Kind::main) {
    if (isMainThread())
      preconditionFailure("dispatch_sync called on the main queue \"" + label_ +
                          "\" from the main thread: it would wait for itself forever");
    detail::SyncWaiter waiter;
    MainRunLoop::shared().enqueue([&] {
      struct Wake {
        detail::SyncWaiter& waiter;
        ~Wake() { waiter.wake(); }
      } wake{waiter};
      block();
    });
    waiter.wait();
    return;
  }
  const bool isExclusive = kind_ == Kind::serial || barrier;
  if (detail::holdsQueue(this)) {
    if (isExclusive)
      preconditionFailure("dispatch_sync called on the queue \"" + label_ +
                          "\" already owned by the current thread: it would wait for itself forever");
    block(); // a reader inside a reader: nothing exclusive can be running
    return;
  }
  detail::SyncWaiter waiter;
  bool mustWait;
  {
    std::unique_lock guard(lock_);
    mustWait = !waiting_.empty() || exclusiveRunning_ || (isExclusive && running_ > 0);
    if (mustWait) {
      waiting_.push_back({nullptr, barrier, &waiter});
      ++syncWaiters_;
    } else if (isExclusive)
      exclusiveRunning_ = true;
    else
      ++running_;
  }
  if (mustWait)
    waiter.wait(); // our turn: the queue has counted us as running
  struct Finish {
    DispatchQueue& queue;
    bool isExclusive;
    ~Finish() { queue.finished(isExclusive, nullptr); }
  } finish{*this, isExclusive};
  detail::HoldingQueue holding(this);
  block();
}

dispatch_queue_t dispatch_queue_create(std::string label, dispatch_queue_attr_t attr) {
  return std::make_shared<DispatchQueue>(std::move(label), attr == DISPATCH_QUEUE_CONCURRENT
                                                               ? DispatchQueue::Kind::concurrent
                                                               : DispatchQueue::Kind::serial);
}

const dispatch_queue_t& dispatch_get_main_queue() {
  static const auto* queue =
      new dispatch_queue_t(std::make_shared<DispatchQueue>("com.apple.main-thread", DispatchQueue::Kind::main));
  return *queue;
}

const dispatch_queue_t& dispatch_get_global_queue(long, unsigned long) {
  static const auto* queue = new dispatch_queue_t(
      std::make_shared<DispatchQueue>("com.apple.root.default-qos", DispatchQueue::Kind::concurrent));
  return *queue;
}

void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block) {
  if (!block)
    return;
  const MonotonicClock::time_point deadline = detail::timePointOf(when);
  if (deadline == MonotonicClock::time_point::max())
    return;
  if (deadline <= MonotonicClock::now()) {
    queue->async(std::move(block));
    return;
  }
  MonotonicClock::schedule(
      deadline, [queue, block = std::move(block)]() mutable { detail::submitTimedWork(queue, std::move(block)); });
}

bool isMainThread() {
  // Linux gives the initial thread the process id as its thread id, so no thread has to register itself first.
  static const pid_t process = getpid();
  return static_cast<pid_t>(syscall(SYS_gettid)) == process;
}
