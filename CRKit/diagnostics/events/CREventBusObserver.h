// CREventBusObserver: records every event of a bus that passes a filter, as one time-stamped line in a message
// container, for a report of what happened lately.
//
//   auto recent = CRVolatileMessageContainer::initWithMaxNumberOfEntries(200);
//   auto recorder = CREventBusObserver::initWithMessageContainer(recent, bus, [](const Id&) { return true; });
//   bus->post(CRLoggerEvent::initWithMessage("..."));
//   recent->messageLog();  // "2026-12-14T04:15:00.000Z [CRLoggerEvent] <CRLoggerEvent: 0x..., message: ...>"
//
// Contract:
// - Made only by `initWithMessageContainer`, which registers the recorder with its bus for every event (the root
//   class, handler "handleEvent:") before returning it; its destructor removes it again. The bus does not keep it
//   alive: it records while its owner holds it.
// - Each event the filter accepts becomes the line "%@ [%@] %@": the current time from `dateFormatter` (UTC,
//   "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'"), the event's class name and its description. The filter runs on the posting
//   thread, once per delivery.
// - An empty filter accepts every event.
// - Owns its container, filter, bus and formatter. Safe from any thread as long as the container and filter are.
#pragma once

#include "CRKit/diagnostics/events/CREventBus.h"
#include "CRKit/diagnostics/logging/CRMessageContainer.h"
#include "platform/foundation/time/NSDateFormatter.h"

#include <functional>

inline constexpr const char* CREventBusObserverHandler = "handleEvent:";

class CREventBusObserver : public Object {
  CR_OBJECT_CLASS(CREventBusObserver, Object)

public:
  using EventFilter = std::function<bool(const Id& event)>;

  static Ref<CREventBusObserver> initWithMessageContainer(Ref<CRMessageContainer> messageContainer,
                                                          Ref<CREventBus> eventBus, EventFilter eventFilter);
  ~CREventBusObserver() override;

  // Registers for every event; the factory has done it already, a second call records each event twice.
  void startObserving();
  void handleEvent(const Id& event);

  const Ref<CRMessageContainer>& messageContainer() const { return messageContainer_; }
  const EventFilter& eventFilter() const { return eventFilter_; }
  const Ref<CREventBus>& eventBus() const { return eventBus_; }
  const Ref<NSDateFormatter>& dateFormatter() const { return dateFormatter_; }

  // Public for std::make_shared only; use the factory, which also starts observing.
  struct Token {
    explicit Token() = default;
  };
  CREventBusObserver(Token, Ref<CRMessageContainer> messageContainer, Ref<CREventBus> eventBus,
                     EventFilter eventFilter);

private:
  const Ref<CRMessageContainer> messageContainer_;
  const EventFilter eventFilter_;
  const Ref<CREventBus> eventBus_;
  const Ref<NSDateFormatter> dateFormatter_;
};
