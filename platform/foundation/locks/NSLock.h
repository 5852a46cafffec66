// NSLock and NSRecursiveLock: the platform's mutual-exclusion locks as objects, so that a lock can be shared by
// reference and handed to operations that take one (the kit's `lockWhileInvokingBlock`).
//
//   auto lock = std::make_shared<NSLock>();
//   { std::lock_guard guard(*lock); ... }  // both meet the standard Lockable requirements
//
// An NSLock must be unlocked by the thread that locked it and must not be locked twice by one thread (that
// deadlocks, as on the platform); NSRecursiveLock may be locked again by its owner and is free after as many
// unlocks as locks. Safe from any thread.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <mutex>
#include <string>

class NSLock : public Object {
  CR_OBJECT_CLASS(NSLock, Object)

public:
  NSLock() = default;
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool tryLock() { return mutex_.try_lock(); }
  bool try_lock() { return tryLock(); }

  // A label for diagnostics; empty by default.
  std::string name() const;
  void setName(std::string name);

private:
  std::mutex mutex_;
  mutable std::mutex nameLock_;
  std::string name_;
};

class NSRecursiveLock : public Object {
  CR_OBJECT_CLASS(NSRecursiveLock, Object)

public:
  NSRecursiveLock() = default;
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool tryLock() { return mutex_.try_lock(); }
  bool try_lock() { return tryLock(); }

private:
  std::recursive_mutex mutex_;
};
