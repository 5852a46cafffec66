// The state that every task shares whatever its result type: cancellation with its handlers, completion with the
// parties waiting for it, the queue its code runs on, and which task the calling thread is running.
#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace detail {

class TaskCore : public std::enable_shared_from_this<TaskCore> {
public:
  explicit TaskCore(dispatch_queue_t executor) : executor_(std::move(executor)) {}
  TaskCore(const TaskCore&) = delete;
  TaskCore& operator=(const TaskCore&) = delete;
  virtual ~TaskCore() = default;

  const dispatch_queue_t& executor() const { return executor_; }

  // --- Cancellation ---
  bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  // Sets the flag (once) and runs the handlers registered at that moment on the calling thread, each once.
  void cancel();
  using HandlerID = std::uint64_t;
  // Registers `handler` until `removeCancellationHandler`. On a task already cancelled it runs at once, on the
  // calling thread, and 0 is returned.
  HandlerID addCancellationHandler(std::function<void()> handler);
  // Unregisters; when a cancel is running that handler on another thread right now, waits until it has returned,
  // so that nothing the handler uses goes away under it. 0 and unknown ids are ignored.
  void removeCancellationHandler(HandlerID id);

  // --- Completion ---
  bool isDone() const {
    std::lock_guard guard(lock_);
    return done_;
  }
  // Blocks the calling thread until the task has finished (a blocked pool worker is stood in for).
  void waitUntilDone();
  // Resumes `awaiting` (a coroutine of the task `awaitingCore`) once this task has finished, on its task's queue;
  // false (nothing registered) when it has already finished.
  bool resumeWhenDone(std::coroutine_handle<> awaiting, std::shared_ptr<TaskCore> awaitingCore);
  // The task's body has ended (its result is stored): wakes the blocking waiters and resumes the awaiting tasks.
  void finish();

  // --- Running ---
  // Runs `handle` on this task's queue with the task current.
  void schedule(std::coroutine_handle<> handle);
  // The same as work of the monotonic clock: an advance of a stopped clock waits until it has run (a sleep's end).
  void scheduleTimed(std::coroutine_handle<> handle);
  // Resumes `handle` on the calling thread with this task current.
  void resumeHere(std::coroutine_handle<> handle);

  // The task whose code the calling thread runs, or nullptr outside tasks.
  static TaskCore* current() noexcept;

private:
  struct Continuation {
    std::coroutine_handle<> handle;
    std::shared_ptr<TaskCore> core;
  };

  const dispatch_queue_t executor_;
  mutable std::mutex lock_;
  std::atomic<bool> cancelled_{false};
  std::vector<std::pair<HandlerID, std::function<void()>>> handlers_;
  HandlerID nextHandler_ = 1;
  std::thread::id cancellingThread_; // set while a cancel runs the handlers
  std::vector<HandlerID> runningHandlers_;
  std::condition_variable handlersDone_;
  bool done_ = false;
  std::vector<Continuation> continuations_;
  std::condition_variable finished_;
};

// Makes `core` the calling thread's current task for the scope's lifetime.
class CurrentTaskScope {
public:
  explicit CurrentTaskScope(TaskCore* core) noexcept;
  ~CurrentTaskScope();
  CurrentTaskScope(const CurrentTaskScope&) = delete;
  CurrentTaskScope& operator=(const CurrentTaskScope&) = delete;

private:
  TaskCore* previous_;
};

// The current task's core, shared; stops the process outside tasks with a message naming `operation`.
std::shared_ptr<TaskCore> requireCurrentTask(const char* operation);

} // namespace detail
