#include "CRKit/collections/CRBoundedQueue.h"

#include "platform/foundation/observation/KeyValueObserving.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"

CR_DEFINE_CLASS_WITH(CRBoundedQueue, CRQueue, [](ClassInfo& c) {
  c.addProperty<CRBoundedQueue>("maximalCapacity", &CRBoundedQueue::maximalCapacity,
                                &CRBoundedQueue::setMaximalCapacity);
})

namespace {
std::uint64_t checkedCapacity(std::uint64_t capacity, const char* method) {
  if (capacity == 0)
    raiseParameterAssertion("capacity > 0", method, "CRBoundedQueue", __LINE__);
  return capacity;
}
} // namespace

CRBoundedQueue::CRBoundedQueue(std::uint64_t maximalCapacity)
    : maximalCapacity_(checkedCapacity(maximalCapacity, "-[CRBoundedQueue initWithMaximalCapacity:]")) {}

Ref<CRBoundedQueue> CRBoundedQueue::initWithMaximalCapacity(std::uint64_t maximalCapacity) {
  return std::make_shared<CRBoundedQueue>(maximalCapacity);
}

void CRBoundedQueue::setMaximalCapacity(std::uint64_t maximalCapacity) {
  checkedCapacity(maximalCapacity, "-[CRBoundedQueue setMaximalCapacity:]");
  ::willChangeValueForKey(*this, "maximalCapacity");
  maximalCapacity_ = maximalCapacity;
  ::didChangeValueForKey(*this, "maximalCapacity");
}

void CRBoundedQueue::pushObject(const Id& object) {
  // An absent object would be refused by the append; refusing it here keeps the head that would have gone first.
  requireObject(object, "-[CRBoundedQueue pushObject:]");
  // Held across the pops: their observers may let go of what the argument refers to.
  const Id held = object;
  while (count() >= maximalCapacity_)
    popObject();
  CRQueue::pushObject(held);
}

Id CRBoundedQueue::pushObjectAndReturnPoppedObject(const Id& object) {
  requireObject(object, "-[CRBoundedQueue pushObjectAndReturnPoppedObject:]");
  Id dropped = count() >= maximalCapacity_ ? firstObject() : nullptr;
  pushObject(object);
  return dropped;
}
