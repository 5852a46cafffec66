#include "CRKit/collections/CRQueue.h"

#include "platform/foundation/observation/KeyValueObserving.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"

#include <utility>

CR_DEFINE_CLASS_WITH(CRQueue, Object, [](ClassInfo& c) {
  c.addReadOnlyProperty<CRQueue>("count", &CRQueue::count, PropertyAttributes::computed());
  c.addReadOnlyProperty<CRQueue>("firstObject", &CRQueue::firstObject, PropertyAttributes::computed());
  c.addReadOnlyProperty<CRQueue>("lastObject", &CRQueue::lastObject, PropertyAttributes::computed());
  c.addReadOnlyProperty<CRQueue>("array", &CRQueue::array, PropertyAttributes::computed());
  c.setFactory([] { return std::make_shared<CRQueue>(); });
})

namespace {
constexpr const char* kCount = "count";
constexpr const char* kArray = "array";
} // namespace

void CRQueue::requireObject(const Id& object, const char* method) {
  detail::requireObject(object, method);
}

void CRQueue::requireIndex(std::uint64_t index, std::uint64_t limit, const char* method) const {
  if (index < limit)
    return;
  throw Exception(NSRangeException, limit == 0 ? Format("*** %s: index %llu beyond bounds for empty array", method,
                                                        static_cast<unsigned long long>(index))
                                               : Format("*** %s: index %llu beyond bounds [0 .. %llu]", method,
                                                        static_cast<unsigned long long>(index),
                                                        static_cast<unsigned long long>(limit - 1)));
}

// --- indexed accessors: the only places that change `queue_` ---

Ref<NSArray> CRQueue::arrayAtIndexes(const NSIndexSet& indexes) const {
  std::vector<Id> items;
  items.reserve(indexes.count());
  for (std::uint64_t index : indexes.indexes()) {
    requireIndex(index, queue_.size(), "-[CRQueue arrayAtIndexes:]");
    items.push_back(queue_[index]);
  }
  return NSArray::arrayWithVector(std::move(items));
}

// A change of one index, announced with its kind and index when anyone observes changes; otherwise only the plain
// observers hear of it, and no index set is made (a full log queue drops and adds a line on every message).
template <class Mutation> void CRQueue::changeArray(NSKeyValueChange kind, std::uint64_t index, Mutation&& mutation) {
  if (!hasKeyValueChangeObservers(*this)) {
    mutation();
    Object::didChangeValueForKey(kArray);
    return;
  }
  auto indexes = NSIndexSet::indexSetWithIndex(index);
  ::willChangeValuesAtIndexes(*this, kind, indexes, kArray);
  mutation();
  ::didChangeValuesAtIndexes(*this, kind, indexes, kArray);
}

template <class Mutation> void CRQueue::changeCount(Mutation&& mutation) {
  const bool observed = hasKeyValueChangeObservers(*this);
  if (observed)
    ::willChangeValueForKey(*this, kCount);
  mutation();
  if (observed)
    ::didChangeValueForKey(*this, kCount);
  else
    Object::didChangeValueForKey(kCount);
}

void CRQueue::insertObjectInArrayAtIndex(const Id& object, std::uint64_t index) {
  requireObject(object, "-[CRQueue insertObject:inArrayAtIndex:]");
  requireIndex(index, queue_.size() + 1, "-[CRQueue insertObject:inArrayAtIndex:]");
  // A copy goes in: the argument may be an element the insertion moves, or one an observer lets go of.
  Id inserted = object;
  changeArray(NSKeyValueChange::Insertion, index,
              [&] { queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(index), std::move(inserted)); });
}

void CRQueue::removeObjectFromArrayAtIndex(std::uint64_t index) {
  requireIndex(index, queue_.size(), "-[CRQueue removeObjectFromArrayAtIndex:]");
  // The element ends after the announcement, not inside it.
  Id removed;
  changeArray(NSKeyValueChange::Removal, index, [&] {
    removed = std::move(queue_[index]);
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(index));
  });
}

