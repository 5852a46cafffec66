#include "platform/foundation/locks/RecursiveMutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// About as long as a logger's critical section takes on another core: a waiter that finds the lock taken usually
// gets it within this many rounds without a trip into the kernel.
constexpr int kSpinRounds = 100;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

int* address(std::atomic<int>& word) {
  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
  return reinterpret_cast<int*>(&word);
}
} // namespace

void RecursiveMutex::lockContended() {
  for (int round = 0; round < kSpinRounds; ++round) {
    relax();
    int expected = state_.load(std::memory_order_relaxed);
    if (expected == kFree &&
        state_.compare_exchange_weak(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
      return;
  }
  // From here on the lock is marked as having sleepers, also once this thread gets it: another may still sleep,
  // and its release must wake that one.
  while (state_.exchange(kTakenWithSleepers, std::memory_order_acquire) != kFree)
    ::syscall(SYS_futex, address(state_), FUTEX_WAIT_PRIVATE, kTakenWithSleepers, nullptr, nullptr, 0);
}

void RecursiveMutex::wakeOne() {
  ::syscall(SYS_futex, address(state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
