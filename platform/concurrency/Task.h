// Task<T>: a unit of asynchronous work written as a C++20 coroutine, with its result or error, cancellation, and
// Async<T>, the type of asynchronous functions that run as part of the task that awaits them.
//
//   Async<Ref<NSData>> download(Ref<NSURL> url) {      // an asynchronous function: runs inside its caller's task
//     checkCancellation();                              // throws CancellationError once the task is cancelled
//     co_await sleep(std::chrono::milliseconds(200));   // on the monotonic clock; a cancel ends it by throwing
//     co_return fetch(url);
//   }
//   Task<Ref<NSData>> task = Task<Ref<NSData>>::run([url] { return download(url); });
//   task.cancel();                                      // cooperative: the code sees it at its next check
//   Ref<NSData> data = task.get();                      // blocking wait, for code outside tasks
//   ...inside another task: Ref<NSData> data = co_await task;
//
// Contract:
// - A Task starts at once (it is eager): creating one hands its code to the dispatch pool (the global concurrent
//   queue, or the queue given to `run`), which runs it up to its first suspension. Its code runs on pool threads,
//   each stretch with the task current (`currentTask`); after a suspension it resumes on its queue.
// - The Task object is a handle. Copies share the task; dropping every handle detaches the task, which runs to its
//   end all the same and keeps what it needs alive. An error that nobody awaits is dropped.
// - Awaiting a task (`co_await task` in a task's code, or `get()` blocking outside) gives its value, or rethrows its
//   error; any number of parties may await one task, each getting a copy of the value. Awaiting never cancels.
// - The task's coroutine frame (its locals and parameters) is destroyed before its awaiters are resumed.
// - `cancel()` only sets the flag and runs the task's cancellation handlers: code sees it through
//   `checkCancellation`, `isTaskCancelled`, a `sleep` that ends by throwing CancellationError, or handlers of
//   its own (`withTaskCancellationHandler`). Cancelling twice, or a finished task, changes nothing.
// - An Async<T> is lazy: calling the function only makes it; `co_await` runs it on the awaiting task (same current
//   task, same cancellation), inline, and gives its value or rethrows. It is awaited at most once.
// - `get()` blocks the calling thread: never call it from the task's own code, nor from a serial queue that the
//   task needs. A blocked pool worker is stood in for, so other tasks keep running.
// - Every operation of a handle may be called from any thread.
#pragma once

#include "platform/concurrency/CancellationError.h"
#include "platform/concurrency/internal/TaskCore.h"
#include "platform/foundation/runtime/Precondition.h"

#include <atomic>
#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

template <class T = void> class Task;
template <class T = void> class Async;

namespace detail {

struct Unit {};
template <class T> using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

// The value a successful await of an A gives.
template <class A> struct AwaitResultOf {};
template <class A>
requires requires(A&& a) {
  std::forward<A>(a).await_resume();
}
struct AwaitResultOf<A> {
  using type = decltype(std::declval<A>().await_resume());
};
template <class A>
requires requires(A&& a) {
  std::forward<A>(a).operator co_await();
}
struct AwaitResultOf<A> {
  using type = decltype(std::declval<A>().operator co_await().await_resume());
};

// A result slot: empty, a value, or an error.
template <class T> class ResultSlot {
public:
  template <class U> void setValue(U&& value) { slot_.template emplace<1>(std::forward<U>(value)); }
  void setError(std::exception_ptr error) { slot_.template emplace<2>(std::move(error)); }
  bool hasError() const { return slot_.index() == 2; }
  // The value (a copy), or the error rethrown.
  T get() const {
    if (slot_.index() == 2)
      std::rethrow_exception(std::get<2>(slot_));
    if constexpr (!std::is_void_v<T>)
      return std::get<1>(slot_);
  }
  // The value moved out, or the error rethrown.
  T take() {
    if (slot_.index() == 2)
      std::rethrow_exception(std::get<2>(slot_));
    if constexpr (!std::is_void_v<T>)
      return std::move(std::get<1>(slot_));
  }

private:
  std::variant<std::monostate, Stored<T>, std::exception_ptr> slot_;
};

template <class T> class TaskState : public TaskCore {
public:
  using TaskCore::TaskCore;
  // Written by the task's code before `finish`, read by its awaiters after it: the core's lock orders the two.
  ResultSlot<T> result;
};

// The queue that the next task made on this thread runs on (Task::run with a queue); the global queue otherwise.
dispatch_queue_t takeNextTaskExecutor();
void setNextTaskExecutor(dispatch_queue_t queue);

// A task's end: the frame goes first, so that the awaiters find the task's locals already released.
struct TaskFinish {
  bool await_ready() const noexcept { return false; }
  template <class Promise> void await_suspend(std::coroutine_handle<Promise> handle) const noexcept {
    auto state = std::move(handle.promise().state_);
    handle.destroy();
    state->finish();
  }
  void await_resume() const noexcept {}
};

// The asynchronous function that the calling thread is starting right now (inside its awaiter's suspension).
inline thread_local const void* tStartingAsync = nullptr;

// An asynchronous function's end. One that ends while its awaiter is still starting it, on the same thread (it
// never suspended), lets the awaiter go on without suspending, so loops of such calls never deepen the stack,
// whether or not the compiler turns a hand-over into a tail call. One that ends elsewhere resumes its awaiter itself,
// on its own thread, once the awaiter has finished suspending (a matter of instructions).
struct AsyncReturn {
  bool await_ready() const noexcept { return false; }
  template <class Promise> std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) const noexcept {
    auto& promise = handle.promise();
    if (tStartingAsync == &promise) {
      promise.phase_.store(Promise::endedWhileStarting, std::memory_order_release);
      return std::noop_coroutine();
    }
    while (promise.phase_.load(std::memory_order_acquire) != Promise::awaiterSuspended)
      std::this_thread::yield();
    return promise.continuation_;
  }
  void await_resume() const noexcept {}
};

