/*
 * Records filtered bus events as time-stamped lines. The factory builds the recorder and then
 * registers it for the root class, so every event posted on the bus reaches handleEvent.
 * handleEvent checks the filter, stamps the current UTC time and appends the line to the
 * container. The destructor unregisters it by address.
 */
#include "CRKit/diagnostics/events/CREventBusObserver.h"

#include "CRKit/device/NSDateFormatter+CRKit.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/time/Clock.h"
#include "platform/foundation/time/NSDate.h"

// Binds the handler name to handleEvent, so that the bus's registration check finds a one-argument
// method and the bus can call it.
CR_DEFINE_CLASS_WITH(CREventBusObserver, Object,
                     [](ClassInfo& c) { c.addMethod(CREventBusObserverHandler, &CREventBusObserver::handleEvent); })

CREventBusObserver::CREventBusObserver(Token, Ref<CRMessageContainer> messageContainer, Ref<CREventBus> eventBus,
                                       EventFilter eventFilter)
    : messageContainer_(std::move(messageContainer)), eventFilter_(std::move(eventFilter)),
      eventBus_(std::move(eventBus)), dateFormatter_(cr_UTCDateFormatter()) {}

Ref<CREventBusObserver> CREventBusObserver::initWithMessageContainer(Ref<CRMessageContainer> messageContainer,
                                                                     Ref<CREventBus> eventBus,
                                                                     EventFilter eventFilter) {
  auto observer = std::make_shared<CREventBusObserver>(Token(), std::move(messageContainer), std::move(eventBus),
                                                       std::move(eventFilter));
  // Registration needs a weak reference to the recorder, which only exists once the constructor has returned.
  observer->startObserving();
  return observer;
}

CREventBusObserver::~CREventBusObserver() {
  // By identity: our weak references have already expired, and our entries go as dead ones under every class key.
  if (eventBus_)
    eventBus_->removeObserver(this, Object::staticClassInfo());
}

void CREventBusObserver::startObserving() {
  if (eventBus_)
    eventBus_->addObserver(shared_from_this(), CREventBusObserverHandler, Object::staticClassInfo());
}

void CREventBusObserver::handleEvent(const Id& event) {
  // The filter runs before the container check, so it sees every delivered event even when there
  // is no container to write to.
  if (eventFilter_ && !eventFilter_(event))
    return;
  if (!messageContainer_)
    return;
  const std::string time = dateFormatter_->stringFromDate(NSDate(PlatformClock::now()));
  // The line is time, class name in brackets, then the event's description; an absent event is
  // named "(null)".
  messageContainer_->addMessage(Format("%s [%s] %@", time, event ? event->className() : std::string("(null)"), event));
}
