// CRLoggerEvent: the event that carries one complete log line over the event bus, as CREventBusLoggerTarget posts
// it. A value object: equal lines make equal events, and its description shows the line.
//
//   bus->addObserver(console, "didLog:", CRLoggerEvent::staticClassInfo());
//   auto event = CRLoggerEvent::initWithMessage("14:15:00.000 [WARNING] [Net/Fetch:12] timeout");
//   event->description();  // "<CRLoggerEvent: 0x..., message: 14:15:00.000 [WARNING] [Net/Fetch:12] timeout>"
//
// Immutable once made; any thread may read it.
#pragma once

#include "CRKit/errors/CRValueObject.h"
#include "platform/foundation/text/NSString.h"

#include <string>

class CRLoggerEvent : public CRValueObject {
  CR_OBJECT_CLASS(CRLoggerEvent, CRValueObject)

public:
  explicit CRLoggerEvent(std::string message);
  static Ref<CRLoggerEvent> initWithMessage(std::string message) {
    return std::make_shared<CRLoggerEvent>(std::move(message));
  }

  const Ref<NSString>& message() const { return message_; }

private:
  const Ref<NSString> message_;
};
