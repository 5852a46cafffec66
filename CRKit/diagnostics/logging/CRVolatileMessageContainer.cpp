/*
 * Stores log lines as texts in a bounded queue behind a re-entrant lock. Adding and snapshotting
 * each hold the lock for one queue call, and messageLog joins a snapshot without the lock.
 */
#include "CRKit/diagnostics/logging/CRVolatileMessageContainer.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/text/NSString.h"

#include <mutex>

CR_DEFINE_CLASS_WITH(CRVolatileMessageContainer, Object,
                     [](ClassInfo& c) { c.addProtocol(CRMessageContainerProtocol); })

CRVolatileMessageContainer::CRVolatileMessageContainer(std::uint64_t maxNumberOfEntries)
    : maxNumberOfEntries_(maxNumberOfEntries), queue_(CRBoundedQueue::initWithMaximalCapacity(maxNumberOfEntries)) {}

Ref<CRVolatileMessageContainer>
CRVolatileMessageContainer::initWithMaxNumberOfEntries(std::uint64_t maxNumberOfEntries) {
  return std::make_shared<CRVolatileMessageContainer>(maxNumberOfEntries);
}

void CRVolatileMessageContainer::addMessage(std::string message) {
  // The text is built before locking, so the critical section is the push alone.
  Id line = Str(std::move(message));
  std::lock_guard guard(lock_);
  queue_->pushObject(line);
}

std::string CRVolatileMessageContainer::messageLog() const {
  Ref<NSArray> lines = messages();
  std::size_t size = 0;
  // Each line counts one separator byte, so the reserve covers the n−1 newlines plus one spare;
  // lines "b" and "c" reserve 4 for the 3-byte result.
  for (const Id& line : *lines)
    size += static_cast<const NSString&>(*line).string().size() + 1;
  std::string log;
  log.reserve(size);
  for (std::size_t i = 0; i < lines->count(); ++i) {
    if (i > 0)
      log += '\n';
    log += static_cast<const NSString&>(*lines->objectAtIndex(i)).string();
  }
  return log;
}

Ref<NSArray> CRVolatileMessageContainer::messages() const {
  // The texts are immutable, so the snapshot shares them with the queue.
  std::lock_guard guard(lock_);
  return queue_->array();
}
