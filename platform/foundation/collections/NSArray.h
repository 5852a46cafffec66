// NSArray: an ordered list of present objects; NSMutableArray adds the changing operations.
//
// Storing an absent object raises NSInvalidArgumentException, an index out of range NSRangeException, and changing
// a mutable list while a range-for loop walks it raises NSGenericException at the loop's next step. An operation given
// one of the list's own elements (`list->removeObject(list->objectAtIndex(0))`) holds it for its whole run.
//
//   auto list = NSArray::arrayWithObjects({Str("a"), Str("b")});
//   for (const Id& item : *list) { ... }
//   list->description();  // "(\n    a,\n    b\n)"
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

inline constexpr std::uint64_t NSNotFound = 0x7fffffffffffffffULL;

namespace detail {
[[noreturn]] void raiseMutatedWhileEnumerated(const Object& collection);

// A forward iterator over a vector of objects that notices a change of its collection between steps.
//
// Dereferencing yields a copy of the element, not a reference into the vector: a loop body or a function handed the
// element keeps it alive for the whole call even when that call changes the collection (and so frees the storage),
// and the next step then raises NSGenericException. The iterator also holds its collection, as the platform's
// enumeration retains what it walks, so a body that drops the last other reference does not free it under the walk.
template <class Value> class CheckedIterator {
public:
  using iterator_category = std::input_iterator_tag;
  using iterator_concept = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using reference = Value;

  CheckedIterator() = default;
  CheckedIterator(const Object* owner, const std::vector<Value>* items, std::size_t index,
                  const std::uint64_t* mutations)
      : owner_(owner), retained_(owner->weak_from_this().lock()), items_(items), index_(index), mutations_(mutations),
        expected_(*mutations) {}
  Value operator*() const {
    check();
    return (*items_)[index_];
  }
  CheckedIterator& operator++() {
    check();
    ++index_;
    return *this;
  }
  CheckedIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  // Stepping back serves walks from the end (searches in reverse order).
  CheckedIterator& operator--() {
    check();
    --index_;
    return *this;
  }
  bool operator==(const CheckedIterator& other) const {
    check();
    return index_ == other.index_;
  }

private:
  void check() const {
    if (mutations_ && *mutations_ != expected_)
      raiseMutatedWhileEnumerated(*owner_);
  }
  const Object* owner_ = nullptr;
  std::shared_ptr<const Object> retained_;
  const std::vector<Value>* items_ = nullptr;
  std::size_t index_ = 0;
  const std::uint64_t* mutations_ = nullptr;
  std::uint64_t expected_ = 0;
};

// Raises NSInvalidArgumentException for an absent object stored by `method`.
void requireObject(const Id& object, const char* method);

// The description of the objects of a list, set or ordered set at nesting `level`, between `open` and `close`
// ("(" and ")" for a list, "{(" and ")}" for the sets), one object a line, nested collections indented further.
std::string elementsDescription(const std::vector<Id>& items, unsigned level, const char* open, const char* close);
// Equal when both hold equal objects in the same order (lists and ordered sets).
bool orderedEqual(const std::vector<Id>& a, const std::vector<Id>& b);
} // namespace detail

class NSMutableArray;

class NSArray : public Object {
  CR_OBJECT_CLASS(NSArray, Object)

public:
  using const_iterator = detail::CheckedIterator<Id>;

  NSArray() = default;
  explicit NSArray(std::vector<Id> objects);
  static Ref<NSArray> array() { return std::make_shared<NSArray>(); }
  static Ref<NSArray> arrayWithObjects(std::initializer_list<Id> objects) {
    return std::make_shared<NSArray>(std::vector<Id>(objects));
  }
  static Ref<NSArray> arrayWithVector(std::vector<Id> objects) { return std::make_shared<NSArray>(std::move(objects)); }
  template <class T> static Ref<NSArray> arrayWithVector(const std::vector<Ref<T>>& objects) {
    return std::make_shared<NSArray>(std::vector<Id>(objects.begin(), objects.end()));
  }

  std::size_t count() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const Id& objectAtIndex(std::size_t index) const;
  const Id& operator[](std::size_t index) const { return objectAtIndex(index); }
  // nullptr for an empty list.
  Id firstObject() const { return items_.empty() ? nullptr : items_.front(); }
  Id lastObject() const { return items_.empty() ? nullptr : items_.back(); }
  bool containsObject(const Id& object) const { return indexOfObject(object) != NSNotFound; }
  // The first index whose object is equal to `object`, or NSNotFound.
  std::uint64_t indexOfObject(const Id& object) const;
  const std::vector<Id>& objects() const { return items_; }

  const_iterator begin() const { return {this, &items_, 0, &mutations_}; }
  const_iterator end() const { return {this, &items_, items_.size(), &mutations_}; }

  Ref<NSArray> copy() const;
  Ref<NSMutableArray> mutableCopy() const;

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return items_.size(); }
  std::string description() const override { return descriptionWithIndent(0); }
  std::string descriptionWithIndent(unsigned level) const;

protected:
  std::vector<Id> items_;
  std::uint64_t mutations_ = 0;
};

class NSMutableArray : public NSArray {
  CR_OBJECT_CLASS(NSMutableArray, NSArray)

public:
  using NSArray::NSArray;
  static Ref<NSMutableArray> array() { return std::make_shared<NSMutableArray>(); }

  void addObject(const Id& object);
  void insertObject(const Id& object, std::size_t index);
  void replaceObjectAtIndex(std::size_t index, const Id& object);
  void removeObjectAtIndex(std::size_t index);
  void removeLastObject();
  void removeObject(const Id& object);
  void removeAllObjects();
  void addObjectsFromArray(const NSArray& other);
  void reserve(std::size_t capacity) { items_.reserve(capacity); }
};

// The description text of any object at a nesting level of a collection description.
std::string nestedDescription(const Id& object, unsigned level);
