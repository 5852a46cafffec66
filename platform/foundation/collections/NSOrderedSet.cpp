/*
 * Keeps distinct objects in the order they were first added by pairing a vector of the elements
 * with a hash map from each element to its position, so membership and index queries are constant
 * time. Single elements are added or removed only through insert and erase, which keep the vector
 * and map in step. Each of these, and removeAllObjects, bumps the mutation counter that the
 * checked iterators compare against. Copying an immutable set returns the set itself, while a
 * mutable one is copied into a new set.
 */
#include "platform/foundation/collections/NSOrderedSet.h"

#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"

CR_DEFINE_CLASS_WITH(NSOrderedSet, Object, [](ClassInfo& c) {
  c.addProtocol("NSCopying");
  c.setCopier([](const Object& o) -> Id { return static_cast<const NSOrderedSet&>(o).copy(); });
  c.addProtocol("NSFastEnumeration");
  c.setFactory([] { return std::make_shared<NSOrderedSet>(); });
})
CR_DEFINE_CLASS_WITH(NSMutableOrderedSet, NSOrderedSet,
                     [](ClassInfo& c) { c.setFactory([] { return std::make_shared<NSMutableOrderedSet>(); }); })

NSOrderedSet::NSOrderedSet(const std::vector<Id>& objects) {
  items_.reserve(objects.size());
  index_.reserve(objects.size());
  for (const Id& o : objects)
    insert(o);
}

bool NSOrderedSet::insert(const Id& object) {
  detail::requireObject(object, "-[NSMutableOrderedSet addObject:]");
  // An element equal by isEqual to one already stored is dropped, so the first of equal objects
  // keeps both its place and its identity.
  if (index_.count(object))
    return false;
  // The map records the slot the object is about to take, which is the current size: with [b, a],
  // inserting c maps it to 2.
  index_.emplace(object, items_.size());
  items_.push_back(object);
  ++mutations_;
  return true;
}

bool NSOrderedSet::erase(const Id& object) {
  // Held to the end: the argument may be an element that the erasure moves or releases.
  const Id held = object;
  auto it = index_.find(held);
  if (it == index_.end())
    return false;
  std::size_t slot = it->second;
  index_.erase(it);
  // Erasing from the vector shifts every later element down one slot, so each of their map entries
  // is rewritten. Erasing slot 1 of [b, a, c] moves c from 2 to 1, which makes removal linear in
  // the elements after it.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(slot));
  for (std::size_t i = slot; i < items_.size(); ++i)
    index_[items_[i]] = i;
  ++mutations_;
  return true;
}

const Id& NSOrderedSet::objectAtIndex(std::size_t index) const {
  if (index >= items_.size())
    throw Exception(NSRangeException, Format("-[NSOrderedSet objectAtIndex:]: index %lu beyond bounds [0 .. %ld]",
                                             index, static_cast<long>(items_.size()) - 1));
  return items_[index];
}

bool NSOrderedSet::containsObject(const Id& object) const {
  return object && index_.count(object);
}

std::uint64_t NSOrderedSet::indexOfObject(const Id& object) const {
  if (!object)
    return NSNotFound;
  auto it = index_.find(object);
  return it == index_.end() ? NSNotFound : it->second;
}

Ref<NSSet> NSOrderedSet::set() const {
  return std::make_shared<NSSet>(items_);
}

Ref<NSOrderedSet> NSOrderedSet::copy() const {
  // An immutable receiver is never changed after construction, so its copy is the same object;
  // only a mutable receiver is snapshotted into a new immutable set.
  if (!dynamic_cast<const NSMutableOrderedSet*>(this))
    return std::const_pointer_cast<NSOrderedSet>(self<NSOrderedSet>());
  return std::make_shared<NSOrderedSet>(items_);
}

Ref<NSMutableOrderedSet> NSOrderedSet::mutableCopy() const {
  return std::make_shared<NSMutableOrderedSet>(items_);
}

bool NSOrderedSet::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* set = dynamic_cast<const NSOrderedSet*>(other);
  return set && detail::orderedEqual(items_, set->items_);
}

std::string NSOrderedSet::descriptionWithIndent(unsigned level) const {
  return detail::elementsDescription(items_, level, "{(", ")}");
}

void NSMutableOrderedSet::addObjectsFromArray(const NSArray& array) {
  std::vector<Id> copy = array.objects();
  for (const Id& o : copy)
    insert(o);
}

void NSMutableOrderedSet::removeAllObjects() {
  items_.clear();
  index_.clear();
  ++mutations_;
}
