#include "CRKit/diagnostics/events/CREventBus.h"

#include "CRKit/errors/CRNullability.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/Method.h"
#include "platform/foundation/text/NSString.h"

#include <algorithm>
#include <array>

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

void CREventBus::append(SharedList& list, Ref<CREventObserver> entry) {
  auto updated = list ? std::make_shared<ObserverList>(*list) : std::make_shared<ObserverList>();
  updated->push_back(std::move(entry));
  list = std::move(updated);
}

void CREventBus::insert(Ref<CREventObserver> entry, const ClassInfo& eventClass) {
  dispatch_barrier_sync(readWriteQueue_, [&] {
    auto key = std::find_if(classObservers_.begin(), classObservers_.end(),
                            [&](const auto& pair) { return pair.first == &eventClass; });
    if (key == classObservers_.end())
      key = classObservers_.emplace(classObservers_.end(), &eventClass, nullptr);
    append(key->second, std::move(entry));
  });
}

void CREventBus::insert(Ref<CREventObserver> entry, const Protocol& protocol) {
  dispatch_barrier_sync(readWriteQueue_, [&] {
    auto key = std::find_if(protocolObservers_.begin(), protocolObservers_.end(),
                            [&](const ProtocolKey& k) { return k.protocol == &protocol; });
    if (key == protocolObservers_.end())
      key = protocolObservers_.insert(protocolObservers_.end(), ProtocolKey{&protocol, nullptr});
    append(key->observers, std::move(entry));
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

std::size_t CREventBus::removeFrom(const Object* observer, SharedList& list) {
  ObserverList updated = *list;
  const std::size_t vanished = removeObserverWithKey(observer, updated);
  // Replaced only when something went: posts still delivering from the old list keep it alive.
  if (updated.size() != list->size())
    list = std::make_shared<const ObserverList>(std::move(updated));
  return vanished;
}

void CREventBus::removeObserver(const Object* observer, const ClassInfo& eventClass) {
  std::size_t vanished = 0;
  dispatch_barrier_sync(readWriteQueue_, [&] {
    for (auto& [cls, list] : classObservers_)
      if (cls->isSubclassOfClass(eventClass))
        vanished += removeFrom(observer, list);
  });
  reportVanishedTargets(vanished);
}

void CREventBus::removeObserver(const Object* observer, const Protocol& protocol) {
  std::size_t vanished = 0;
  dispatch_barrier_sync(readWriteQueue_, [&] {
    for (auto& key : protocolObservers_)
      if (key.protocol->conformsTo(protocol))
        vanished += removeFrom(observer, key.observers);
  });
  reportVanishedTargets(vanished);
}

namespace {
// The lists of one post's matching keys. Most events match a key or two: those need no allocation.
class Snapshot {
public:
  void add(const std::shared_ptr<const CREventBus::ObserverList>& list) {
    if (count_ < inline_.size())
      inline_[count_++] = list;
    else
      overflow_.push_back(list);
  }
  template <class F> void forEach(F&& f) const {
    for (std::size_t i = 0; i < count_; ++i)
      f(*inline_[i]);
    for (const auto& list : overflow_)
      f(*list);
  }

private:
  std::array<std::shared_ptr<const CREventBus::ObserverList>, 4> inline_;
  std::size_t count_ = 0;
  std::vector<std::shared_ptr<const CREventBus::ObserverList>> overflow_;
};
} // namespace

void CREventBus::post(const Id& event) {
  if (!event)
    return;
  Snapshot snapshot;
  dispatch_sync(readWriteQueue_, [&] {
    const ClassInfo& eventClass = event->classInfo();
    for (const auto& [cls, list] : classObservers_)
      if (eventClass.isSubclassOfClass(*cls))
        snapshot.add(list);
    for (const auto& key : protocolObservers_)
      if (eventClass.conformsTo(*key.protocol))
        snapshot.add(key.observers);
  });
  snapshot.forEach([&](const ObserverList& list) { postToObservers(event, list); });
}

void CREventBus::postToObservers(const Id& event, const ObserverList& observers) {
  for (const auto& entry : observers) {
    // Revived for this one call only, so the bus keeps no observer alive beyond its own handler.
    const Id target = entry->target();
    if (!target)
      continue;
    if (Method* method = entry->method()) {
      const Id arguments[] = {event};
      method->invoke(*target, arguments);
    } else {
      // Raises the platform's unrecognized-selector exception to the poster.
      target->performSelector(entry->selector(), event);
    }
  }
}

Ref<NSDictionary> CREventBus::classObservers() const {
  auto result = NSMutableDictionary::dictionary();
  dispatch_sync(readWriteQueue_, [&] {
    for (const auto& [cls, list] : classObservers_)
      result->setObject(NSArray::arrayWithVector(*list), cls->classObject());
  });
  return result;
}

Ref<NSDictionary> CREventBus::protocolObservers() const {
  auto result = NSMutableDictionary::dictionary();
  dispatch_sync(readWriteQueue_, [&] {
    for (const auto& key : protocolObservers_)
      result->setObject(NSArray::arrayWithVector(*key.observers),
                        NSString::stringWithString(NSStringFromProtocol(*key.protocol)));
  });
  return result;
}
