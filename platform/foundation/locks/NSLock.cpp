/*
 * Registers both lock classes as NSLocking with factories. The lock's name has its own mutex, so
 * reading or setting the label never waits on the lock itself.
 */
#include "platform/foundation/locks/NSLock.h"

#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS_WITH(NSLock, Object, [](ClassInfo& c) {
  c.addProtocol("NSLocking");
  c.setFactory([] { return std::make_shared<NSLock>(); });
})
CR_DEFINE_CLASS_WITH(NSRecursiveLock, Object, [](ClassInfo& c) {
  c.addProtocol("NSLocking");
  c.setFactory([] { return std::make_shared<NSRecursiveLock>(); });
})

std::string NSLock::name() const {
  std::lock_guard guard(nameLock_);
  return name_;
}

void NSLock::setName(std::string name) {
  std::lock_guard guard(nameLock_);
  name_ = std::move(name);
}