template <class T> class TaskPromiseBase {
public:
  TaskPromiseBase() : state_(std::make_shared<TaskState<T>>(takeNextTaskExecutor())) {}

  auto initial_suspend() noexcept {
    struct Start {
      TaskCore* core;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> handle) const noexcept { core->schedule(handle); }
      void await_resume() const noexcept {}
    };
    return Start{state_.get()};
  }
  auto final_suspend() noexcept { return TaskFinish{}; }
  void unhandled_exception() noexcept { state_->result.setError(std::current_exception()); }

protected:
  friend struct TaskFinish;
  std::shared_ptr<TaskState<T>> state_;
};

template <class T> class TaskPromise : public TaskPromiseBase<T> {
public:
  Task<T> get_return_object() noexcept;
  template <class U = T>
  requires std::constructible_from<T, U&&>
  void return_value(U&& value) { this->state_->result.setValue(T(std::forward<U>(value))); }
};

template <> class TaskPromise<void> : public TaskPromiseBase<void> {
public:
  Task<void> get_return_object() noexcept;
  void return_void() { this->state_->result.setValue(Unit{}); }
};

template <class T> class AsyncPromiseBase {
public:
  std::suspend_always initial_suspend() noexcept { return {}; }
  auto final_suspend() noexcept { return AsyncReturn{}; }
  void unhandled_exception() noexcept { result_.setError(std::current_exception()); }

  std::coroutine_handle<> continuation_;
  enum : int { starting, awaiterSuspended, endedWhileStarting };
  std::atomic<int> phase_{starting}; // see AsyncReturn
  ResultSlot<T> result_;
};

template <class T> class AsyncPromise : public AsyncPromiseBase<T> {
public:
  Async<T> get_return_object() noexcept;
  template <class U = T>
  requires std::constructible_from<T, U&&>
  void return_value(U&& value) { this->result_.setValue(T(std::forward<U>(value))); }
};

template <> class AsyncPromise<void> : public AsyncPromiseBase<void> {
public:
  Async<void> get_return_object() noexcept;
  void return_void() { this->result_.setValue(Unit{}); }
};

} // namespace detail

// The value that awaiting an A gives (Async<T>, Task<T>, a sleep...).
template <class A> using AwaitResult = typename detail::AwaitResultOf<A>::type;

// A task of any result type, as `currentTask` names it: enough to ask for and to request cancellation.
class TaskHandle {
public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskCore> core) : core_(std::move(core)) {}

  explicit operator bool() const { return core_ != nullptr; }
  bool isCancelled() const { return core_ && core_->isCancelled(); }
  void cancel() const {
    if (core_)
      core_->cancel();
  }
  friend bool operator==(const TaskHandle& a, const TaskHandle& b) { return a.core_ == b.core_; }

private:
  std::shared_ptr<detail::TaskCore> core_;
};

