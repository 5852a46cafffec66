/*
 * Registers the message as a copied read-only property, so that the value-object base compares and
 * describes events by their log line.
 */
#include "CRKit/diagnostics/events/CRLoggerEvent.h"

#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS_WITH(CRLoggerEvent, CRValueObject, [](ClassInfo& c) {
  c.addReadOnlyProperty<CRLoggerEvent>("message", &CRLoggerEvent::message, PropertyAttributes::copy());
})

CRLoggerEvent::CRLoggerEvent(std::string message) : message_(NSString::stringWithString(std::move(message))) {}
