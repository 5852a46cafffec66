// CRMessageContainerLogger: a logger target that keeps the most recent log lines in memory, and hands them out as
// one text (CRLogContainer) for a report.
//
//   auto recent = CRMessageContainerLogger::initWithCapacity(500);
//   CRLogger::sharedLogger().registerTarget(recent, CRLogLevelInfo);
//   ...
//   std::string log = recent->messageLog();  // the last 500 lines, oldest first, joined by "\n"
//
// Contract:
// - Each message becomes the log line of every formatting target ("%@ [%@] [%@/%s:%d] %@", CROutputLogger.h),
//   with its own reading of the clock, kept by a CRVolatileMessageContainer of the given capacity. A capacity of
//   0 raises NSInvalidArgumentException (condition "capacity > 0").
// - Never reports an error: `contentWithCompletion` calls back at once, on the calling thread, with the log and no
//   error; `contentWithError` returns the log and leaves the error untouched.
// - Safe from any thread; the container's lock is taken inside the logger's.
#pragma once

#include "CRKit/diagnostics/logging/CRLogContainer.h"
#include "CRKit/diagnostics/logging/CRLogger.h"
#include "CRKit/diagnostics/logging/CRMessageContainer.h"

class CRMessageContainerLogger : public CRLoggerTarget, public CRLogContainer {
  CR_OBJECT_CLASS(CRMessageContainerLogger, CRLoggerTarget)

public:
  explicit CRMessageContainerLogger(std::uint64_t capacity);
  static Ref<CRMessageContainerLogger> initWithCapacity(std::uint64_t capacity) {
    return std::make_shared<CRMessageContainerLogger>(capacity);
  }

  // Always a CRVolatileMessageContainer of the logger's capacity.
  const Ref<CRMessageContainer>& messageContainer() const { return messageContainer_; }

  void outputString(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                    std::string_view category) override;

  std::string messageLog() const { return messageContainer_->messageLog(); }
  Ref<NSArray> messages() const { return messageContainer_->messages(); }

  void contentWithCompletion(const Completion& completion) override;
  std::optional<std::string> contentWithError(Ref<Error>* error) override;

private:
  const Ref<CRMessageContainer> messageContainer_;
};