template <class T> class Task {
public:
  using promise_type = detail::TaskPromise<T>;
  using value_type = T;

  // No task.
  Task() = default;

  // Starts `body` as a new task on `queue` (the global concurrent queue when null). `body` is a callable taking no
  // argument that returns something to await (an Async<T>, a Task<T>) or a plain T; it is moved into the task and
  // lives as long as the task runs, so a coroutine lambda's captures stay valid throughout.
  template <class Body> static Task run(Body body) { return run(nullptr, std::move(body)); }
  template <class Body> static Task run(dispatch_queue_t queue, Body body) {
    detail::setNextTaskExecutor(std::move(queue));
    return start(std::move(body));
  }

  explicit operator bool() const { return state_ != nullptr; }
  TaskHandle handle() const { return TaskHandle(state_); }

  // Requests cancellation (see the header's contract).
  void cancel() const { state_->cancel(); }
  bool isCancelled() const { return state_->isCancelled(); }
  // True once the task's code has ended and its result is stored.
  bool isDone() const { return state_->isDone(); }

  // Blocks until the task has ended; gives its value or rethrows its error.
  T get() const {
    state_->waitUntilDone();
    return state_->result.get();
  }

  auto operator co_await() const noexcept {
    struct Awaiter {
      std::shared_ptr<detail::TaskState<T>> state;
      bool await_ready() const { return state->isDone(); }
      bool await_suspend(std::coroutine_handle<> awaiting) const {
        return state->resumeWhenDone(awaiting, detail::requireCurrentTask("Awaiting a task"));
      }
      T await_resume() const { return state->result.get(); }
    };
    return Awaiter{state_};
  }

  friend bool operator==(const Task& a, const Task& b) { return a.state_ == b.state_; }

private:
  friend class detail::TaskPromise<T>;
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  template <class Body> static Task start(Body body) {
    if constexpr (requires { typename AwaitResult<std::invoke_result_t<Body&>>; })
      co_return co_await body();
    else
      co_return body();
  }

  std::shared_ptr<detail::TaskState<T>> state_;
};

template <class T> class [[nodiscard]] Async {
public:
  using promise_type = detail::AsyncPromise<T>;
  using value_type = T;

  Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Async& operator=(Async&& other) noexcept {
    if (this != &other) {
      if (handle_)
        handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Async() {
    if (handle_)
      handle_.destroy();
  }

  auto operator co_await() noexcept {
    struct Awaiter {
      std::coroutine_handle<promise_type> handle;
      bool await_ready() const noexcept { return false; }
      bool await_suspend(std::coroutine_handle<> awaiting) const {
        auto& promise = handle.promise();
        promise.continuation_ = awaiting;
        const void* outer = std::exchange(detail::tStartingAsync, &promise);
        handle.resume();
        detail::tStartingAsync = outer;
        if (promise.phase_.load(std::memory_order_acquire) == promise_type::endedWhileStarting)
          return false;
        // From here on the function's end may resume us on another thread: nothing of this frame is touched.
        promise.phase_.store(promise_type::awaiterSuspended, std::memory_order_release);
        return true;
      }
      T await_resume() const { return handle.promise().result_.take(); }
    };
    crPrecondition(handle_ && !handle_.promise().continuation_, "An Async is awaited once");
    return Awaiter{handle_};
  }

private:
  friend class detail::AsyncPromise<T>;
  explicit Async(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <class T> Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(this->state_);
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(this->state_);
}
template <class T> Async<T> AsyncPromise<T>::get_return_object() noexcept {
  return Async<T>(std::coroutine_handle<AsyncPromise<T>>::from_promise(*this));
}
inline Async<void> AsyncPromise<void>::get_return_object() noexcept {
  return Async<void>(std::coroutine_handle<AsyncPromise<void>>::from_promise(*this));
}
} // namespace detail

// Starts `body` as a task whose value type is what `body`'s result gives when awaited (see Task::run).
template <class Body> auto runTask(Body body) {
  using Result = std::invoke_result_t<Body&>;
  if constexpr (requires { typename AwaitResult<Result>; })
    return Task<AwaitResult<Result>>::run(std::move(body));
  else
    return Task<Result>::run(std::move(body));
}

// Runs `awaitable` (an Async or a Task) to its end from code outside tasks, blocking the calling thread; gives its
// value or rethrows its error.
template <class Awaitable> auto blockingWait(Awaitable awaitable) {
  using Result = AwaitResult<Awaitable>;
  return Task<Result>::run(
             [awaitable = std::move(awaitable)]() mutable -> Async<Result> { co_return co_await std::move(awaitable); })
      .get();
}

// The task whose code the calling thread runs; an empty handle outside tasks.
TaskHandle currentTask();
// Whether the current task is cancelled; false outside tasks.
bool isTaskCancelled();
// Throws CancellationError when the current task is cancelled; does nothing outside tasks.
void checkCancellation();

// Runs `operation` (an Async or a Task to await) with `onCancel` as a cancellation handler of the current task for
// its duration: `onCancel` runs once if the task is cancelled meanwhile (on the cancelling thread, beside the
// operation), or at once, before the operation, when the task is cancelled already. When this returns, `onCancel`
// is no longer running and never runs again. Must be awaited from a task's code.
template <class Operation, class OnCancel>
Async<AwaitResult<Operation>> withTaskCancellationHandler(Operation operation, OnCancel onCancel) {
  struct Registration {
    std::shared_ptr<detail::TaskCore> core;
    detail::TaskCore::HandlerID id;
    ~Registration() { core->removeCancellationHandler(id); }
  };
  auto core = detail::requireCurrentTask("withTaskCancellationHandler");
  const auto id = core->addCancellationHandler(std::function<void()>(std::move(onCancel)));
  Registration registration{std::move(core), id};
  co_return co_await std::move(operation);
}
