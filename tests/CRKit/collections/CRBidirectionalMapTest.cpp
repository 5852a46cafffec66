/*
 * Checks a map that keeps a forward key-to-value table and a reverse value-to-key index in step.
 * Insertion, replacement and removal must update both sides, a value may sit under one key only,
 * and refused calls raise parameter assertions that leave the map unchanged. The later tests fix
 * how entries are stored: keys are copied on insertion, the reverse index finds a stored value by
 * identity even after its hash has changed, and only the forward table keeps values alive.
 */
#include "CRKit/collections/CRBidirectionalMap.h"
#include "CollectionsTestSupport.h"
#include "KitAssertions.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/runtime/NSCopying.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace {

// Expected parts of the assertion reports; setObject reports under the subscript-setter method
// name.
constexpr const char* kFile = "CRBidirectionalMap";
constexpr const char* kInsertMethod = "-[CRBidirectionalMap setObject:forKeyedSubscript:]";
constexpr const char* kAlreadyMapped = "Object must not exist in the map prior to insertion";

// Maps 1 to "one" and 2 to "two", built fresh on each call so a changed map can be compared with
// an untouched copy.
Ref<NSDictionary> numbersToNames() {
  return NSDictionary::dictionaryWithObjectsAndKeys({{Num(1), Str("one")}, {Num(2), Str("two")}});
}

// An empty map answers null in both directions, even for a null object, instead of raising.
TEST(CRBidirectionalMap, AnswersBothDirectionsAfterInsertion) {
  auto map = CRBidirectionalMap::map();
  EXPECT_EQ(map->count(), 0u);
  EXPECT_EQ(map->objectForKeyedSubscript(Str("k")), nullptr);
  EXPECT_EQ(map->keyForObject(Str("v")), nullptr);
  EXPECT_EQ(map->keyForObject(nullptr), nullptr);

  // setObject takes the value first and the key second, so this maps key "k" to value "v".
  map->setObject(Str("v"), Str("k"));
  map->setObject(Str("w"), Str("l"));
  EXPECT_EQ(map->count(), 2u);
  EXPECT_EQ(textOf(map->objectForKeyedSubscript(Str("k"))), "v");
  EXPECT_EQ(textOf(map->keyForObject(Str("v"))), "k");
  EXPECT_EQ(textOf(map->keyForObject(Str("w"))), "l");
  EXPECT_TRUE(map->dictionary()->isEqual(
      NSDictionary::dictionaryWithObjectsAndKeys({{Str("k"), Str("v")}, {Str("l"), Str("w")}}).get()));
  // Keys and values are compared as sets because their order is not part of the contract.
  EXPECT_TRUE(NSSet::setWithArray(*map->allKeys())->isEqual(NSSet::setWithObjects({Str("k"), Str("l")}).get()));
  EXPECT_TRUE(NSSet::setWithArray(*map->allValues())->isEqual(NSSet::setWithObjects({Str("v"), Str("w")}).get()));
}

TEST(CRBidirectionalMap, IsFilledFromADictionary) {
  auto map = CRBidirectionalMap::mapWithDictionary(numbersToNames());
  EXPECT_EQ(map->count(), 2u);
  EXPECT_EQ(textOf(map->objectForKeyedSubscript(Num(2))), "two");
  EXPECT_EQ(intOf(map->keyForObject(Str("one"))), 1);
  // The map describes itself exactly as its forward table does.
  EXPECT_EQ(map->description(), numbersToNames()->description());
}

TEST(CRBidirectionalMap, TheDictionaryIsACopyOfTheForwardTable) {
  auto map = CRBidirectionalMap::mapWithDictionary(numbersToNames());
  auto snapshot = map->dictionary();
  map->setObject(Str("three"), Num(3));
  EXPECT_EQ(snapshot->count(), 2u);
  // The snapshot keeps its two entries and is immutable, so it is a copy rather than the live
  // table.
  EXPECT_FALSE(snapshot->isKindOfClass("NSMutableDictionary"));
}

TEST(CRBidirectionalMap, RefusesADictionaryThatIsNotOneToOne) {
  // Keys a and b share the value 1, so the reverse index would meet 1 twice and construction is
  // refused as a whole.
  auto twoKeysOneValue = NSDictionary::dictionaryWithObjectsAndKeys({{Str("a"), Num(1)}, {Str("b"), Num(1)}});
  auto raised = raisedBy([&] { CRBidirectionalMap::mapWithDictionary(twoKeysOneValue); });
  EXPECT_TRUE(isParameterAssertion(raised, "![self.valuesToKeys objectForKey:obj]",
                                   "-[CRBidirectionalMap createValuesToKeysMapping]", kFile,
                                   "Provided mapping ({\n    a = 1;\n    b = 1;\n}) is not bijective"));
}

