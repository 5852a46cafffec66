// CRMessageContainer: the interface of a store of formatted log lines, such as the bounded in-memory store
// CRVolatileMessageContainer that CRMessageContainerLogger feeds.
//
//   Ref<CRMessageContainer> store = CRVolatileMessageContainer::initWithMaxNumberOfEntries(100);
//   store->addMessage("14:15:00.000 [WARNING] [Net/Fetch:12] timeout");
//   store->messageLog();  // the lines kept, oldest first, joined by "\n"
//
// Contract: implementations say how many lines they keep and from which threads they may be used.
#pragma once

#include "platform/foundation/collections/NSArray.h"

#include <string>

class CRMessageContainer {
public:
  virtual ~CRMessageContainer() = default;

  virtual void addMessage(std::string message) = 0;
  // The lines kept, oldest first, with a single "\n" between two lines and none after the last; "" when empty.
  virtual std::string messageLog() const = 0;
  // A snapshot of the lines kept (NSString), oldest first.
  virtual Ref<NSArray> messages() const = 0;
};

inline constexpr const char* CRMessageContainerProtocol = "CRMessageContainer";
