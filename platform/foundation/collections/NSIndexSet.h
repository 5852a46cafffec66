// NSIndexSet: an immutable set of unsigned indexes, kept in ascending order, for naming the places of a list that a
// change touched (key-value observation of ordered properties, `objectsAtIndexes`-style reads).
//
//   auto removed = NSIndexSet::indexSetWithIndexesInRange(0, 3);  // 0, 1, 2
//   removed->count();         // 3
//   removed->containsIndex(2); // true
//   removed->description();   // "[number of indexes: 3 (in 1 ranges), indexes: (0-2)]"
//
// Contract: `firstIndex` and `lastIndex` of an empty set are NSNotFound. Two sets are equal when they hold the same
// indexes. A set never changes once made, so it may be shared between threads.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/Object.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

class NSIndexSet : public Object {
  CR_OBJECT_CLASS(NSIndexSet, Object)

public:
  NSIndexSet() = default;
  // Any order, duplicates allowed: they are sorted and merged.
  explicit NSIndexSet(std::vector<std::uint64_t> indexes);

  static Ref<NSIndexSet> indexSet() { return std::make_shared<NSIndexSet>(); }
  static Ref<NSIndexSet> indexSetWithIndex(std::uint64_t index);
  static Ref<NSIndexSet> indexSetWithIndexesInRange(std::uint64_t location, std::uint64_t length);
  static Ref<NSIndexSet> indexSetWithIndexes(std::initializer_list<std::uint64_t> indexes);

  std::uint64_t count() const { return indexes_.size(); }
  std::uint64_t firstIndex() const { return indexes_.empty() ? NSNotFound : indexes_.front(); }
  std::uint64_t lastIndex() const { return indexes_.empty() ? NSNotFound : indexes_.back(); }
  bool containsIndex(std::uint64_t index) const;
  // The indexes in ascending order.
  const std::vector<std::uint64_t>& indexes() const { return indexes_; }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  std::string description() const override;

private:
  std::vector<std::uint64_t> indexes_;
};
