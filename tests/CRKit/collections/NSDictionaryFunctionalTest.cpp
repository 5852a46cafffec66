/*
 * Checks the functional helpers on immutable dictionaries. Each helper that takes a function
 * raises NSInvalidArgumentException when given none, and the mapping helpers refuse nil results.
 * The remaining helpers map, filter, count, convert, merge and remove entries. Inputs come from
 * dict, and results are compared with isEqual against dictionaries built the same way. Raised
 * exceptions are captured through raisedBy, whose result is tested for presence and then read for
 * its exact name and reason.
 */
#include "CRKit/collections/NSDictionary+Functional.h"
#include "CollectionsTestSupport.h"
#include "platform/foundation/runtime/Format.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Fills a mutable dictionary with string keys and Num values, then returns its copy so the helpers
// receive an immutable dictionary rather than the mutable builder.
Ref<NSDictionary> dict(std::initializer_list<std::pair<const char*, std::int64_t>> entries) {
  auto d = NSMutableDictionary::dictionary();
  for (auto& [k, v] : entries)
    d->setObject(Num(v), k);
  return d->copy();
}

// One row of the absent-function table: the method name and line the reason text is expected to
// cite, and a call that hands that helper an empty function.
struct AbsentBlockCase {
  const char* method;
  int line;
  std::function<void(const Ref<NSDictionary>&)> call;
};