TEST(CRBidirectionalMap, RefusesAValueThatIsAlreadyMappedAndStaysUnchanged) {
  auto map = CRBidirectionalMap::mapWithDictionary(numbersToNames());
  // Under another key, and under its own key: both would leave the value mapped twice or twice over.
  for (const Id& key : std::vector<Id>{Num(5), Num(1)}) {
    SCOPED_TRACE(describe(key));
    auto raised = raisedBy([&] { map->setObject(Str("one"), key); });
    EXPECT_TRUE(isParameterAssertion(raised, "![self keyForObject:obj]", kInsertMethod, kFile, kAlreadyMapped));
    // Both directions are checked, so a refused call must not have removed anything before
    // raising.
    EXPECT_TRUE(map->dictionary()->isEqual(numbersToNames().get()));
    EXPECT_EQ(intOf(map->keyForObject(Str("one"))), 1);
  }
}

TEST(CRBidirectionalMap, AReplacedValueIsForgottenInBothDirections) {
  auto map = CRBidirectionalMap::mapWithDictionary(numbersToNames());
  // Overwriting key 1 must drop "one" from the reverse index, or mapping "one" again under 7 would
  // be refused as already mapped.
  map->setObject(Str("uno"), Num(1));
  EXPECT_EQ(textOf(map->objectForKeyedSubscript(Num(1))), "uno");
  EXPECT_EQ(intOf(map->keyForObject(Str("uno"))), 1);
  EXPECT_EQ(map->keyForObject(Str("one")), nullptr);
  EXPECT_EQ(map->count(), 2u);
  // The replaced value is free again, under any key.
  map->setObject(Str("one"), Num(7));
  EXPECT_EQ(intOf(map->keyForObject(Str("one"))), 7);
}

TEST(CRBidirectionalMap, RemovalDropsBothDirectionsAndIgnoresAnAbsentKey) {
  auto map = CRBidirectionalMap::mapWithDictionary(numbersToNames());
  // Removing an absent key is a silent no-op, not an error.
  map->removeObjectForKey(Num(9));
  EXPECT_TRUE(map->dictionary()->isEqual(numbersToNames().get()));

  map->removeObjectForKey(Num(1));
  EXPECT_EQ(map->count(), 1u);
  EXPECT_EQ(map->objectForKeyedSubscript(Num(1)), nullptr);
  EXPECT_EQ(map->keyForObject(Str("one")), nullptr);
  map->setObject(Str("one"), Num(3));
  EXPECT_EQ(intOf(map->keyForObject(Str("one"))), 3);
}