void CRQueue::removeArrayAtIndexes(const Ref<NSIndexSet>& indexes) {
  if (!indexes)
    raiseParameterAssertion("indexes", "-[CRQueue removeArrayAtIndexes:]", "CRQueue", __LINE__);
  if (indexes->count() > 0)
    requireIndex(indexes->lastIndex(), queue_.size(), "-[CRQueue removeArrayAtIndexes:]");
  ::willChangeValuesAtIndexes(*this, NSKeyValueChange::Removal, indexes, kArray);
  std::deque<Id> kept;
  std::deque<Id> removed;
  const auto& drop = indexes->indexes();
  auto next = drop.begin();
  for (std::uint64_t i = 0; i < queue_.size(); ++i) {
    if (next != drop.end() && *next == i) {
      removed.push_back(std::move(queue_[i]));
      ++next;
    } else {
      kept.push_back(std::move(queue_[i]));
    }
  }
  queue_.swap(kept);
  ::didChangeValuesAtIndexes(*this, NSKeyValueChange::Removal, indexes, kArray);
}

void CRQueue::replaceObjectInArrayAtIndex(std::uint64_t index, const Id& object) {
  requireObject(object, "-[CRQueue replaceObjectInArrayAtIndex:withObject:]");
  requireIndex(index, queue_.size(), "-[CRQueue replaceObjectInArrayAtIndex:withObject:]");
  // A copy goes in: the argument may be the very element being exchanged, or one an observer lets go of.
  Id replacement = object;
  Id replaced;
  changeArray(NSKeyValueChange::Replacement, index,
              [&] { replaced = std::exchange(queue_[index], std::move(replacement)); });
}

// --- queue operations ---

void CRQueue::pushObject(const Id& object) {
  // Refused before "count" is announced, so observers never see a change that does not happen.
  requireObject(object, "-[CRQueue pushObject:]");
  changeCount([&] { insertObjectInArrayAtIndex(object, queue_.size()); });
}

Id CRQueue::popObject() {
  if (queue_.empty())
    return nullptr;
  Id head = queue_.front();
  changeCount([&] { removeObjectFromArrayAtIndex(0); });
  return head;
}

void CRQueue::removeObject(const Id& object) {
  // Held to the end: the argument may be the element that goes.
  const Id held = object;
  std::uint64_t index = indexOfObject(held);
  if (index == NSNotFound)
    return;
  changeCount([&] { removeObjectFromArrayAtIndex(index); });
}

void CRQueue::removeFirstObject() {
  popObject();
}

void CRQueue::removeLastObject() {
  if (queue_.empty())
    return;
  changeCount([&] { removeObjectFromArrayAtIndex(queue_.size() - 1); });
}

void CRQueue::removeAllObjects() {
  if (queue_.empty())
    return;
  changeCount([&] {
    if (hasKeyValueChangeObservers(*this)) {
      removeArrayAtIndexes(NSIndexSet::indexSetWithIndexesInRange(0, queue_.size()));
      return;
    }
    std::deque<Id> removed;
    removed.swap(queue_);
    Object::didChangeValueForKey(kArray);
  });
}

std::uint64_t CRQueue::indexOfObject(const Id& object) const {
  for (std::size_t i = 0; i < queue_.size(); ++i)
    if (objectsEqual(queue_[i].get(), object.get()))
      return i;
  return NSNotFound;
}

void CRQueue::replaceObjectAtIndex(std::uint64_t index, const Id& object) {
  replaceObjectInArrayAtIndex(index, object);
}

Ref<NSArray> CRQueue::array() const {
  return NSArray::arrayWithVector(std::vector<Id>(queue_.begin(), queue_.end()));
}

std::string CRQueue::description() const {
  return Format("<%s: %p, %s>", className(), static_cast<const void*>(this), array()->description());
}
