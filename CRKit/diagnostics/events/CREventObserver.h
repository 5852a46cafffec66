// CREventObserver: one registration of the event bus: the observer, held weakly, and the handler to call on it.
//
//   auto entry = CREventObserver::initWithTarget(listener, "didSave:");
//   if (Id target = entry->target())  // absent once the listener has ended
//     target->performSelector(entry->selector(), event);
//
// Contract:
// - The registration never keeps its target alive: `target` revives it for as long as the caller holds the result
//   and is nullptr once the target has ended.
// - `targetExists` and `targetIdentity` read the target without reviving it, so a caller holding a lock may use
//   them without running the last release (and so the destructor) of someone else's object.
// - The target and the handler never change; any thread may read them.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/foundation/runtime/Selector.h"

class CREventObserver : public Object {
  CR_OBJECT_CLASS(CREventObserver, Object)

public:
  CREventObserver(const Id& target, Selector selector);
  static Ref<CREventObserver> initWithTarget(const Id& target, Selector selector) {
    return std::make_shared<CREventObserver>(target, selector);
  }

  // The target, revived while the result is held; nullptr once it has ended.
  Id target() const { return target_.lock(); }
  Selector selector() const { return selector_; }
  // The target's method for the handler, looked up once (a class's methods are fixed once it is built; their
  // implementations may still be exchanged, and calls through it see the current one); nullptr when it has none.
  Method* method() const { return method_; }

  // True while the target exists. Virtual so that a registration can watch the moment between a removal's two
  // reads of its target, the one place where a target can be found alive and then gone.
  virtual bool targetExists() const { return !target_.expired(); }
  // The target's address for comparing identity, or nullptr once it has ended; never revives it.
  const Object* targetIdentity() const { return target_.expired() ? nullptr : address_; }

  std::string description() const override;

private:
  WeakRef<Object> target_;
  // Only compared, never followed: the object may have ended.
  const Object* address_;
  Selector selector_;
  Method* method_;
};
