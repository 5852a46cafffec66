// NSOrderedSet: distinct present objects (isEqual/hash) in the order they were first added; NSMutableOrderedSet adds
// the changing operations. It answers both "is it there" (in constant time) and "where is it".
//
//   auto tags = NSOrderedSet::orderedSetWithArray(*NSArray::arrayWithObjects({Str("b"), Str("a"), Str("b")}));
//   tags->objectAtIndex(0);  // b
//   tags->description();     // "{(\n    b,\n    a\n)}"
//
// Storing an absent object raises NSInvalidArgumentException, an index out of range NSRangeException, and changing a
// mutable ordered set while a range-for loop walks it raises NSGenericException at the loop's next step. An
// operation given one of the set's own elements (`set->removeObject(set->objectAtIndex(0))`) holds it for its run.
#pragma once

#include "platform/foundation/collections/NSArray.h"

#include <unordered_map>

class NSSet;
class NSMutableOrderedSet;

class NSOrderedSet : public Object {
  CR_OBJECT_CLASS(NSOrderedSet, Object)

public:
  using const_iterator = detail::CheckedIterator<Id>;

  NSOrderedSet() = default;
  // Keeps the first of equal objects, in order.
  explicit NSOrderedSet(const std::vector<Id>& objects);
  static Ref<NSOrderedSet> orderedSet() { return std::make_shared<NSOrderedSet>(); }
  static Ref<NSOrderedSet> orderedSetWithArray(const NSArray& array) {
    return std::make_shared<NSOrderedSet>(array.objects());
  }

  std::size_t count() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const Id& objectAtIndex(std::size_t index) const;
  const Id& operator[](std::size_t index) const { return objectAtIndex(index); }
  Id firstObject() const { return items_.empty() ? nullptr : items_.front(); }
  Id lastObject() const { return items_.empty() ? nullptr : items_.back(); }
  bool containsObject(const Id& object) const;
  // The index of the object equal to `object`, or NSNotFound.
  std::uint64_t indexOfObject(const Id& object) const;
  const std::vector<Id>& objects() const { return items_; }
  Ref<NSArray> array() const { return NSArray::arrayWithVector(items_); }
  Ref<NSSet> set() const;

  const_iterator begin() const { return {this, &items_, 0, &mutations_}; }
  const_iterator end() const { return {this, &items_, items_.size(), &mutations_}; }

  Ref<NSOrderedSet> copy() const;
  Ref<NSMutableOrderedSet> mutableCopy() const;

  // Equal when both hold equal objects in the same order.
  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return items_.size(); }
  std::string description() const override { return descriptionWithIndent(0); }
  std::string descriptionWithIndent(unsigned level) const;

protected:
  bool insert(const Id& object);
  bool erase(const Id& object);

  std::vector<Id> items_;
  std::unordered_map<Id, std::size_t, ObjectHash, ObjectEqual> index_;
  std::uint64_t mutations_ = 0;
};

class NSMutableOrderedSet : public NSOrderedSet {
  CR_OBJECT_CLASS(NSMutableOrderedSet, NSOrderedSet)

public:
  using NSOrderedSet::NSOrderedSet;
  static Ref<NSMutableOrderedSet> orderedSet() { return std::make_shared<NSMutableOrderedSet>(); }

  // Appends the object unless an equal one is present.
  void addObject(const Id& object) { insert(object); }
  void addObjectsFromArray(const NSArray& array);
  // Removes the equal object, keeping the order of the others.
  void removeObject(const Id& object) { erase(object); }
  void removeAllObjects();
};
