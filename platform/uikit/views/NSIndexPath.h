// NSIndexPath: the position of an item in a sectioned list: a section and an item (row) within it.
//
//   auto path = NSIndexPath::indexPathForRow(0, 0);
//   path->item();                                               // 0
//   path->isEqual(NSIndexPath::indexPathForItem(0, 0).get());   // true
//
// Immutable, equal by value, safe to share between threads.
#pragma once

#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/runtime/Object.h"

#include <cstdint>

using NSInteger = std::int64_t;

class NSIndexPath : public Object {
  CR_OBJECT_CLASS(NSIndexPath, Object)

public:
  NSIndexPath(NSInteger section, NSInteger item) : section_(section), item_(item) {}

  static Ref<NSIndexPath> indexPathForRow(NSInteger row, NSInteger section) {
    return std::make_shared<NSIndexPath>(section, row);
  }
  static Ref<NSIndexPath> indexPathForItem(NSInteger item, NSInteger section) {
    return std::make_shared<NSIndexPath>(section, item);
  }

  NSInteger section() const { return section_; }
  NSInteger item() const { return item_; }
  NSInteger row() const { return item_; }

  // Section first, then item.
  NSComparisonResult compare(const NSIndexPath& other) const;
  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "<NSIndexPath: 0x...> {length = 2, path = 0 - 1}"
  std::string description() const override;

private:
  NSInteger section_;
  NSInteger item_;
};
