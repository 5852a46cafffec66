/*
 * Orders, compares, hashes and prints a section and item pair, with the section taking precedence
 * in each.
 */
#include "platform/uikit/views/NSIndexPath.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"

CR_DEFINE_CLASS(NSIndexPath, Object)

NSComparisonResult NSIndexPath::compare(const NSIndexPath& other) const {
  // Ordering is by section, then by item: (0, 9) sorts before (1, 0).
  if (section_ != other.section_)
    return section_ < other.section_ ? NSOrderedAscending : NSOrderedDescending;
  if (item_ != other.item_)
    return item_ < other.item_ ? NSOrderedAscending : NSOrderedDescending;
  return NSOrderedSame;
}

bool NSIndexPath::isEqual(const Object* other) const {
  // A null pointer or any other class fails the cast and compares unequal.
  auto* path = dynamic_cast<const NSIndexPath*>(other);
  return path && path->section_ == section_ && path->item_ == item_;
}

std::size_t NSIndexPath::hash() const {
  // Multiplying the section's hash before the XOR keeps (0, 1) and (1, 0) from hashing alike.
  return std::hash<NSInteger>()(section_) * 1000003u ^ std::hash<NSInteger>()(item_);
}

std::string NSIndexPath::description() const {
  return Format("<NSIndexPath: %p> {length = 2, path = %lld - %lld}", static_cast<const void*>(this),
                static_cast<long long>(section_), static_cast<long long>(item_));
}