TEST(CRBidirectionalMap, RequiresItsArguments) {
  struct Case {
    const char* condition;
    const char* method;
    std::function<void(CRBidirectionalMap&)> call;
  };
  const std::vector<Case> cases = {
      {"key", "-[CRBidirectionalMap objectForKeyedSubscript:]",
       [](CRBidirectionalMap& m) { m.objectForKeyedSubscript(nullptr); }},
      {"key && obj", kInsertMethod, [](CRBidirectionalMap& m) { m.setObject(nullptr, Num(1)); }},
      {"key && obj", kInsertMethod, [](CRBidirectionalMap& m) { m.setObject(Str("x"), nullptr); }},
      {"key", "-[CRBidirectionalMap removeObjectForKey:]",
       [](CRBidirectionalMap& m) { m.removeObjectForKey(nullptr); }},
      {"dictionary", "-[CRBidirectionalMap initWithDictionary:]",
       [](CRBidirectionalMap&) { CRBidirectionalMap::initWithDictionary(nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    auto map = CRBidirectionalMap::mapWithDictionary(numbersToNames());
    // initWithDictionary is a class call, so that case ignores the map; the others must leave its
    // two entries in place.
    EXPECT_TRUE(isParameterAssertion(raisedBy([&] { c.call(*map); }), c.condition, c.method, kFile));
    EXPECT_EQ(map->count(), 2u);
  }
}

TEST(CRBidirectionalMap, EqualMapsHashAlike) {
  // built reaches the same contents by a different path, with an extra entry added and then
  // removed, so equality and hash must depend on contents alone.
  auto built = CRBidirectionalMap::map();
  built->setObject(Str("two"), Num(2));
  built->setObject(Str("zwei"), Num(9));
  built->setObject(Str("one"), Num(1));
  built->removeObjectForKey(Num(9));
  auto fromDictionary = CRBidirectionalMap::mapWithDictionary(numbersToNames());

  EXPECT_TRUE(built->isEqual(fromDictionary.get()));
  EXPECT_TRUE(fromDictionary->isEqual(built.get()));
  EXPECT_EQ(built->hash(), fromDictionary->hash());

  built->setObject(Str("drei"), Num(3));
  EXPECT_FALSE(built->isEqual(fromDictionary.get()));
}

TEST(CRBidirectionalMap, IsNeverEqualToAPlainDictionary) {
  auto map = CRBidirectionalMap::mapWithDictionary(numbersToNames());
  EXPECT_FALSE(map->isEqual(numbersToNames().get()));
  EXPECT_FALSE(numbersToNames()->isEqual(map.get()));
  EXPECT_FALSE(map->isEqual(nullptr));
}

TEST(CRBidirectionalMap, CopiesKeysOnInsertion) {
  // The key is a mutable array that grows to [1, 2] after insertion; lookups under [1] still
  // succeed and the stored key is a different object equal to [1].
  auto key = NSMutableArray::array();
  key->addObject(Num(1));
  auto map = CRBidirectionalMap::map();
  map->setObject(Str("v"), key);
  key->addObject(Num(2));

  EXPECT_EQ(textOf(map->objectForKeyedSubscript(numbers({1}))), "v");
  EXPECT_EQ(map->objectForKeyedSubscript(numbers({1, 2})), nullptr);
  const Id stored = map->keyForObject(Str("v"));
  EXPECT_NE(stored, key);
  EXPECT_TRUE(stored->isEqual(numbers({1}).get()));
}

// A list's hash is its count, so appending to a stored list moves it away from the bucket it was stored under.
Ref<NSMutableArray> listOf(std::initializer_list<std::int64_t> values) {
  auto list = NSMutableArray::array();
  for (auto v : values)
    list->addObject(Num(v));
  return list;
}

TEST(CRBidirectionalMap, AValueWhoseHashChangesWhileStoredKeepsItsPlace) {
  // The value is stored while empty and then grows; the same object is still found, but new lists
  // equal to its old or its present state are not.
  auto map = CRBidirectionalMap::map();
  auto list = listOf({});
  map->setObject(list, Str("k"));
  list->addObject(Num(1));

  EXPECT_EQ(textOf(map->keyForObject(list)), "k");
  EXPECT_EQ(map->keyForObject(listOf({})), nullptr);
  EXPECT_EQ(map->keyForObject(listOf({1})), nullptr);
  auto raised = raisedBy([&] { map->setObject(list, Str("other")); });
  EXPECT_TRUE(isParameterAssertion(raised, "![self keyForObject:obj]", kInsertMethod, kFile, kAlreadyMapped));
  EXPECT_EQ(map->count(), 1u);

  // Removal and replacement find the entry by the value's identity, not by its present hash.
  struct Case {
    const char* name;
    std::function<void(CRBidirectionalMap&)> dropK;
  };
  const std::vector<Case> cases = {
      {"removal", [](CRBidirectionalMap& m) { m.removeObjectForKey(Str("k")); }},
      {"replacement", [](CRBidirectionalMap& m) { m.setObject(Str("w"), Str("k")); }},
  };
  // Each case drops key k after the value's hash has changed, then maps the same object and a
  // fresh empty list again, which would be refused if a stale reverse entry remained.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = listOf({});
    auto m = CRBidirectionalMap::map();
    m->setObject(changed, Str("k"));
    changed->addObject(Num(1));
    c.dropK(*m);
    EXPECT_EQ(m->keyForObject(changed), nullptr);
    EXPECT_EQ(m->keyForObject(listOf({})), nullptr);
    m->setObject(changed, Str("again"));
    EXPECT_EQ(textOf(m->keyForObject(changed)), "again");
    m->setObject(listOf({}), Str("empty"));
    EXPECT_EQ(textOf(m->keyForObject(listOf({}))), "empty");
  }
}

TEST(CRBidirectionalMap, AValueFreedAfterLeavingTheMapLeavesNothingBehind) {
  // Both lists change hash while stored and then leave the map; the weak references are set before
  // the scope ends, so expiry shows that nothing else holds them.
  auto map = CRBidirectionalMap::map();
  WeakRef<Object> removedValue;
  WeakRef<Object> replacedValue;
  {
    auto removed = listOf({});
    auto replaced = listOf({5});
    map->setObject(removed, Str("removed"));
    map->setObject(replaced, Str("replaced"));
    removed->addObject(Num(1));
    replaced->addObject(Num(2));
    map->removeObjectForKey(Str("removed"));
    map->setObject(Str("w"), Str("replaced"));
    removedValue = removed;
    replacedValue = replaced;
  }
  // The reverse index owns no value: once the caller lets go, both lists end.
  EXPECT_TRUE(removedValue.expired());
  EXPECT_TRUE(replacedValue.expired());

  // New lists equal to what the freed ones were when stored are strangers to the map (and reading them back must
  // not touch the freed lists).
  for (const auto& probe : {listOf({}), listOf({1}), listOf({5}), listOf({5, 2})})
    EXPECT_EQ(map->keyForObject(probe), nullptr);
  map->setObject(listOf({}), Str("fresh"));
  EXPECT_EQ(textOf(map->keyForObject(listOf({}))), "fresh");
  // The two entries are "replaced", now mapped to "w", and "fresh".
  EXPECT_EQ(map->count(), 2u);
}

TEST(CRBidirectionalMap, TheForwardTableKeepsItsValuesAlive) {
  auto map = CRBidirectionalMap::map();
  WeakRef<Object> stored;
  {
    auto list = listOf({1});
    stored = list;
    map->setObject(list, Str("k"));
  }
  // The map was the list's only remaining owner, so removing its key ends it.
  ASSERT_FALSE(stored.expired());
  EXPECT_EQ(textOf(map->keyForObject(listOf({1}))), "k");
  map->removeObjectForKey(Str("k"));
  EXPECT_TRUE(stored.expired());
}

} // namespace
