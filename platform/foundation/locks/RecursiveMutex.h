// RecursiveMutex: a re-entrant mutex for short critical sections that many threads enter, such as a logger's.
//
// Its owner may lock it again and it is free after as many unlocks as locks, like std::recursive_mutex; unlike
// that one, a thread that finds it taken spins briefly before it sleeps, which keeps threads that take turns at a
// busy lock from paying a sleep and a wake-up every time. Taking and releasing a free lock is one atomic operation
// each, with no call into the C library. Meets the standard Lockable requirements:
//
//   RecursiveMutex lock;
//   std::lock_guard guard(lock);
#pragma once

#include <atomic>
#include <thread>

class RecursiveMutex {
public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() {
    // Only this thread can have stored its own id, so a relaxed read answers "do I hold it?" exactly.
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
      lockContended();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() {
    if (--depth_ > 0)
      return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kTakenWithSleepers)
      wakeOne();
  }

private:
  // kTakenWithSleepers: some thread may sleep on the lock, so its release must wake one.
  enum : int { kFree = 0, kTaken = 1, kTakenWithSleepers = 2 };

  // The slow path of lock(): spins while the holder is likely to finish soon, then sleeps until woken.
  void lockContended();
  void wakeOne();

  std::atomic<int> state_{kFree};
  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;
};
