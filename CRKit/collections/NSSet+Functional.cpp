/*
 * Implements the set operations by walking the receiver with range-based iteration and building a
 * fresh result, so the receiver is only read. Operations that need a function check it through the
 * shared detail::requireBlock, and only after the absent-receiver check, so an absent set never
 * raises. Mapping reserves the receiver's count, and cr_tryMap hands its loop to
 * detail::tryMapInto. Union starts from a mutable copy; minus and intersect fill an empty set
 * using containsObject tests on `other`.
 */
#include "CRKit/collections/NSSet+Functional.h"

#include "CRKit/collections/internal/FunctionalSupport.h"

#include "platform/foundation/runtime/Exception.h"

namespace {
constexpr const char* kFile = "NSSet+Functional";

// Lines of the absent-function checks, as the kit has always reported them.
constexpr int kMapLine = 17;
constexpr int kTryMapLine = 28;
constexpr int kFilterLine = 46;
constexpr int kCountIfLine = 54;

// Binds this file's name, so each call passes only the method text and its reported line.
template <class Block> void requireBlock(const Block& block, const char* method, int line) {
  detail::requireBlock(block, method, kFile, line);
}
} // namespace

Ref<NSMutableSet> cr_map(const Ref<NSSet>& set, const CRMapBlock& block) {
  if (!set)
    return nullptr;
  requireBlock(block, "-[NSSet(Functional) cr_map:]", kMapLine);
  auto result = NSMutableSet::set();
  // The receiver's count is an upper bound, because equal results merge: mapping {"a", "b"} to
  // their lengths gives {1}.
  result->reserve(set->count());
  for (const Id& element : *set)
    result->addObject(block(element));
  return result;
}

Ref<NSMutableSet> cr_tryMap(const Ref<NSSet>& set, const CRTryMapBlock& block, Ref<Error>* error) {
  if (!set)
    return nullptr;
  requireBlock(block, "-[NSSet(Functional) cr_tryMap:error:]", kTryMapLine);
  auto result = NSMutableSet::set();
  result->reserve(set->count());
  return detail::tryMapInto(std::move(result), *set, block, error);
}

void cr_forEach(const Ref<NSSet>& set, const CRElementBlock& block) {
  if (!set)
    return;
  for (const Id& element : *set)
    block(element);
}

Ref<NSSet> cr_filter(const Ref<NSSet>& set, const CRPredicate& block) {
  if (!set)
    return nullptr;
  requireBlock(block, "-[NSSet(Functional) cr_filter:]", kFilterLine);
  // Kept elements are gathered in a vector, and one immutable NSSet is built from them at the end.
  std::vector<Id> kept;
  for (const Id& element : *set)
    if (block(element))
      kept.push_back(element);
  return std::make_shared<NSSet>(kept);
}

std::uint64_t cr_countIf(const Ref<NSSet>& set, const CRPredicate& block) {
  if (!set)
    return 0;
  requireBlock(block, "-[NSSet(Functional) cr_countIf:]", kCountIfLine);
  std::uint64_t count = 0;
  for (const Id& element : *set)
    if (block(element))
      ++count;
  return count;
}

Ref<NSMutableSet> cr_union(const Ref<NSSet>& set, const Ref<NSSet>& other) {
  if (!set)
    return nullptr;
  auto result = set->mutableCopy();
  if (other)
    result->unionSet(*other);
  return result;
}

Ref<NSMutableSet> cr_minus(const Ref<NSSet>& set, const Ref<NSSet>& other) {
  if (!set)
    return nullptr;
  auto result = NSMutableSet::set();
  // With an absent `other` every element passes, so the result holds all of the receiver's
  // elements.
  for (const Id& element : *set)
    if (!other || !other->containsObject(element))
      result->addObject(element);
  return result;
}

Ref<NSMutableSet> cr_intersect(const Ref<NSSet>& set, const Ref<NSSet>& other) {
  if (!set)
    return nullptr;
  auto result = NSMutableSet::set();
  // With an absent `other` the loop is skipped and the result stays empty.
  if (other)
    for (const Id& element : *set)
      if (other->containsObject(element))
        result->addObject(element);
  return result;
}
