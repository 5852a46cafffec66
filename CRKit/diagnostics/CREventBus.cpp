#include "CRKit/diagnostics/CREventBus.h"

#include "CRKit/diagnostics/CRNullability.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSString.h"

#include <algorithm>

CR_DEFINE_CLASS(CREventBus, Object)

CREventBus::CREventBus() : readWriteQueue_(dispatch_queue_create(CREventBusQueueLabel, DISPATCH_QUEUE_CONCURRENT)) {}

void CREventBus::verifySelector(Selector selector, const Id& target) {
  const std::string& name = NSStringFromSelector(selector);
  if (!target || !target->respondsToSelector(selector))
    raiseParameterAssertion("[target respondsToSelector:selector]", CREventBusVerifyMethod, CREventBusFile,
                            CREventBusRespondsLine, Format("Selector %s not available on target", name));
  const NSMethodSignature* signature = target->methodSignatureForSelector(selector);
  // The receiver and the selector come first.
  if (!signature || signature->numberOfArguments() != 3)
    raiseParameterAssertion(kAssertionAlwaysFails, CREventBusVerifyMethod, CREventBusFile, CREventBusArgumentCountLine,
                            Format("Selector %s must accept exactly one argument", name));
  const std::string& typeString = signature->getArgumentTypeAtIndex(2);
  if (typeString != "@")
    raiseParameterAssertion(
        "strcmp(typeString, @encode(id)) == 0", CREventBusVerifyMethod, CREventBusFile, CREventBusArgumentTypeLine,
        Format("Selector %s must accept an object for first parameter, but instead accepts type %s", name, typeString));
  if (signature->methodReturnLength() != 0)
    raiseParameterAssertion("[signature methodReturnLength] == 0", CREventBusVerifyMethod, CREventBusFile,
                            CREventBusReturnTypeLine, Format("Selector %s must return void", name));
}

void CREventBus::addObserver(const Id& observer, Selector selector, const ClassInfo& eventClass) {
  verifySelector(selector, observer);
  insert(CREventObserver::initWithTarget(observer, selector), eventClass);
}

void CREventBus::addObserver(const Id& observer, Selector selector, const Protocol& protocol) {
  verifySelector(selector, observer);
  insert(CREventObserver::initWithTarget(observer, selector), protocol);
}

namespace {
// Checks a prepared entry's handler. Revived here, outside the queue, so that letting go of the target (possibly
// its last reference) runs no destructor on the queue.
void verifyEntry(const CREventObserver& entry) {
  const Id target = entry.target();
  CREventBus::verifySelector(entry.selector(), target);
}
} // namespace

void CREventBus::addObserver(const Ref<CREventObserver>& entry, const ClassInfo& eventClass) {
  if (!entry)
    return;
  verifyEntry(*entry);
  insert(entry, eventClass);
}

void CREventBus::addObserver(const Ref<CREventObserver>& entry, const Protocol& protocol) {
  if (!entry)
    return;
  verifyEntry(*entry);
  insert(entry, protocol);
}

void CREventBus::insert(Ref<CREventObserver> entry, const ClassInfo& eventClass) {
  dispatch_barrier_sync(readWriteQueue_, [&] {
    auto key = std::find_if(classObservers_.begin(), classObservers_.end(),
                            [&](const auto& pair) { return pair.first == &eventClass; });
    if (key == classObservers_.end())
      classObservers_.emplace_back(&eventClass, ObserverList{std::move(entry)});
    else
      key->second.push_back(std::move(entry));
  });
}

void CREventBus::insert(Ref<CREventObserver> entry, const Protocol& protocol) {
  dispatch_barrier_sync(readWriteQueue_, [&] {
    auto key = std::find_if(protocolObservers_.begin(), protocolObservers_.end(),
                            [&](const ProtocolKey& k) { return k.protocol == &protocol; });
    if (key == protocolObservers_.end())
      protocolObservers_.push_back(ProtocolKey{&protocol, ObserverList{std::move(entry)}});
    else
      key->observers.push_back(std::move(entry));
  });
}

std::size_t CREventBus::removeObserverWithKey(const Object* observer, ObserverList& list) {
  std::size_t vanished = 0;
  std::erase_if(list, [&](const Ref<CREventObserver>& entry) {
    // Neither read revives the target: a revived target could be released last here, and its destructor (an
    // observer removing itself) would then wait for the write that we are in.
    if (!entry->targetExists())
      return true;
    const Object* target = entry->targetIdentity();
    if (!target) {
      // Ended between the two reads; it is dead now, so it goes like any other dead entry.
      ++vanished;
      return true;
    }
    return target == observer;
  });
  return vanished;
}

namespace {
void reportVanishedTargets(std::size_t vanished) {
  // Logged after the write: a logger target may post on this very bus, and the logger's lock, taken here under the
  // write, could be held by a thread whose post waits for the write to end.
  for (std::size_t i = 0; i < vanished; ++i)
    CRLogNullabilityWarning();
}
} // namespace

void CREventBus::removeObserver(const Object* observer, const ClassInfo& eventClass) {
  std::size_t vanished = 0;
  dispatch_barrier_sync(readWriteQueue_, [&] {
    for (auto& [cls, list] : classObservers_)
      if (cls->isSubclassOfClass(eventClass))
        vanished += removeObserverWithKey(observer, list);
  });
  reportVanishedTargets(vanished);
}

void CREventBus::removeObserver(const Object* observer, const Protocol& protocol) {
  std::size_t vanished = 0;
  dispatch_barrier_sync(readWriteQueue_, [&] {
    for (auto& key : protocolObservers_)
      if (key.protocol->conformsTo(protocol))
        vanished += removeObserverWithKey(observer, key.observers);
  });
  reportVanishedTargets(vanished);
}

void CREventBus::post(const Id& event) {
  if (!event)
    return;
  ObserverList snapshot;
  dispatch_sync(readWriteQueue_, [&] {
    const ClassInfo& eventClass = event->classInfo();
    for (const auto& [cls, list] : classObservers_)
      if (eventClass.isSubclassOfClass(*cls))
        snapshot.insert(snapshot.end(), list.begin(), list.end());
    for (const auto& key : protocolObservers_)
      if (eventClass.conformsTo(*key.protocol))
        snapshot.insert(snapshot.end(), key.observers.begin(), key.observers.end());
  });
  postToObservers(event, snapshot);
}

void CREventBus::postToObservers(const Id& event, const ObserverList& observers) {
  for (const auto& entry : observers) {
    // Revived for this one call only, so the bus keeps no observer alive beyond its own handler.
    if (const Id target = entry->target())
      target->performSelector(entry->selector(), event);
  }
}

Ref<NSDictionary> CREventBus::classObservers() const {
  auto result = NSMutableDictionary::dictionary();
  dispatch_sync(readWriteQueue_, [&] {
    for (const auto& [cls, list] : classObservers_)
      result->setObject(NSArray::arrayWithVector(list), cls->classObject());
  });
  return result;
}

Ref<NSDictionary> CREventBus::protocolObservers() const {
  auto result = NSMutableDictionary::dictionary();
  dispatch_sync(readWriteQueue_, [&] {
    for (const auto& key : protocolObservers_)
      result->setObject(NSArray::arrayWithVector(key.observers),
                        NSString::stringWithString(NSStringFromProtocol(*key.protocol)));
  });
  return result;
}
