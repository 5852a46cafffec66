// Functional operations on lists (NSArray): iteration, mapping, filtering, counting, searching, reducing, classifying
// and keying, each driven by a caller-supplied function.
//
//   auto names = cr_map(people, [](const Id& p) -> Id { return p->valueForKey("name"); });
//   auto adults = cr_filter(people, [](const Id& p) { return as<NSNumber>(p->valueForKey("age"))->intValue() >= 18; });
//   std::uint64_t at = cr_firstIndex(names, [](const Id& n) { return n->isEqual(Str("Ada").get()); });
//
// Contract:
// - Every operation runs on the calling thread, calls the function once per element in index order and returns when
//   done; none changes the receiver, which must not change during the call (the list's iteration raises
//   NSGenericException when the function changes it). An absent receiver gives an absent, empty or zero result
//   without calling the function.
// - An empty function where the operation needs one raises NSInvalidArgumentException (condition "block") before
//   anything is computed. A function whose result is stored must return a present object: the list, set or
//   dictionary being built raises NSInvalidArgumentException otherwise.
// - Results named "mutable form" below are NSMutableArray/NSMutableDictionary; the others are immutable.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSOrderedSet.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/Error.h"

#include <cstdint>
#include <functional>
#include <string>

using CRElementBlock = std::function<void(const Id& element)>;
using CRElementIndexBlock = std::function<void(const Id& element, std::uint64_t index)>;
using CRMapBlock = std::function<Id(const Id& element)>;
using CRTryMapBlock = std::function<Id(const Id& element, Ref<Error>* error)>;
using CRReduceBlock = std::function<Id(const Id& accumulator, const Id& element)>;
using CRPredicate = std::function<bool(const Id& element)>;
using CRIndexPredicate = std::function<bool(const Id& element, std::uint64_t index)>;
using CRLessThan = std::function<bool(const Id& a, const Id& b)>;
using CRPairBlock = std::function<void(const Id& element, const Id& next)>;

void cr_forEach(const Ref<NSArray>& list, const CRElementBlock& block);
void cr_forEachWithIndex(const Ref<NSArray>& list, const CRElementIndexBlock& block);

// The results in order (mutable form).
Ref<NSMutableArray> cr_map(const Ref<NSArray>& list, const CRMapBlock& block);
// The present results in order (mutable form).
Ref<NSMutableArray> cr_compactMap(const Ref<NSArray>& list, const CRMapBlock& block);
// The results in order (mutable form); at the first absent result the walk stops, the error the function left in
// its out-parameter is handed to `error` (when given) and the result is absent.
Ref<NSMutableArray> cr_tryMap(const Ref<NSArray>& list, const CRTryMapBlock& block, Ref<Error>* error = nullptr);
// The last accumulator; `initial` itself for an empty list.
Id cr_reduce(const Ref<NSArray>& list, const CRReduceBlock& block, const Id& initial);
Ref<NSArray> cr_filter(const Ref<NSArray>& list, const CRPredicate& block);
std::uint64_t cr_countIf(const Ref<NSArray>& list, const CRPredicate& block);

// Searches: the first (or, for the `last` forms, the last) element or index for which the function holds; absent or
// NSNotFound when none does. The `last` forms call the function from the last element backwards.
Id cr_first(const Ref<NSArray>& list, const CRPredicate& block);
Id cr_firstWithIndex(const Ref<NSArray>& list, const CRIndexPredicate& block);
std::uint64_t cr_firstIndex(const Ref<NSArray>& list, const CRPredicate& block);
std::uint64_t cr_firstIndexWithIndex(const Ref<NSArray>& list, const CRIndexPredicate& block);
Id cr_last(const Ref<NSArray>& list, const CRPredicate& block);
Id cr_lastWithIndex(const Ref<NSArray>& list, const CRIndexPredicate& block);
std::uint64_t cr_lastIndex(const Ref<NSArray>& list, const CRPredicate& block);
std::uint64_t cr_lastIndexWithIndex(const Ref<NSArray>& list, const CRIndexPredicate& block);

bool cr_anySatisfy(const Ref<NSArray>& list, const CRPredicate& block);
bool cr_noneSatisfy(const Ref<NSArray>& list, const CRPredicate& block);
bool cr_allSatisfy(const Ref<NSArray>& list, const CRPredicate& block);

// The greatest (least) element by a less-than test, the first one on ties; absent for an empty list. A one-element
// list gives its element without calling the test.
Id cr_max(const Ref<NSArray>& list, const CRLessThan& lessThan);
Id cr_min(const Ref<NSArray>& list, const CRLessThan& lessThan);
// An element at a uniformly random index; absent for an empty list.
Id cr_randomObject(const Ref<NSArray>& list);

// Each key to the list of the elements that gave it, in list order (inner lists in mutable form).
Ref<NSDictionary> cr_classify(const Ref<NSArray>& list, const CRMapBlock& block);
// Key given by the function -> element. A key given twice raises NSInternalInconsistencyException naming the key
// and both elements.
Ref<NSDictionary> cr_dictionaryWithMappedKeys(const Ref<NSArray>& list, const CRMapBlock& block);
// Element -> value given by the function. An element present twice, or one that cannot be a key (no NSCopying),
// raises NSInternalInconsistencyException before the function is called for it.
Ref<NSDictionary> cr_dictionaryWithMappedValues(const Ref<NSArray>& list, const CRMapBlock& block);
// Calls the function with every two neighbours (0, 1), (1, 2)... in order; never for fewer than two elements.
void cr_pairwise(const Ref<NSArray>& list, const CRPairBlock& block);

// The list without every element equal to `object` (mutable form).
Ref<NSMutableArray> cr_arrayByRemovingObject(const Ref<NSArray>& list, const Id& object);
Ref<NSSet> cr_set(const Ref<NSArray>& list);
// The first occurrence of every element, in order.
Ref<NSOrderedSet> cr_orderedSet(const Ref<NSArray>& list);

// The operation name made of the components (texts): spaces removed, empty components skipped, the first letter
// of the first kept component lower-cased and of every later one upper-cased: set, value, for key -> setValueForkey.
Ref<NSString> cr_selectorNameFromComponents(const Ref<NSArray>& components);
// The handle of that operation name. This runtime names operations by their text, so the handle is the name.
std::string cr_selectorFromComponents(const Ref<NSArray>& components);
