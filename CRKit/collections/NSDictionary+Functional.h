// Functional operations on dictionaries (NSDictionary): iteration, mapping of keys or values, filtering, counting,
// conversion to lists and sets, merging.
//
//   auto lengths = cr_mapValues(names, [](const Id& key, const Id& value) -> Id {
//     return Num(static_cast<std::int64_t>(as<NSString>(value)->length()));
//   });
//   auto merged = cr_merge(defaults, overrides);  // overrides win on shared keys
//
// Contract:
// - Entries are visited in the dictionary's own order, once each, on the calling thread; none of the operations
//   changes the receiver, which must not change during the call (its iteration raises NSGenericException). An absent
//   receiver gives an absent or zero result without calling the function.
// - An empty function where the operation needs one raises NSInvalidArgumentException (condition "block"). A
//   function of `cr_mapValues` or `cr_mapKeys` that returns an absent object raises NSInvalidArgumentException naming
//   the entry; `cr_mapToArray` and `cr_mapToSet` results must be present too (the collection being built refuses
//   them).
// - Results named "mutable form" are NSMutableDictionary; the others are immutable.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/values/Error.h"

#include <cstdint>
#include <functional>

using CREntryBlock = std::function<void(const Id& key, const Id& value)>;
using CREntryMapBlock = std::function<Id(const Id& key, const Id& value)>;
using CREntryTryMapBlock = std::function<Id(const Id& key, const Id& value, Ref<Error>* error)>;
using CREntryPredicate = std::function<bool(const Id& key, const Id& value)>;

void cr_forEach(const Ref<NSDictionary>& dictionary, const CREntryBlock& block);
// Each key to its new value.
Ref<NSDictionary> cr_mapValues(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block);
// Each new key to the value; of two entries giving one new key, the one visited later wins.
Ref<NSDictionary> cr_mapKeys(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block);
// Each key to its new value (mutable form); at the first absent result the walk stops, the function's error is
// handed to `error` (when given) and the result is absent.
Ref<NSMutableDictionary> cr_tryMapValues(const Ref<NSDictionary>& dictionary, const CREntryTryMapBlock& block,
                                         Ref<Error>* error = nullptr);
// The keys with a present new value (mutable form).
Ref<NSMutableDictionary> cr_compactMapValues(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block);
// Each present new key to the value (mutable form).
Ref<NSMutableDictionary> cr_compactMapKeys(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block);
Ref<NSDictionary> cr_filter(const Ref<NSDictionary>& dictionary, const CREntryPredicate& block);
std::uint64_t cr_countIf(const Ref<NSDictionary>& dictionary, const CREntryPredicate& block);
// The results in visiting order.
Ref<NSArray> cr_mapToArray(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block);
Ref<NSSet> cr_mapToSet(const Ref<NSDictionary>& dictionary, const CREntryMapBlock& block);
// The entries of both, `other` winning on a shared key; the receiver itself when `other` is absent or empty.
Ref<NSDictionary> cr_merge(const Ref<NSDictionary>& dictionary, const Ref<NSDictionary>& other);
// The entries whose keys are not in `keys`.
Ref<NSDictionary> cr_removeObjectsForKeys(const Ref<NSDictionary>& dictionary, const Ref<NSArray>& keys);