TEST(NSDictionaryFunctional, EveryCheckedOperationRejectsAnAbsentFunctionWithItsMethodAndLine) {
  // cr_filter and cr_countIf receive a default-constructed CREntryPredicate rather than nullptr,
  // which is the empty form of their parameter type.
  const std::vector<AbsentBlockCase> cases = {
      {"-[NSDictionary(Functional) cr_mapValues:]", 17, [](auto& d) { cr_mapValues(d, nullptr); }},
      {"-[NSDictionary(Functional) cr_mapKeys:]", 30, [](auto& d) { cr_mapKeys(d, nullptr); }},
      {"-[NSDictionary(Functional) cr_tryMapValues:error:]", 44, [](auto& d) { cr_tryMapValues(d, nullptr); }},
      {"-[NSDictionary(Functional) cr_compactMapValues:]", 63, [](auto& d) { cr_compactMapValues(d, nullptr); }},
      {"-[NSDictionary(Functional) cr_compactMapKeys:]", 77, [](auto& d) { cr_compactMapKeys(d, nullptr); }},
      {"-[NSDictionary(Functional) cr_filter:]", 90, [](auto& d) { cr_filter(d, CREntryPredicate()); }},
      {"-[NSDictionary(Functional) cr_countIf:]", 102, [](auto& d) { cr_countIf(d, CREntryPredicate()); }},
      {"-[NSDictionary(Functional) cr_mapToArray:]", 114, [](auto& d) { cr_mapToArray(d, nullptr); }},
      {"-[NSDictionary(Functional) cr_mapToSet:]", 124, [](auto& d) { cr_mapToSet(d, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Every case runs on a one-entry and an empty dictionary, so the missing function must be
    // reported even when no entry would ever be visited.
    for (const auto& d : {dict({{"a", 1}}), dict({})}) {
      auto raised = raisedBy([&] { c.call(d); });
      ASSERT_TRUE(raised);
      EXPECT_EQ(raised->name(), NSInvalidArgumentException);
      // The reason ends in a period and a space with nothing after it, because these assertions
      // carry no message.
      EXPECT_EQ(
          raised->reason(),
          Format("Parameter assertion failure: block in %s on line NSDictionary+Functional:%d. ", c.method, c.line));
    }
  }
}

TEST(NSDictionaryFunctional, MapValuesAndMapKeysRefuseAnAbsentResultNamingTheEntry) {
  auto source = dict({{"a", 1}});
  // Both reasons name the entry being mapped as key a and value 1, so the helper formats the
  // visited key and value into the message.
  auto values = raisedBy([&] { cr_mapValues(source, [](const Id&, const Id&) -> Id { return nullptr; }); });
  ASSERT_TRUE(values);
  EXPECT_EQ(values->name(), NSInvalidArgumentException);
  EXPECT_EQ(values->reason(), "Parameter assertion failure: newObj in -[NSDictionary(Functional) "
                              "cr_mapValues:]_block_invoke on line NSDictionary+Functional:23. Return value of "
                              "dictionary map for key a and value 1 block must not be nil");
  auto keys = raisedBy([&] { cr_mapKeys(source, [](const Id&, const Id&) -> Id { return nullptr; }); });
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->reason(), "Parameter assertion failure: newKey in -[NSDictionary(Functional) "
                            "cr_mapKeys:]_block_invoke on line NSDictionary+Functional:36. Return value of "
                            "dictionary map for key a and value 1 block must not be nil");
}

TEST(NSDictionaryFunctional, MappingReplacesValuesOrKeysAndTheLaterEntryWinsOnACollision) {
  auto source = dict({{"a", 1}, {"b", 2}});
  auto doubled = cr_mapValues(source, [](const Id&, const Id& v) -> Id { return Num(intOf(v) * 2); });
  EXPECT_TRUE(doubled->isEqual(dict({{"a", 2}, {"b", 4}}).get()));

  // Only keys a and b occur, so mapping a to A and everything else to B uppercases both.
  auto upper = cr_mapKeys(source, [](const Id& k, const Id&) -> Id { return Str(textOf(k) == "a" ? "A" : "B"); });
  EXPECT_TRUE(upper->isEqual(dict({{"A", 1}, {"B", 2}}).get()));

  // Both entries map to one key: the one visited last keeps it.
  auto collided = cr_mapKeys(source, [](const Id&, const Id&) -> Id { return Str("k"); });
  ASSERT_EQ(collided->count(), 1u);
  // The expected survivor is taken from the last of source->entries() rather than named as b, so
  // the test holds for whatever visiting order the dictionary reports.
  EXPECT_TRUE(objectsEqual(collided->objectForKey("k").get(), source->entries().back().second.get()));
}

TEST(NSDictionaryFunctional, CompactFormsKeepOnlyPresentResults) {
  auto source = dict({{"a", 1}, {"b", 2}, {"c", 3}});
  // Of the values 1, 2 and 3 only 2 is even, so the compact map keeps just b.
  auto evenOnly = [](const Id&, const Id& v) -> Id { return intOf(v) % 2 == 0 ? v : nullptr; };
  EXPECT_TRUE(cr_compactMapValues(source, evenOnly)->isEqual(dict({{"b", 2}}).get()));
  auto renamed = cr_compactMapKeys(
      source, [](const Id& k, const Id& v) -> Id { return intOf(v) == 2 ? nullptr : Str(textOf(k) + textOf(k)); });
  EXPECT_TRUE(renamed->isEqual(dict({{"aa", 1}, {"cc", 3}}).get()));
}

TEST(NSDictionaryFunctional, TryMapValuesHandsOnTheFirstError) {
  auto failure = Error::errorWithDomain("test", 1);
  Ref<Error> error;
  int calls = 0;
  // The mapping function records failure by storing into out and returning nullptr.
  auto result = cr_tryMapValues(
      dict({{"a", 1}, {"b", 2}, {"c", 3}}),
      [&](const Id&, const Id& v, Ref<Error>* out) -> Id {
        ++calls;
        if (intOf(v) == 2) {
          *out = failure;
          return nullptr;
        }
        return v;
      },
      &error);
  // One failure makes the whole result nullptr and hands on the very error object the function
  // stored.
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(error, failure);
  // Two calls means exactly one entry was mapped before b failed and none after it, so mapping
  // stops at the first error.
  EXPECT_EQ(calls, 2);

  // The error pointer is left out here, and a run without failures still returns the mapped
  // dictionary.
  auto ok = cr_tryMapValues(dict({{"a", 1}}), [](const Id&, const Id& v, Ref<Error>*) -> Id { return v; });
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->isEqual(dict({{"a", 1}}).get()));
}

TEST(NSDictionaryFunctional, FilterCountAndConversions) {
  auto source = dict({{"a", 1}, {"b", 2}, {"c", 3}});
  auto odd = [](const Id&, const Id& v) { return intOf(v) % 2 != 0; };
  EXPECT_TRUE(cr_filter(source, odd)->isEqual(dict({{"a", 1}, {"c", 3}}).get()));
  EXPECT_EQ(cr_countIf(source, odd), 2u);

  std::vector<Id> visitOrder;
  // The key array must follow the order cr_forEach visits, so both helpers walk the dictionary the
  // same way.
  cr_forEach(source, [&](const Id& k, const Id&) { visitOrder.push_back(k); });
  auto keys = cr_mapToArray(source, [](const Id& k, const Id&) -> Id { return k; });
  EXPECT_EQ(keys->objects(), visitOrder);
  // The parities of 1, 2 and 3 are 1, 0 and 1, and the set merges the two 1s.
  auto parity = cr_mapToSet(source, [](const Id&, const Id& v) -> Id { return Num(intOf(v) % 2); });
  EXPECT_TRUE(parity->isEqual(NSSet::setWithObjects({Num(0), Num(1)}).get()));
}

TEST(NSDictionaryFunctional, MergeLetsTheOtherDictionaryWinAndReturnsTheReceiverForNothingToMerge) {
  auto receiver = dict({{"a", 0}, {"b", 2}});
  // With nothing to merge, whether empty or nullptr, the receiver object itself comes back,
  // compared by pointer.
  EXPECT_EQ(cr_merge(receiver, dict({})), receiver);
  EXPECT_EQ(cr_merge(receiver, nullptr), receiver);
  // On key a the other dictionary's 1 replaces the receiver's 0, and the receiver itself is left
  // as it was.
  auto merged = cr_merge(receiver, dict({{"a", 1}}));
  EXPECT_TRUE(merged->isEqual(dict({{"a", 1}, {"b", 2}}).get()));
  EXPECT_TRUE(receiver->isEqual(dict({{"a", 0}, {"b", 2}}).get()));
}

TEST(NSDictionaryFunctional, RemoveObjectsForKeysLeavesTheOtherEntries) {
  auto source = dict({{"a", 1}, {"b", 2}, {"c", 3}});
  // Key z is absent and is simply ignored; the source still holds all three entries.
  EXPECT_TRUE(cr_removeObjectsForKeys(source, texts({"a", "c", "z"}))->isEqual(dict({{"b", 2}}).get()));
  EXPECT_EQ(source->count(), 3u);
}

} // namespace
