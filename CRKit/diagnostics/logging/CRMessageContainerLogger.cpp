/*
 * Feeds a bounded in-memory container with one formatted log line per delivered message, and hands
 * the container's joined text out as log-container content. outputString is the write path; both
 * content methods read the container through messageLog at the moment of the call.
 */
#include "CRKit/diagnostics/logging/CRMessageContainerLogger.h"

#include "CRKit/diagnostics/logging/CROutputLogger.h"
#include "CRKit/diagnostics/logging/CRVolatileMessageContainer.h"
#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS_WITH(CRMessageContainerLogger, CRLoggerTarget,
                     [](ClassInfo& c) { c.addProtocol(CRLogContainerProtocol); })

CRMessageContainerLogger::CRMessageContainerLogger(std::uint64_t capacity)
    : messageContainer_(CRVolatileMessageContainer::initWithMaxNumberOfEntries(capacity)) {}

void CRMessageContainerLogger::outputString(std::string_view message, const char* file, std::int32_t line,
                                            std::uint64_t logLevel, std::string_view category) {
  // Formatted before the container's lock is taken: the container only stores the finished line.
  messageContainer_->addMessage(CRLogLineForMessage(message, file, line, logLevel, category));
}

void CRMessageContainerLogger::contentWithCompletion(const Completion& completion) {
  // The error argument is always null, because reading the in-memory store has no failing case
  // here.
  completion(messageLog(), nullptr);
}

std::optional<std::string> CRMessageContainerLogger::contentWithError(Ref<Error>*) {
  return messageLog();
}
