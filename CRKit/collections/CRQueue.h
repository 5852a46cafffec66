// CRQueue: an observable first-in, first-out queue of objects, oldest (head) first.
//
//   auto queue = CRQueue::queue();
//   auto token = addKeyValueChangeObserver(*queue, "array", [](const NSKeyValueChangeEvent& change) { ... });
//   queue->pushObject(Str("a"));   // "count" before, insertion at {0} before and after, "count" after
//   queue->popObject();            // "a", announced as a removal at {0}
//
// Contract:
// - Every mutation goes through one indexed accessor of the ordered property "array" (insertObjectInArrayAtIndex,
//   removeObjectFromArrayAtIndex, removeArrayAtIndexes, replaceObjectInArrayAtIndex), which announce the kind of
//   change and its indexes before and after it (KeyValueObserving.h). A mutation that changes the count is
//   bracketed by before and after notifications of "count"; one that changes nothing sends nothing.
// - `removeAllObjects` is one removal of the indexes 0 ... count - 1. A replacement sends no "count".
// - `indexOfObject` answers NSNotFound (9223372036854775807) for an object no element equals.
// - An absent object or index set is refused with NSInvalidArgumentException and an index outside the queue with
//   NSRangeException, both before anything changes or is announced. An operation holds the object it is given for
//   its whole run, so the object may be one of the queue's own elements or one that an observer lets go of.
// - Unsynchronised: one thread at a time; observers run on the mutating thread.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSIndexSet.h"
#include "platform/foundation/observation/KeyValueObserving.h"
#include "platform/foundation/runtime/Object.h"

#include <cstdint>
#include <deque>
#include <string>

class CRQueue : public Object {
  CR_OBJECT_CLASS(CRQueue, Object)

public:
  CRQueue() = default;
  static Ref<CRQueue> queue() { return std::make_shared<CRQueue>(); }

  virtual void pushObject(const Id& object);
  // The head, or nullptr on an empty queue (which sends no notification).
  Id popObject();
  // Removes the first element equal to `object`, if any.
  void removeObject(const Id& object);
  void removeFirstObject();
  void removeLastObject();
  void removeAllObjects();
  std::uint64_t indexOfObject(const Id& object) const;
  bool containsObject(const Id& object) const { return indexOfObject(object) != NSNotFound; }
  void replaceObjectAtIndex(std::uint64_t index, const Id& object);

  std::uint64_t count() const { return queue_.size(); }
  Id firstObject() const { return queue_.empty() ? nullptr : queue_.front(); }
  Id lastObject() const { return queue_.empty() ? nullptr : queue_.back(); }
  // A copy of the elements in order: later changes of the queue do not show in it.
  Ref<NSArray> array() const;
  // "<CRQueue: 0x..., (elements)>".
  std::string description() const override;

  // --- the indexed accessors of "array" ---
  std::uint64_t countOfArray() const { return queue_.size(); }
  Ref<NSArray> arrayAtIndexes(const NSIndexSet& indexes) const;
  void insertObjectInArrayAtIndex(const Id& object, std::uint64_t index);
  void removeObjectFromArrayAtIndex(std::uint64_t index);
  void removeArrayAtIndexes(const Ref<NSIndexSet>& indexes);
  void replaceObjectInArrayAtIndex(std::uint64_t index, const Id& object);

protected:
  // Raises NSInvalidArgumentException for an absent object, naming `method`.
  static void requireObject(const Id& object, const char* method);

private:
  void requireIndex(std::uint64_t index, std::uint64_t limit, const char* method) const;
  template <class Mutation> void changeArray(NSKeyValueChange kind, std::uint64_t index, Mutation&& mutation);
  template <class Mutation> void changeCount(Mutation&& mutation);

  std::deque<Id> queue_;
};
