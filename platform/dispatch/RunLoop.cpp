/*
 * Runs the main thread's queued blocks and timers: enqueue and the timer calls may come from any
 * thread and, under lock_, store work and bump changes_, while the run calls, held to the main
 * thread and never nested, drain it through runOne. runOne takes the oldest block before any
 * timer, otherwise the earliest timer due by the given moment, drops or reschedules it, and runs
 * its block outside the lock. Each timer also books a clock entry that bumps changes_ at its date,
 * waking a loop asleep on wakeUp_.
 */
#include "platform/dispatch/RunLoop.h"

#include "platform/dispatch/internal/WorkerPool.h"
#include "platform/foundation/runtime/Precondition.h"

#include <string>

namespace {
// Clears the loop's running flag also when a block throws out of the loop.
struct RunningScope {
  explicit RunningScope(bool& flag) : flag(flag) { flag = true; }
  ~RunningScope() { flag = false; }
  bool& flag;
};
} // namespace

MainRunLoop& MainRunLoop::shared() {
  // Never deleted, so the loop stays usable for the rest of the process, static destruction
  // included.
  static auto* loop = new MainRunLoop();
  return *loop;
}

MainRunLoop::MainRunLoop() {
  detail::observeClockAdvances();
}

void MainRunLoop::scheduleWake(Timer& timer) {
  // The clock entry only wakes a sleeping loop; the timer's block runs from runOne on the main
  // thread.
  timer.clockEntry = MonotonicClock::schedule(timer.fireDate, [this] {
    {
      std::lock_guard guard(lock_);
      ++changes_;
    }
    wakeUp_.notify_all();
  });
}

void MainRunLoop::requireMainThread(const char* call) const {
  if (!isMainThread()) {
    preconditionFailure(std::string("MainRunLoop::") + call + " must be called on the main thread");
  }
}

void MainRunLoop::enqueue(dispatch_block_t block) {
  {
    std::lock_guard guard(lock_);
    blocks_.push_back(std::move(block));
    ++changes_;
  }
  wakeUp_.notify_all();
}

MainRunLoop::TimerId MainRunLoop::addTimer(Clock::time_point fireDate, dispatch_block_t block) {
  return addRepeatingTimer(fireDate, Clock::duration::zero(), std::move(block));
}

MainRunLoop::TimerId MainRunLoop::addRepeatingTimer(Clock::time_point firstFire, Clock::duration interval,
                                                    dispatch_block_t block) {
  if (interval != Clock::duration::zero())
    interval = std::max<Clock::duration>(interval, std::chrono::microseconds(1));
  TimerId id;
  {
    std::lock_guard guard(lock_);
    id = nextTimer_++;
    // The block is shared so runOne can run it after releasing the lock, even if cancelTimer
    // erases the timer meanwhile.
    auto& timer =
        timers_.emplace(id, Timer{firstFire, interval, std::make_shared<dispatch_block_t>(std::move(block)), 0})
            .first->second;
    scheduleWake(timer);
    ++changes_;
  }
  wakeUp_.notify_all();
  return id;
}

void MainRunLoop::cancelTimer(TimerId timer) {
  std::lock_guard guard(lock_);
  auto found = timers_.find(timer);
  if (found == timers_.end())
    return;
  MonotonicClock::cancel(found->second.clockEntry);
  timers_.erase(found);
}

