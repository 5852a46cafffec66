/*
 * Holds the state behind a task. A thread-local pointer names the task whose code the thread runs,
 * and CurrentTaskScope sets it around each resume. Cancel moves the registered handlers out under
 * the lock, marks their ids as running and calls them outside it, so a remover can wait for one
 * that is in flight. Finish sets done_ under the same lock that resumeWhenDone checks, then
 * schedules each awaiting coroutine on its own task's queue.
 */
#include "platform/concurrency/internal/TaskCore.h"

#include "platform/dispatch/internal/WorkerPool.h"
#include "platform/foundation/runtime/Precondition.h"

#include <algorithm>
#include <string>

namespace detail {
namespace {
thread_local TaskCore* tCurrent = nullptr;
} // namespace

TaskCore* TaskCore::current() noexcept {
  return tCurrent;
}

// Keeping the previous value lets scopes nest: when the inner one ends, the outer task is current
// again.
CurrentTaskScope::CurrentTaskScope(TaskCore* core) noexcept : previous_(tCurrent) {
  tCurrent = core;
}

CurrentTaskScope::~CurrentTaskScope() {
  tCurrent = previous_;
}

std::shared_ptr<TaskCore> requireCurrentTask(const char* operation) {
  TaskCore* core = TaskCore::current();
  if (!core)
    preconditionFailure(std::string(operation) + " needs a running task: await it from a Task's code");
  return core->shared_from_this();
}

void TaskCore::cancel() {
  std::vector<std::pair<HandlerID, std::function<void()>>> handlers;
  {
    std::lock_guard guard(lock_);
    // A second cancel returns here, so each handler runs at most once.
    if (cancelled_.load(std::memory_order_relaxed))
      return;
    cancelled_.store(true, std::memory_order_release);
    handlers.swap(handlers_);
    for (const auto& entry : handlers)
      runningHandlers_.push_back(entry.first);
    // Lets a handler that removes a handler on this same thread skip the wait, which would
    // otherwise be a wait for itself.
    cancellingThread_ = std::this_thread::get_id();
  }
  for (auto& [id, handler] : handlers) {
    // Called without the lock, so a handler may call back into this core without deadlocking.
    handler();
    handler = nullptr; // what it captured goes before its remover is let go
    std::lock_guard guard(lock_);
    runningHandlers_.erase(std::find(runningHandlers_.begin(), runningHandlers_.end(), id));
    handlersDone_.notify_all();
  }
}

TaskCore::HandlerID TaskCore::addCancellationHandler(std::function<void()> handler) {
  {
    std::lock_guard guard(lock_);
    // Checked under the lock that cancel holds for its swap, so a new handler is never lost: it
    // either lands in the list that cancel takes or sees the flag and runs below.
    if (!cancelled_.load(std::memory_order_relaxed)) {
      const HandlerID id = nextHandler_++;
      handlers_.emplace_back(id, std::move(handler));
      return id;
    }
  }
  handler();
  // Ids start at 1, so 0 is never handed out and the remover treats it as nothing to do.
  return 0;
}

void TaskCore::removeCancellationHandler(HandlerID id) {
  if (id == 0)
    return;
  std::unique_lock guard(lock_);
  auto found = std::find_if(handlers_.begin(), handlers_.end(), [id](const auto& entry) { return entry.first == id; });
  // Still registered, so it has not run and now never will.
  if (found != handlers_.end()) {
    auto handler = std::move(found->second);
    handlers_.erase(found);
    guard.unlock(); // the handler's captures may own objects whose destructors need this task
    return;
  }
  if (cancellingThread_ == std::this_thread::get_id())
    return; // removed from inside a handler: it is running on this very thread
  auto running = [&] {
    return std::find(runningHandlers_.begin(), runningHandlers_.end(), id) != runningHandlers_.end();
  };
  if (!running())
    return;
  WorkerPool::BlockingScope blocking;
  handlersDone_.wait(guard, [&] { return !running(); });
}

void TaskCore::waitUntilDone() {
  if (current() == this)
    preconditionFailure("Task::get called from the task's own code: the task would wait for itself for ever");
  std::unique_lock guard(lock_);
  if (done_)
    return;
  WorkerPool::BlockingScope blocking;
  finished_.wait(guard, [&] { return done_; });
}

bool TaskCore::resumeWhenDone(std::coroutine_handle<> awaiting, std::shared_ptr<TaskCore> awaitingCore) {
  if (awaitingCore.get() == this)
    preconditionFailure("A task awaits its own result: it would wait for itself for ever");
  std::lock_guard guard(lock_);
  // Checked under the lock that finish holds to set done_. A continuation is therefore either
  // taken by finish or refused here, and on a refusal the caller goes on at once.
  if (done_)
    return false;
  continuations_.push_back({awaiting, std::move(awaitingCore)});
  return true;
}

void TaskCore::finish() {
  std::vector<Continuation> continuations;
  std::vector<std::pair<HandlerID, std::function<void()>>> handlers; // released after the lock: see above
  {
    std::lock_guard guard(lock_);
    done_ = true;
    continuations.swap(continuations_);
    // Handlers can no longer fire: the task's code is over.
    handlers.swap(handlers_);
    finished_.notify_all();
  }
  for (auto& continuation : continuations)
    continuation.core->schedule(continuation.handle);
}

void TaskCore::schedule(std::coroutine_handle<> handle) {
  // The captured shared pointer keeps the core alive until the coroutine has resumed.
  executor_->async([core = shared_from_this(), handle] { core->resumeHere(handle); });
}

void TaskCore::scheduleTimed(std::coroutine_handle<> handle) {
  submitTimedWork(executor_, [core = shared_from_this(), handle] { core->resumeHere(handle); });
}

void TaskCore::resumeHere(std::coroutine_handle<> handle) {
  CurrentTaskScope scope(this);
  handle.resume();
}

} // namespace detail
