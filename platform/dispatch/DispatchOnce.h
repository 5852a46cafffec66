// Once-only initialisation: the block given with a flag runs exactly once per process, also when first calls race;
// every caller returns only after it has finished. A block that throws leaves the flag unset, so the next call
// tries again.
//
//   static dispatch_once_t once;
//   static Registry* shared;
//   dispatch_once(once, [] { shared = new Registry(); });
//
// A block that calls dispatch_once with its own flag would wait for itself for ever: that stops the process with a
// message (Precondition.h) instead.
//
// The flag is our own rather than std::once_flag: libstdc++ builds call_once on pthread_once, which is not safe to
// leave by an exception (the flag can stay "in progress" for ever, as it does under ThreadSanitizer).
#pragma once

#include "platform/foundation/runtime/Precondition.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

struct dispatch_once_t {
  std::atomic<bool> done{false};
  std::mutex running;
  std::atomic<std::thread::id> runner{}; // the thread running the block, while it runs
};

template <class F> void dispatch_once(dispatch_once_t& flag, F&& block) {
  if (flag.done.load(std::memory_order_acquire))
    return;
  if (flag.runner.load(std::memory_order_relaxed) == std::this_thread::get_id())
    preconditionFailure("dispatch_once called from inside its own block: the block would wait for itself");
  // Racing first callers wait here until the block has finished; an exception unlocks and leaves `done` unset.
  std::lock_guard lock(flag.running);
  if (flag.done.load(std::memory_order_relaxed))
    return;
  struct Running {
    dispatch_once_t& flag;
    explicit Running(dispatch_once_t& flag) : flag(flag) {
      flag.runner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~Running() { flag.runner.store(std::thread::id(), std::memory_order_relaxed); }
  } running(flag);
  std::forward<F>(block)();
  flag.done.store(true, std::memory_order_release);
}
