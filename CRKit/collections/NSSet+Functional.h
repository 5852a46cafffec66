// Functional operations on sets (NSSet): iteration, mapping, filtering, counting and the set algebra.
//
//   auto lengths = cr_map(words, [](const Id& w) -> Id { return Num(as<NSString>(w)->length()); });
//   auto shared = cr_intersect(mine, theirs);
//
// Contract:
// - Elements are visited in the set's own order, once each, on the calling thread; none of the operations changes
//   the receiver, which must not change during the call (its iteration raises NSGenericException). An absent
//   receiver gives an absent or zero result without calling the function.
// - An empty function where the operation needs one raises NSInvalidArgumentException (condition "block"); a
//   mapping function must return present objects (the set being built refuses absent ones).
// - Results named "mutable form" are NSMutableSet; the others are immutable.
#pragma once

#include "CRKit/collections/NSArray+Functional.h"

// The results, equal ones merging (mutable form).
Ref<NSMutableSet> cr_map(const Ref<NSSet>& set, const CRMapBlock& block);
// The results (mutable form); at the first absent result the walk stops, the function's error is handed to `error`
// (when given) and the result is absent.
Ref<NSMutableSet> cr_tryMap(const Ref<NSSet>& set, const CRTryMapBlock& block, Ref<Error>* error = nullptr);
void cr_forEach(const Ref<NSSet>& set, const CRElementBlock& block);
Ref<NSSet> cr_filter(const Ref<NSSet>& set, const CRPredicate& block);
std::uint64_t cr_countIf(const Ref<NSSet>& set, const CRPredicate& block);
// New sets (mutable form): the union, the receiver less `other`, the common elements. An absent `other` counts as
// empty.
Ref<NSMutableSet> cr_union(const Ref<NSSet>& set, const Ref<NSSet>& other);
Ref<NSMutableSet> cr_minus(const Ref<NSSet>& set, const Ref<NSSet>& other);
Ref<NSMutableSet> cr_intersect(const Ref<NSSet>& set, const Ref<NSSet>& other);
