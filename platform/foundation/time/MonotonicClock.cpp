#include "platform/foundation/time/MonotonicClock.h"

#include "platform/foundation/runtime/Precondition.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kRunning = std::numeric_limits<std::int64_t>::min();

std::int64_t steadyNanoseconds() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The reading is one of two atomic words: the stopped reading, or (while running) the offset added to the steady
// clock. Resuming writes the offset before it clears the stopped reading, so a reader never mixes old and new.
struct Reading {
  std::atomic<std::int64_t> stopped{kRunning};
  std::atomic<std::int64_t> offset{0};
};

Reading& reading() {
  static auto* value = new Reading();
  return *value;
}

struct Scheduler {
  std::mutex lock;
  std::condition_variable changed;
  // Ordered by deadline, then by token, which grows with every schedule: ties fire in the order scheduled.
  std::map<std::pair<MonotonicClock::time_point, MonotonicClock::Token>, std::function<void()>> entries;
  std::unordered_map<MonotonicClock::Token, MonotonicClock::time_point> deadlines;
  MonotonicClock::Token nextToken = 1;
  bool advancing = false; // the advancing thread fires; the clock's thread keeps out
  int firing = 0;         // actions being fired by the clock's thread
  bool threadStarted = false;
  std::vector<std::function<void()>> observers;

  using Entry = decltype(entries)::node_type;
  Entry popFirst() {
    Entry entry = entries.extract(entries.begin());
    deadlines.erase(entry.key().second);
    return entry;
  }
};

Scheduler& scheduler() {
  static auto* value = new Scheduler();
  return *value;
}

void setStoppedReading(std::int64_t value) {
  reading().stopped.store(value, std::memory_order_release);
}

// The clock's own thread: fires what is due while nobody advances by hand.
void fireDueEntries() {
  Scheduler& s = scheduler();
  std::unique_lock guard(s.lock);
  while (true) {
    if (s.advancing || s.entries.empty()) {
      s.changed.wait(guard);
      continue;
    }
    const auto deadline = s.entries.begin()->first.first;
    const auto current = MonotonicClock::now();
    if (deadline <= current) {
      auto entry = s.popFirst();
      ++s.firing;
      guard.unlock();
      entry.mapped()();
      entry = {};
      guard.lock();
      --s.firing;
      s.changed.notify_all();
      continue;
    }
    // A far deadline is waited for in steps: the real clock's arithmetic would overflow on the whole distance.
    if (MonotonicClock::isStopped())
      s.changed.wait(guard);
    else
      s.changed.wait_for(guard, std::min<MonotonicClock::duration>(deadline - current, std::chrono::hours(1)));
  }
}

void settle() {
  Scheduler& s = scheduler();
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard guard(s.lock);
    observers = s.observers;
  }
  for (auto& observer : observers)
    observer();
}

} // namespace

MonotonicClock::time_point MonotonicClock::now() noexcept {
  const std::int64_t stopped = reading().stopped.load(std::memory_order_acquire);
  if (stopped != kRunning)
    return time_point(duration(stopped));
  return time_point(duration(steadyNanoseconds() + reading().offset.load(std::memory_order_acquire)));
}

double MonotonicClock::seconds() noexcept {
  return static_cast<double>(now().time_since_epoch().count()) / 1e9;
}

bool MonotonicClock::isStopped() noexcept {
  return reading().stopped.load(std::memory_order_acquire) != kRunning;
}

void MonotonicClock::stop() {
  Scheduler& s = scheduler();
  std::lock_guard guard(s.lock);
  if (!isStopped())
    setStoppedReading(now().time_since_epoch().count());
  s.changed.notify_all();
}

void MonotonicClock::resume() {
  Scheduler& s = scheduler();
  std::unique_lock guard(s.lock);
  s.changed.wait(guard, [&] { return !s.advancing; });
  const std::int64_t stopped = reading().stopped.load(std::memory_order_acquire);
  if (stopped == kRunning)
    return;
  reading().offset.store(stopped - steadyNanoseconds(), std::memory_order_release);
  setStoppedReading(kRunning);
  s.changed.notify_all();
}

void MonotonicClock::advance(duration by) {
  const time_point current = now();
  advanceTo(by > duration::zero() ? saturatingAdd(current, by) : current);
}

void MonotonicClock::advanceTo(time_point target) {
  Scheduler& s = scheduler();
  std::unique_lock guard(s.lock);
  crPrecondition(isStopped(), "MonotonicClock::advance needs a stopped clock");
  // One advance at a time, and none while the clock's thread is handing work on.
  s.changed.wait(guard, [&] { return !s.advancing && s.firing == 0; });
  s.advancing = true;
  struct Release {
    Scheduler& s;
    std::unique_lock<std::mutex>& guard;
    ~Release() {
      if (!guard.owns_lock())
        guard.lock();
      s.advancing = false;
      s.changed.notify_all();
    }
  } release{s, guard};

  while (!s.entries.empty() && s.entries.begin()->first.first <= target) {
    auto entry = s.popFirst();
    const time_point deadline = entry.key().first;
    if (deadline > now())
      setStoppedReading(deadline.time_since_epoch().count());
    guard.unlock();
    entry.mapped()();
    entry = {};
    settle();
    guard.lock();
  }
  if (target > now())
    setStoppedReading(target.time_since_epoch().count());
  guard.unlock();
  settle();
}

MonotonicClock::Token MonotonicClock::schedule(time_point deadline, std::function<void()> fire) {
  if (deadline == time_point::max() || !fire)
    return 0;
  Scheduler& s = scheduler();
  std::lock_guard guard(s.lock);
  if (!s.threadStarted) {
    std::thread(fireDueEntries).detach();
    s.threadStarted = true;
  }
  const Token token = s.nextToken++;
  s.entries.emplace(std::make_pair(deadline, token), std::move(fire));
  s.deadlines.emplace(token, deadline);
  s.changed.notify_all();
  return token;
}

void MonotonicClock::cancel(Token token) {
  Scheduler& s = scheduler();
  std::function<void()> dropped; // released after the lock: it may own objects whose destructors schedule
  {
    std::lock_guard guard(s.lock);
    auto found = s.deadlines.find(token);
    if (found == s.deadlines.end())
      return;
    auto entry = s.entries.find({found->second, token});
    dropped = std::move(entry->second);
    s.entries.erase(entry);
    s.deadlines.erase(found);
  }
}

void MonotonicClock::addAdvanceObserver(std::function<void()> observer) {
  Scheduler& s = scheduler();
  std::lock_guard guard(s.lock);
  s.observers.push_back(std::move(observer));
}

void MonotonicClock::sleepUntil(time_point deadline) {
  std::mutex lock;
  std::condition_variable never;
  std::unique_lock guard(lock);
  waitUntil(guard, never, deadline, [] { return false; });
}

MonotonicClock::time_point MonotonicClock::saturatingAdd(time_point at, duration by) noexcept {
  rep sum;
  if (__builtin_add_overflow(at.time_since_epoch().count(), by.count(), &sum))
    return by > duration::zero() ? time_point::max() : time_point(duration::zero());
  if (sum < 0)
    return time_point(duration::zero());
  return time_point(duration(sum));
}

std::int64_t nanosecondsFromSeconds(double seconds) noexcept {
  if (!(seconds > 0)) // NaN, zero, negative values and -inf
    return 0;
  const double nanoseconds = seconds * 1e9;
  // 2^63 is exact in a double; anything at or above it (and +inf) does not fit.
  if (nanoseconds >= 9223372036854775808.0)
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(nanoseconds);
}
