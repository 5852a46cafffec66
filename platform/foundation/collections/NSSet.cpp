/*
 * Stores distinct objects in a vector, with a hash map from each element to its slot, which gives
 * constant-time membership. It also lets removal move the last element into the freed slot. Single
 * elements enter and leave only through insert and erase, and every change bumps the counter that
 * the checked iterators watch. Copying an immutable set returns the set itself.
 */
#include "platform/foundation/collections/NSSet.h"

#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS_WITH(NSSet, Object, [](ClassInfo& c) {
  c.addProtocol("NSCopying");
  c.setCopier([](const Object& o) -> Id { return static_cast<const NSSet&>(o).copy(); });
  c.addProtocol("NSFastEnumeration");
  c.setFactory([] { return std::make_shared<NSSet>(); });
})
CR_DEFINE_CLASS_WITH(NSMutableSet, NSSet,
                     [](ClassInfo& c) { c.setFactory([] { return std::make_shared<NSMutableSet>(); }); })

NSSet::NSSet(const std::vector<Id>& objects) {
  items_.reserve(objects.size());
  for (const Id& o : objects)
    insert(o);
}

bool NSSet::insert(const Id& object) {
  detail::requireObject(object, "-[NSMutableSet addObject:]");
  if (index_.count(object))
    return false;
  index_.emplace(object, items_.size());
  items_.push_back(object);
  ++mutations_;
  return true;
}

bool NSSet::erase(const Id& object) {
  // Held to the end: the argument may be an element that the erasure moves or releases.
  const Id held = object;
  auto it = index_.find(held);
  if (it == index_.end())
    return false;
  std::size_t slot = it->second;
  index_.erase(it);
  // Moving the last element into the freed slot keeps erase constant time but reorders the set:
  // removing a from [a, b, c] leaves [c, b]. When the removed element is already last, it is only
  // popped.
  if (slot + 1 != items_.size()) {
    items_[slot] = std::move(items_.back());
    index_[items_[slot]] = slot;
  }
  items_.pop_back();
  ++mutations_;
  return true;
}

bool NSSet::containsObject(const Id& object) const {
  return object && index_.count(object);
}

Id NSSet::member(const Id& object) const {
  if (!object)
    return nullptr;
  auto it = index_.find(object);
  // Returns the stored element, which may be a different object from the equal argument.
  return it == index_.end() ? nullptr : items_[it->second];
}

Ref<NSArray> NSSet::allObjects() const {
  return NSArray::arrayWithVector(items_);
}

Ref<NSSet> NSSet::copy() const {
  // An immutable set is returned as is; only a mutable receiver is snapshotted into a new
  // immutable NSSet.
  if (!dynamic_cast<const NSMutableSet*>(this))
    return std::const_pointer_cast<NSSet>(self<NSSet>());
  return std::make_shared<NSSet>(items_);
}

Ref<NSMutableSet> NSSet::mutableCopy() const {
  return std::make_shared<NSMutableSet>(items_);
}

bool NSSet::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* set = dynamic_cast<const NSSet*>(other);
  // Equal counts and every element found in the other set are enough, because neither set holds
  // two equal elements.
  if (!set || set->count() != count())
    return false;
  for (const Id& o : items_)
    if (!set->containsObject(o))
      return false;
  return true;
}

std::string NSSet::descriptionWithIndent(unsigned level) const {
  return detail::elementsDescription(items_, level, "{(", ")}");
}

void NSMutableSet::addObject(const Id& object) {
  insert(object);
}

void NSMutableSet::removeObject(const Id& object) {
  erase(object);
}

void NSMutableSet::removeAllObjects() {
  items_.clear();
  index_.clear();
  ++mutations_;
}

void NSMutableSet::unionSet(const NSSet& other) {
  // The loop walks a copy of the other set's elements, so it does not iterate over the very
  // storage it inserts into when `other` is this set.
  std::vector<Id> copy = other.objects();
  for (const Id& o : copy)
    insert(o);
}
