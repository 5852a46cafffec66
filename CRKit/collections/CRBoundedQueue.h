// CRBoundedQueue: a CRQueue that holds at most `maximalCapacity` elements, dropping its head to make room.
//
//   auto recent = CRBoundedQueue::initWithMaximalCapacity(2);
//   recent->pushObject(Str("a"));
//   recent->pushObject(Str("b"));
//   recent->pushObjectAndReturnPoppedObject(Str("c"));  // "a"; holds b, c
//
// Contract:
// - A capacity of 0 (at creation or through `setMaximalCapacity`) is a programming error: NSInvalidArgumentException
//   with the condition "capacity > 0" and an empty message.
// - A push into a full queue first pops the head (with the pop's notifications, CRQueue.h), then appends. When the
//   capacity was lowered below the count, a push pops heads, each announced, until there is room; lowering it
//   alone removes nothing.
// - An absent object is refused before anything is dropped, so a full queue stays whole.
// - Unsynchronised, like CRQueue.
#pragma once

#include "CRKit/collections/CRQueue.h"

#include <cstdint>

class CRBoundedQueue : public CRQueue {
  CR_OBJECT_CLASS(CRBoundedQueue, CRQueue)

public:
  explicit CRBoundedQueue(std::uint64_t maximalCapacity);
  static Ref<CRBoundedQueue> initWithMaximalCapacity(std::uint64_t maximalCapacity);

  std::uint64_t maximalCapacity() const { return maximalCapacity_; }
  void setMaximalCapacity(std::uint64_t maximalCapacity);

  void pushObject(const Id& object) override;
  // As pushObject; answers the head that was dropped to make room, or nullptr when nothing was dropped. When a
  // lowered capacity makes the push drop several, it answers the first of them (the head before the push).
  Id pushObjectAndReturnPoppedObject(const Id& object);

private:
  std::uint64_t maximalCapacity_;
};