bool MainRunLoop::runOne(Clock::time_point dueBy) {
  dispatch_block_t block;
  std::shared_ptr<dispatch_block_t> timerBlock;
  {
    std::lock_guard guard(lock_);
    if (!blocks_.empty()) {
      block = std::move(blocks_.front());
      blocks_.pop_front();
    } else {
      auto now = Clock::now();
      auto due = timers_.end();
      // The earliest date due by dueBy wins; a date of time_point::max() never fires.
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.fireDate <= dueBy && it->second.fireDate != Clock::time_point::max() &&
            (due == timers_.end() || it->second.fireDate < due->second.fireDate))
          due = it;
      if (due == timers_.end())
        return false;
      timerBlock = due->second.block;
      MonotonicClock::cancel(due->second.clockEntry);
      if (due->second.interval == Clock::duration::zero()) {
        timers_.erase(due);
      } else {
        auto& timer = due->second;
        // The next tick after `now`, skipping the missed ones; a date past the clock's range is never.
        const auto steps = (now > timer.fireDate ? (now - timer.fireDate) / timer.interval : 0) + 1;
        timer.fireDate = steps > Clock::duration::max() / timer.interval
                             ? Clock::time_point::max()
                             : MonotonicClock::saturatingAdd(timer.fireDate, timer.interval * steps);
        scheduleWake(timer);
      }
    }
  }
  // Run without the lock, so a block may call enqueue, addTimer or cancelTimer without waiting on
  // lock_.
  if (block) {
    block();
  } else if (*timerBlock) {
    (*timerBlock)();
  }
  return true;
}

std::size_t MainRunLoop::runUntilIdle() {
  requireMainThread("runUntilIdle");
  // Runs cannot nest: a block calling runUntilIdle stops the process here.
  if (running_) {
    preconditionFailure("MainRunLoop::runUntilIdle called from inside the run loop");
  }
  RunningScope scope(running_);
  // Judged against the start: a timer whose block takes longer than its interval would otherwise keep the run going.
  const Clock::time_point start = Clock::now();
  std::size_t count = 0;
  while (runOne(start))
    ++count;
  return count;
}

void MainRunLoop::runDueWorkAfterClockAdvance() {
  // Unlike the other run calls, this one quietly does nothing off the main thread or inside a run.
  if (!isMainThread() || running_)
    return;
  RunningScope scope(running_);
  const Clock::time_point reached = Clock::now();
  while (runOne(reached)) {
  }
}

void MainRunLoop::runUntil(Clock::time_point deadline) {
  requireMainThread("runUntil");
  if (running_) {
    preconditionFailure("MainRunLoop::runUntil called from inside the run loop");
  }
  RunningScope scope(running_);
  while (Clock::now() < deadline) {
    if (runOne(Clock::now()))
      continue;
    std::unique_lock guard(lock_);
    // Sleeps until the earliest timer date or the deadline, or sooner once changes_ moves.
    auto wake = deadline;
    for (const auto& [id, timer] : timers_)
      wake = std::min(wake, timer.fireDate);
    auto seen = changes_;
    MonotonicClock::waitUntil(guard, wakeUp_, wake, [&] { return changes_ != seen; });
  }
}

bool MainRunLoop::runUntil(Clock::time_point deadline, const std::function<bool()>& condition) {
  requireMainThread("runUntil");
  if (running_) {
    preconditionFailure("MainRunLoop::runUntil called from inside the run loop");
  }
  // Polled in real time, so that a condition another thread makes true is seen even while the clock stands still.
  constexpr auto kConditionPoll = std::chrono::milliseconds(10);
  RunningScope scope(running_);
  for (;;) {
    if (condition())
      return true;
    const auto now = Clock::now();
    if (now >= deadline)
      return false;
    if (runOne(now))
      continue;
    std::unique_lock guard(lock_);
    auto wake = deadline;
    for (const auto& [id, timer] : timers_)
      wake = std::min(wake, timer.fireDate);
    // A timer added since runOne looked may already be due; loop again rather than wait with a
    // zero timeout.
    if (wake <= now)
      continue;
    auto seen = changes_;
    wakeUp_.wait_for(guard, std::min<Clock::duration>(wake - now, kConditionPoll), [&] { return changes_ != seen; });
  }
}

bool MainRunLoop::hasPendingWork() const {
  std::lock_guard guard(lock_);
  if (!blocks_.empty())
    return true;
  auto now = Clock::now();
  for (const auto& [id, timer] : timers_)
    if (timer.fireDate <= now)
      return true;
  return false;
}

MainRunLoop::Clock::time_point MainRunLoop::nextTimerDate() const {
  std::lock_guard guard(lock_);
  // Stays time_point::max() when there are no timers.
  auto next = Clock::time_point::max();
  for (const auto& [id, timer] : timers_)
    next = std::min(next, timer.fireDate);
  return next;
}
