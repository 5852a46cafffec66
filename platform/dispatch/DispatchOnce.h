// Once-only initialisation: the block given with a flag runs exactly once per process, also when first calls race;
// every caller returns only after it has finished. A block that throws leaves the flag unset, so the next call
// tries again.
//
//   static dispatch_once_t once;
//   static Registry* shared;
//   dispatch_once(once, [] { shared = new Registry(); });
//
// The flag is our own rather than std::once_flag: libstdc++ builds call_once on pthread_once, which is not safe to
// leave by an exception (the flag can stay "in progress" for ever, as it does under ThreadSanitizer).
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

struct dispatch_once_t {
  std::atomic<bool> done{false};
  std::mutex running;
};

template <class F> void dispatch_once(dispatch_once_t& flag, F&& block) {
  if (flag.done.load(std::memory_order_acquire))
    return;
  // Racing first callers wait here until the block has finished; an exception unlocks and leaves `done` unset.
  std::lock_guard lock(flag.running);
  if (flag.done.load(std::memory_order_relaxed))
    return;
  std::forward<F>(block)();
  flag.done.store(true, std::memory_order_release);
}
