/*
 * Each overload holds the lock through a std::lock_guard scoped to the call, so the lock type must
 * offer lock and unlock.
 */
#include "CRKit/collections/NSLock+Functional.h"

#include <mutex>

void lockWhileInvokingBlock(const Ref<NSLock>& lock, const std::function<void()>& block) {
  if (!lock)
    return;
  std::lock_guard guard(*lock);
  block();
}

void lockWhileInvokingBlock(const Ref<NSRecursiveLock>& lock, const std::function<void()>& block) {
  if (!lock)
    return;
  std::lock_guard guard(*lock);
  block();
}
