/*
 * Builds the same formatted log line as the other targets from each message and posts it as a
 * CRLoggerEvent on the bus, synchronously on the logging thread.
 */
#include "CRKit/diagnostics/events/CREventBusLoggerTarget.h"

#include "CRKit/diagnostics/events/CRLoggerEvent.h"
#include "CRKit/diagnostics/logging/CROutputLogger.h"
#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS(CREventBusLoggerTarget, CRLoggerTarget)

void CREventBusLoggerTarget::outputString(std::string_view message, const char* file, std::int32_t line,
                                          std::uint64_t logLevel, std::string_view category) {
  // A target made without a bus drops every message.
  if (!eventBus_)
    return;
  eventBus_->post(CRLoggerEvent::initWithMessage(CRLogLineForMessage(message, file, line, logLevel, category)));
}
