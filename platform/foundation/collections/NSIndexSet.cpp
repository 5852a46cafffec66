/*
 * Keeps indexes in a sorted, duplicate-free vector; the constructor taking a vector sets this up,
 * and the factories that pass indexes build through it. Lookups use binary search, and equality
 * compares the vectors directly, both relying on that order. Descriptions group consecutive
 * indexes into ranges.
 */
#include "platform/foundation/collections/NSIndexSet.h"

#include "platform/foundation/runtime/ClassRegistry.h"

#include <algorithm>

CR_DEFINE_CLASS(NSIndexSet, Object)

NSIndexSet::NSIndexSet(std::vector<std::uint64_t> indexes) : indexes_(std::move(indexes)) {
  std::sort(indexes_.begin(), indexes_.end());
  // Sorting puts duplicates next to each other so unique can collapse them. For example, {5, 2, 5}
  // becomes {2, 5}.
  indexes_.erase(std::unique(indexes_.begin(), indexes_.end()), indexes_.end());
}

Ref<NSIndexSet> NSIndexSet::indexSetWithIndex(std::uint64_t index) {
  return std::make_shared<NSIndexSet>(std::vector<std::uint64_t>{index});
}

Ref<NSIndexSet> NSIndexSet::indexSetWithIndexesInRange(std::uint64_t location, std::uint64_t length) {
  std::vector<std::uint64_t> indexes;
  indexes.reserve(length);
  // A zero length gives an empty set.
  for (std::uint64_t i = 0; i < length; ++i)
    indexes.push_back(location + i);
  return std::make_shared<NSIndexSet>(std::move(indexes));
}

Ref<NSIndexSet> NSIndexSet::indexSetWithIndexes(std::initializer_list<std::uint64_t> indexes) {
  return std::make_shared<NSIndexSet>(std::vector<std::uint64_t>(indexes));
}

bool NSIndexSet::containsIndex(std::uint64_t index) const {
  // Correct only because the constructor keeps the vector sorted.
  return std::binary_search(indexes_.begin(), indexes_.end(), index);
}

bool NSIndexSet::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* set = dynamic_cast<const NSIndexSet*>(other);
  return set && set->indexes_ == indexes_;
}

std::size_t NSIndexSet::hash() const {
  // Equal sets have equal sizes, so this agrees with isEqual.
  return indexes_.size();
}

std::string NSIndexSet::description() const {
  // Runs of consecutive indexes print as "first-last", single indexes alone.
  std::string ranges;
  std::size_t rangeCount = 0;
  // With {1, 2, 3, 7}, j runs from 1 to 3 and yields "1-3", then 7 stands alone. The result is
  // "[number of indexes: 4 (in 2 ranges), indexes: (1-3 7)]".
  for (std::size_t i = 0; i < indexes_.size();) {
    std::size_t j = i;
    while (j + 1 < indexes_.size() && indexes_[j + 1] == indexes_[j] + 1)
      ++j;
    if (rangeCount++ > 0)
      ranges += ' ';
    ranges += std::to_string(indexes_[i]);
    if (j > i)
      ranges += '-' + std::to_string(indexes_[j]);
    i = j + 1;
  }
  if (indexes_.empty())
    return "[number of indexes: 0 (in 0 ranges), indexes: ()]";
  return "[number of indexes: " + std::to_string(indexes_.size()) + " (in " + std::to_string(rangeCount) +
         " ranges), indexes: (" + ranges + ")]";
}
