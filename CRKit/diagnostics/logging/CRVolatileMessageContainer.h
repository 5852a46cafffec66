// CRVolatileMessageContainer: a bounded in-memory store of log lines that keeps the most recent ones, for an
// application to attach to a report or show later. CRMessageContainerLogger feeds one from the logger.
//
//   auto store = CRVolatileMessageContainer::initWithMaxNumberOfEntries(2);
//   store->addMessage("a");
//   store->addMessage("b");
//   store->addMessage("c");
//   store->messageLog();  // "b\nc"
//
// Contract:
// - Keeps the last `maxNumberOfEntries` lines, oldest first; adding to a full store drops its oldest line. Its
//   memory is bounded by that count (and the lengths of the lines kept).
// - A capacity of 0 is a programming error: the bounded queue's NSInvalidArgumentException, condition
//   "capacity > 0", empty message.
// - Safe from any thread: every operation takes the store's own re-entrant lock and calls nothing outside the
//   store while it holds it, so a logger may add lines under its own lock while other threads read.
#pragma once

#include "CRKit/collections/CRBoundedQueue.h"
#include "CRKit/diagnostics/logging/CRMessageContainer.h"
#include "platform/foundation/locks/RecursiveMutex.h"

#include <cstdint>

class CRVolatileMessageContainer : public Object, public CRMessageContainer {
  CR_OBJECT_CLASS(CRVolatileMessageContainer, Object)

public:
  explicit CRVolatileMessageContainer(std::uint64_t maxNumberOfEntries);
  static Ref<CRVolatileMessageContainer> initWithMaxNumberOfEntries(std::uint64_t maxNumberOfEntries);

  std::uint64_t maxNumberOfEntries() const { return maxNumberOfEntries_; }

  void addMessage(std::string message) override;
  std::string messageLog() const override;
  Ref<NSArray> messages() const override;

private:
  const std::uint64_t maxNumberOfEntries_;
  mutable RecursiveMutex lock_;
  // The lines as texts, oldest first; the queue drops its head when a line arrives at capacity.
  const Ref<CRBoundedQueue> queue_;
};
