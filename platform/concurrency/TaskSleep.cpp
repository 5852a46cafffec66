#include "platform/concurrency/TaskSleep.h"

#include "platform/concurrency/internal/ClaimOnce.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace {
struct Sleepers {
  std::mutex lock;
  std::condition_variable changed;
  long count = 0;
};
Sleepers& sleepers() {
  static auto* value = new Sleepers();
  return *value;
}
} // namespace

// Shared by the awaiting coroutine, the clock's entry and the cancellation handler: whichever of the last two comes
// first claims the outcome and resumes the task; the other then does nothing.
struct TaskSleep::State {
  enum class End { pending, elapsed, cancelled };
  detail::ClaimOnce<End> end;
  std::shared_ptr<detail::TaskCore> core;
  std::coroutine_handle<> handle;
  std::atomic<MonotonicClock::Token> clockEntry{0};
  std::atomic<detail::TaskCore::HandlerID> handler{0};
  bool counted = false; // among the sleepers; guarded by the sleepers' lock
};

namespace {
// A sleep counts as sleeping once its clock entry is in place, until it ends: a test that sees it may advance the
// clock and knows that the sleep's moment is on it.
void countIfPending(TaskSleep::State& state) {
  Sleepers& s = sleepers();
  std::lock_guard guard(s.lock);
  if (state.end.isSettled())
    return;
  state.counted = true;
  ++s.count;
  s.changed.notify_all();
}
void uncount(TaskSleep::State& state) {
  Sleepers& s = sleepers();
  std::lock_guard guard(s.lock);
  if (!state.counted)
    return;
  state.counted = false;
  --s.count;
  s.changed.notify_all();
}
} // namespace

bool TaskSleep::await_suspend(std::coroutine_handle<> handle) {
  auto core = detail::requireCurrentTask("sleep");
  if (core->isCancelled()) {
    cancelledBefore_ = true;
    return false;
  }
  const auto deadline = MonotonicClock::saturatingAdd(MonotonicClock::now(), interval_);
  // From here on the task may be resumed on another thread at any moment: only the shared state is touched.
  auto state = std::make_shared<State>();
  state->core = core;
  state->handle = handle;
  state_ = state;
  state->handler.store(core->addCancellationHandler([state] {
    state->end.claim(State::End::cancelled, [&] {
      uncount(*state);
      MonotonicClock::cancel(state->clockEntry.load(std::memory_order_acquire));
      state->core->schedule(state->handle);
    });
  }));
  if (state->end.isSettled())
    return true; // cancelled while registering: already being resumed
  const auto entry = MonotonicClock::schedule(deadline, [state] {
    state->end.claim(State::End::elapsed, [&] {
      uncount(*state);
      state->core->scheduleTimed(state->handle);
    });
  });
  state->clockEntry.store(entry, std::memory_order_release);
  // A cancel that came between scheduling and storing the entry could not remove it: remove it here.
  if (state->end.outcome() == State::End::cancelled)
    MonotonicClock::cancel(entry);
  countIfPending(*state);
  return true;
}

void TaskSleep::await_resume() {
  if (cancelledBefore_)
    throw CancellationError();
  std::shared_ptr<State> state = std::move(state_);
  state->core->removeCancellationHandler(state->handler.load(std::memory_order_acquire));
  if (state->end.outcome() == State::End::cancelled)
    throw CancellationError();
}

TaskSleep sleepNanoseconds(std::uint64_t nanoseconds) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<MonotonicClock::rep>::max());
  return TaskSleep(MonotonicClock::duration(static_cast<MonotonicClock::rep>(std::min(nanoseconds, largest))));
}

std::size_t TaskSleep::sleepingCount() {
  Sleepers& s = sleepers();
  std::lock_guard guard(s.lock);
  return s.count > 0 ? static_cast<std::size_t>(s.count) : 0;
}

bool TaskSleep::waitForSleepers(std::size_t count, std::chrono::milliseconds timeout) {
  Sleepers& s = sleepers();
  std::unique_lock guard(s.lock);
  return s.changed.wait_for(guard, timeout, [&] { return s.count >= static_cast<long>(count); });
}
