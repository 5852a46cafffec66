// NSSet: an unordered collection of distinct present objects (isEqual/hash); NSMutableSet adds the changing
// operations. Iteration follows insertion order (removal may reorder), which the platform leaves undefined. An
// operation given one of the set's own elements holds it for its whole run.
//
//   auto set = NSSet::setWithObjects({Str("a"), Str("b")});
//   set->containsObject(Str("a"));  // true
//   set->description();             // "{(\n    a,\n    b\n)}"
#pragma once

#include "platform/foundation/collections/NSArray.h"

#include <unordered_map>

class NSMutableSet;

class NSSet : public Object {
  CR_OBJECT_CLASS(NSSet, Object)

public:
  using const_iterator = detail::CheckedIterator<Id>;

  NSSet() = default;
  explicit NSSet(const std::vector<Id>& objects);
  static Ref<NSSet> set() { return std::make_shared<NSSet>(); }
  static Ref<NSSet> setWithObjects(std::initializer_list<Id> objects) {
    return std::make_shared<NSSet>(std::vector<Id>(objects));
  }
  static Ref<NSSet> setWithArray(const NSArray& array) { return std::make_shared<NSSet>(array.objects()); }

  std::size_t count() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool containsObject(const Id& object) const;
  // The stored object equal to `object`, or nullptr.
  Id member(const Id& object) const;
  Id anyObject() const { return items_.empty() ? nullptr : items_.front(); }
  Ref<NSArray> allObjects() const;
  const std::vector<Id>& objects() const { return items_; }

  const_iterator begin() const { return {this, &items_, 0, &mutations_}; }
  const_iterator end() const { return {this, &items_, items_.size(), &mutations_}; }

  Ref<NSSet> copy() const;
  Ref<NSMutableSet> mutableCopy() const;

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

class NSMutableSet : public NSSet {
  CR_OBJECT_CLASS(NSMutableSet, NSSet)

public:
  using NSSet::NSSet;
  static Ref<NSMutableSet> set() { return std::make_shared<NSMutableSet>(); }

  void addObject(const Id& object);
  void removeObject(const Id& object);
  void removeAllObjects();
  void unionSet(const NSSet& other);
  void reserve(std::size_t capacity) {
    items_.reserve(capacity);
    index_.reserve(capacity);
  }
};
