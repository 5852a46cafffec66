// CREventBusLoggerTarget: a logger target that posts every log line it receives as a CRLoggerEvent on its bus, so
// that observers of the bus (a CREventBusObserver, a screen of recent messages) see the log.
//
//   auto bus = CREventBus::init();
//   CRLogger::sharedLogger().registerTarget(CREventBusLoggerTarget::initWithEventBus(bus), CRLogLevelInfo);
//   // each message of level INFO and above reaches the bus as a CRLoggerEvent whose message is the whole log line
//
// Contract:
// - The line is the one every formatting target builds ("%@ [%@] [%@/%s:%d] %@", CROutputLogger.h), with its own
//   reading of the clock. The event is delivered synchronously on the logging thread, under the logger's lock; a
//   handler may log again on that thread.
// - Owns its bus. Safe from any thread, as the bus is.
#pragma once

#include "CRKit/diagnostics/events/CREventBus.h"
#include "CRKit/diagnostics/logging/CRLogger.h"

class CREventBusLoggerTarget : public CRLoggerTarget {
  CR_OBJECT_CLASS(CREventBusLoggerTarget, CRLoggerTarget)

public:
  explicit CREventBusLoggerTarget(Ref<CREventBus> eventBus) : eventBus_(std::move(eventBus)) {}
  static Ref<CREventBusLoggerTarget> initWithEventBus(Ref<CREventBus> eventBus) {
    return std::make_shared<CREventBusLoggerTarget>(std::move(eventBus));
  }

  const Ref<CREventBus>& eventBus() const { return eventBus_; }

  void outputString(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                    std::string_view category) override;

private:
  const Ref<CREventBus> eventBus_;
};
