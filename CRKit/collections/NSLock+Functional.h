// Running a function while holding a lock, with the lock released however the function ends.
//
//   lockWhileInvokingBlock(cacheLock, [&] { cache->setObject(value, key); });
//
// The function runs on the calling thread. An exception it raises passes to the caller after the lock is released.
// An absent lock runs nothing. The same rules as for locking the lock directly apply (no second lock of an NSLock
// on one thread).
#pragma once

#include "platform/foundation/locks/NSLock.h"

#include <functional>

void lockWhileInvokingBlock(const Ref<NSLock>& lock, const std::function<void()>& block);
void lockWhileInvokingBlock(const Ref<NSRecursiveLock>& lock, const std::function<void()>& block);
