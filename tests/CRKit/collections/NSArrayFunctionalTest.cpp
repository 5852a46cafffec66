/*
 * Tests the helpers in NSArray+Functional.h: mapping, filtering, folding, searching from either
 * end, finding extremes, grouping into dictionaries, conversions, random picks and selector names.
 * Each test builds immutable lists with numbers and texts, calls one helper and checks the result
 * with isEqual, with element identity or with the exact exception reason. Failures are caught
 * through raisedBy, which returns the thrown Exception so its name and reason can be checked.
 * Tables of cases are walked under SCOPED_TRACE so that a failure names its case.
 */
#include "CRKit/collections/NSArray+Functional.h"
#include "CollectionsTestSupport.h"
#include "platform/foundation/runtime/Format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One helper that takes a function: the method text and line that its assertion reason must name,
// and a call that passes nullptr as the function.
struct AbsentBlockCase {
  const char* method;
  int line;
  std::function<void(const Ref<NSArray>&)> call;
};

TEST(NSArrayFunctional, EveryCheckedOperationRejectsAnAbsentFunctionWithItsMethodAndLine) {
  const std::vector<AbsentBlockCase> cases = {
      {"-[NSArray(Functional) cr_map:]", 25, [](auto& l) { cr_map(l, nullptr); }},
      {"-[NSArray(Functional) cr_compactMap:]", 35, [](auto& l) { cr_compactMap(l, nullptr); }},
      {"-[NSArray(Functional) cr_tryMap:error:]", 49, [](auto& l) { cr_tryMap(l, nullptr); }},
      {"-[NSArray(Functional) cr_reduce:initial:]", 67, [](auto& l) { cr_reduce(l, nullptr, Num(0)); }},
      {"-[NSArray(Functional) cr_filter:]", 77, [](auto& l) { cr_filter(l, nullptr); }},
      {"-[NSArray(Functional) cr_countIf:]", 87, [](auto& l) { cr_countIf(l, nullptr); }},
      {"-[NSArray(Functional) cr_firstIndexWithIndex:]", 124, [](auto& l) { cr_firstIndexWithIndex(l, nullptr); }},
      {"-[NSArray(Functional) cr_firstIndex:]", 132, [](auto& l) { cr_firstIndex(l, nullptr); }},
      {"-[NSArray(Functional) cr_lastIndexWithIndex:]", 151, [](auto& l) { cr_lastIndexWithIndex(l, nullptr); }},
      {"-[NSArray(Functional) cr_lastIndex:]", 160, [](auto& l) { cr_lastIndex(l, nullptr); }},
      {"-[NSArray(Functional) cr_classify:]", 192, [](auto& l) { cr_classify(l, nullptr); }},
      {"-[NSArray(Functional) cr_dictionaryWithMappedKeys:]", 207,
       [](auto& l) { cr_dictionaryWithMappedKeys(l, nullptr); }},
      {"-[NSArray(Functional) cr_dictionaryWithMappedValues:]", 225,
       [](auto& l) { cr_dictionaryWithMappedValues(l, nullptr); }},
      {"-[NSArray(Functional) cr_pairwise:]", 244, [](auto& l) { cr_pairwise(l, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Also an empty list: the check comes before any work.
    for (const auto& list : {numbers({1, 2}), numbers({})}) {
      auto raised = raisedBy([&] { c.call(list); });
      ASSERT_TRUE(raised);
      EXPECT_EQ(raised->name(), NSInvalidArgumentException);
      // The whole reason is compared. It holds the parameter-assertion prefix, the condition
      // "block", the method, the file name without extension and the line, and then ". " with an
      // empty message.
      EXPECT_EQ(raised->reason(),
                Format("Parameter assertion failure: block in %s on line NSArray+Functional:%d. ", c.method, c.line));
    }
  }
}

// For the empty list, the result is checked to be a list with no elements, not an absent result.
TEST(NSArrayFunctional, MapKeepsOrderAndLengthAndNeverCallsTheFunctionForAnEmptyList) {
  auto doubled = cr_map(numbers({1, 2, 3}), [](const Id& n) -> Id { return Num(intOf(n) * 2); });
  EXPECT_TRUE(doubled->isEqual(numbers({2, 4, 6}).get()));

  int calls = 0;
  auto empty = cr_map(numbers({}), [&](const Id& n) -> Id {
    ++calls;
    return n;
  });
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count(), 0u);
  EXPECT_EQ(calls, 0);
}

// A function that returns nullptr makes cr_map raise instead of leaving a gap. cr_compactMap below
// drops such results instead.
TEST(NSArrayFunctional, MapRefusesAnAbsentResult) {
  auto raised = raisedBy([] { cr_map(numbers({1}), [](const Id&) -> Id { return nullptr; }); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->name(), NSInvalidArgumentException);
}

TEST(NSArrayFunctional, CompactMapDropsAbsentResultsAndFilterKeepsOrder) {
  auto odd = [](const Id& n) { return intOf(n) % 2 != 0; };
  // Odd numbers give nullptr and are dropped, and even numbers are halved, so 2 gives 1 and 4
  // gives 2, and the result is [1, 2].
  auto halves = cr_compactMap(numbers({1, 2, 3, 4}),
                              [](const Id& n) -> Id { return intOf(n) % 2 == 0 ? Num(intOf(n) / 2) : nullptr; });
  EXPECT_TRUE(halves->isEqual(numbers({1, 2}).get()));
  EXPECT_TRUE(cr_filter(numbers({5, 2, 3, 1}), odd)->isEqual(numbers({5, 3, 1}).get()));
  // Of 5, 2, 3 and 1, the values 5, 3 and 1 are odd, so the count is 3.
  EXPECT_EQ(cr_countIf(numbers({5, 2, 3, 1}), odd), 3u);
  EXPECT_EQ(cr_countIf(numbers({}), odd), 0u);
}

TEST(NSArrayFunctional, TryMapStopsAtTheFirstFailureAndHandsOnTheFunctionsError) {
  auto failure = Error::errorWithDomain("test", 7);
  std::vector<std::int64_t> seen;
  auto failAtTwo = [&](const Id& n, Ref<Error>* error) -> Id {
    seen.push_back(intOf(n));
    if (intOf(n) == 2) {
      *error = failure;
      return nullptr;
    }
    return n;
  };
  Ref<Error> error;
  // The result is absent and error is the very object the function stored. seen stopping at 2
  // shows that element 3 was never reached.
  EXPECT_EQ(cr_tryMap(numbers({1, 2, 3}), failAtTwo, &error), nullptr);
  EXPECT_EQ(error, failure);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
  // Without an out-parameter the failure is still reported by the absent result.
  EXPECT_EQ(cr_tryMap(numbers({2}), failAtTwo), nullptr);

  // Only the returned list is checked here. error is not checked, because it may still hold the
  // earlier failure.
  auto all = cr_tryMap(numbers({1, 3}), failAtTwo, &error);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->isEqual(numbers({1, 3}).get()));
}

TEST(NSArrayFunctional, ReduceFoldsInOrderAndGivesBackTheInitialValueForAnEmptyList) {
  // The fold runs in list order. ">" plus "a" gives ">a", then ">ab", then ">abc".
  auto concatenated = cr_reduce(
      texts({"a", "b", "c"}), [](const Id& acc, const Id& e) -> Id { return Str(textOf(acc) + textOf(e)); }, Str(">"));
  EXPECT_EQ(textOf(concatenated), ">abc");

  auto initial = Num(42);
  // The comparison is by identity, so the very initial object must come back untouched.
  EXPECT_EQ(cr_reduce(
                numbers({}), [](const Id&, const Id&) -> Id { return Num(0); }, initial),
            initial);
}

// firstIndex and lastIndex are the expected answers, and NSNotFound marks that nothing matches.
struct SearchCase {
  const char* name;
  std::vector<std::int64_t> list;
  std::int64_t wanted;
  std::uint64_t firstIndex;
  std::uint64_t lastIndex;
};

TEST(NSArrayFunctional, SearchesFindTheFirstAndLastMatchOrReportNone) {
  const std::vector<SearchCase> cases = {
      {"repeated match", {1, 2, 1}, 1, 0, 2},
      {"single match", {1, 2, 1}, 2, 1, 1},
      {"no match", {1, 2, 1}, 9, NSNotFound, NSNotFound},
      {"empty list", {}, 1, NSNotFound, NSNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Id> items;
    for (auto v : c.list)
      items.push_back(Num(v));
    // The list is built from items so that at() can compare the found element by identity with the
    // exact object at that index.
    auto list = NSArray::arrayWithVector(items);
    auto test = [&](const Id& e) { return intOf(e) == c.wanted; };
    auto indexTest = [&](const Id& e, std::uint64_t) { return intOf(e) == c.wanted; };
    EXPECT_EQ(cr_firstIndex(list, test), c.firstIndex);
    EXPECT_EQ(cr_firstIndexWithIndex(list, indexTest), c.firstIndex);
    EXPECT_EQ(cr_lastIndex(list, test), c.lastIndex);
    EXPECT_EQ(cr_lastIndexWithIndex(list, indexTest), c.lastIndex);
    // The element-returning forms give the very element at that index.
    auto at = [&](std::uint64_t i) { return i == NSNotFound ? Id() : items[i]; };
    EXPECT_EQ(cr_first(list, test), at(c.firstIndex));
    EXPECT_EQ(cr_firstWithIndex(list, indexTest), at(c.firstIndex));
    EXPECT_EQ(cr_last(list, test), at(c.lastIndex));
    EXPECT_EQ(cr_lastWithIndex(list, indexTest), at(c.lastIndex));
    // anySatisfy must be true exactly when a first match exists, and noneSatisfy must be its
    // opposite.
    EXPECT_EQ(cr_anySatisfy(list, test), c.firstIndex != NSNotFound);
    EXPECT_EQ(cr_noneSatisfy(list, test), c.firstIndex == NSNotFound);
  }
}

// record always returns false, so every element is visited. The forward search records 0, 1, 2 and
// the backward search records 2, 1, 0.
TEST(NSArrayFunctional, IndexedSearchesPassIndexesAndLastSearchesWalkBackwards) {
  std::vector<std::uint64_t> visited;
  auto record = [&](const Id&, std::uint64_t index) {
    visited.push_back(index);
    return false;
  };
  cr_firstIndexWithIndex(numbers({7, 8, 9}), record);
  EXPECT_EQ(visited, (std::vector<std::uint64_t>{0, 1, 2}));
  visited.clear();
  cr_lastIndexWithIndex(numbers({7, 8, 9}), record);
  EXPECT_EQ(visited, (std::vector<std::uint64_t>{2, 1, 0}));
  // The index is the element's own, so a test may select by position.
  EXPECT_EQ(textOf(cr_lastWithIndex(texts({"a", "b", "c"}), [](const Id&, std::uint64_t i) { return i == 1; })), "b");
}

TEST(NSArrayFunctional, AllSatisfyHoldsForEveryElementAndForAnEmptyList) {
  auto positive = [](const Id& e) { return intOf(e) > 0; };
  EXPECT_TRUE(cr_allSatisfy(numbers({1, 2}), positive));
  EXPECT_FALSE(cr_allSatisfy(numbers({1, -2}), positive));
  EXPECT_TRUE(cr_allSatisfy(numbers({}), positive));
  EXPECT_FALSE(cr_anySatisfy(numbers({}), positive));
}

// less compares values and the checks compare identity. For [3, 5, 5] the max must be the 5 at
// index 1, not the one at index 2. For [2, 1, 1] the min must be the 1 at index 1.
TEST(NSArrayFunctional, ExtremesReturnTheFirstOfEqualElements) {
  auto less = [](const Id& a, const Id& b) { return intOf(a) < intOf(b); };
  auto maxList = numbers({3, 5, 5});
  EXPECT_EQ(cr_max(maxList, less), maxList->objectAtIndex(1));
  auto minList = numbers({2, 1, 1});
  EXPECT_EQ(cr_min(minList, less), minList->objectAtIndex(1));
  EXPECT_EQ(cr_max(numbers({}), less), nullptr);
  EXPECT_EQ(cr_min(numbers({}), less), nullptr);

  // counting always returns true. A single-element list must give back its element without calling
  // the comparison, so calls stays 0.
  int calls = 0;
  auto counting = [&](const Id&, const Id&) {
    ++calls;
    return true;
  };
  auto single = numbers({4});
  EXPECT_EQ(cr_max(single, counting), single->objectAtIndex(0));
  EXPECT_EQ(cr_min(single, counting), single->objectAtIndex(0));
  EXPECT_EQ(calls, 0);
}

// Three elements give two neighbour pairs. One element or none gives no pairs.
TEST(NSArrayFunctional, PairwiseVisitsNeighboursInOrder) {
  std::vector<std::string> pairs;
  auto record = [&](const Id& a, const Id& b) { pairs.push_back(textOf(a) + textOf(b)); };
  cr_pairwise(texts({"a", "b", "c"}), record);
  EXPECT_EQ(pairs, (std::vector<std::string>{"ab", "bc"}));
  pairs.clear();
  cr_pairwise(texts({"a"}), record);
  cr_pairwise(texts({}), record);
  EXPECT_TRUE(pairs.empty());
}

// Numbers go under the text keys "odd" and "even", and each group keeps list order: [1, 3] and [2,
// 4]. The as<> check requires each group to be an NSMutableArray.
TEST(NSArrayFunctional, ClassifyGroupsElementsByKeyInListOrder) {
  auto classes =
      cr_classify(numbers({1, 2, 3, 4}), [](const Id& n) -> Id { return Str(intOf(n) % 2 ? "odd" : "even"); });
  auto expected =
      NSDictionary::dictionaryWithObjectsAndKeys({{Str("odd"), numbers({1, 3})}, {Str("even"), numbers({2, 4})}});
  EXPECT_TRUE(classes->isEqual(expected.get())) << classes->description();
  EXPECT_TRUE(as<NSMutableArray>(classes->objectForKey("odd")));
}

// "ab" and "ac" both map to the key "a". The reason must name that key and both elements, in list
// order.
TEST(NSArrayFunctional, MappedKeysRaiseOnAKeyGivenTwiceNamingTheKeyAndBothElements) {
  auto firstLetter = [](const Id& t) -> Id { return Str(textOf(t).substr(0, 1)); };
  auto raised = raisedBy([&] { cr_dictionaryWithMappedKeys(texts({"ab", "ac"}), firstLetter); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->name(), NSInternalInconsistencyException);
  EXPECT_EQ(raised->reason(), "Assertion failure: ![mappedDictionary objectForKey:key] in -[NSArray(Functional) "
                              "cr_dictionaryWithMappedKeys:] on line NSArray+Functional:215. An identical key (a) was "
                              "returned for two elements (ab, ac).");

  // Distinct first letters give one entry per element, keyed by the letter.
  auto keyed = cr_dictionaryWithMappedKeys(texts({"ab", "cd"}), firstLetter);
  EXPECT_TRUE(
      keyed->isEqual(NSDictionary::dictionaryWithObjectsAndKeys({{Str("a"), Str("ab")}, {Str("c"), Str("cd")}}).get()));
}

// "x" occurs at positions 0 and 2. The function is called only for "x" and "yy", so the repeat is
// caught before the third element is mapped.
TEST(NSArrayFunctional, MappedValuesRaiseAtTheSecondOccurrenceBeforeCallingTheFunction) {
  std::vector<std::string> calledFor;
  auto length = [&](const Id& t) -> Id {
    calledFor.push_back(textOf(t));
    return Num(static_cast<std::int64_t>(textOf(t).size()));
  };
  auto raised = raisedBy([&] { cr_dictionaryWithMappedValues(texts({"x", "yy", "x"}), length); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->name(), NSInternalInconsistencyException);
  EXPECT_EQ(raised->reason(), "Assertion failure: ![mappedDictionary objectForKey:key] in -[NSArray(Functional) "
                              "cr_dictionaryWithMappedValues:] on line NSArray+Functional:231. The same element key "
                              "(x) exists twice in the array");
  EXPECT_EQ(calledFor, (std::vector<std::string>{"x", "yy"}));

  auto lengths = cr_dictionaryWithMappedValues(texts({"x", "yy"}), length);
  EXPECT_EQ(intOf(lengths->objectForKey("yy")), 2);
}

// A plain Object is not NSCopying, so it cannot be a key. The expected reason inserts the object's
// own description through %@.
TEST(NSArrayFunctional, MappedValuesRefuseElementsThatCannotBeCopiedAsKeys) {
  auto plain = std::make_shared<Object>();
  auto list = NSArray::arrayWithObjects({plain});
  auto raised = raisedBy([&] { cr_dictionaryWithMappedValues(list, [](const Id&) -> Id { return Num(1); }); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->name(), NSInternalInconsistencyException);
  EXPECT_EQ(raised->reason(),
            Format("Assertion failure: [key conformsToProtocol:@protocol(NSCopying)] in -[NSArray(Functional) "
                   "cr_dictionaryWithMappedValues:] on line NSArray+Functional:234. Element (%@) cannot be used as a "
                   "dictionary key because it does not conform to NSCopying protocol",
                   plain));
}

// The forward walk appends from inside the function. The backward walk, cr_lastIndex, removes the
// last element. Both must raise NSGenericException.
TEST(NSArrayFunctional, ChangingTheListFromInsideTheFunctionRaises) {
  auto mutable_ = std::make_shared<NSMutableArray>(std::vector<Id>{Num(1), Num(2)});
  auto append = [&](const Id&) { mutable_->addObject(Num(3)); };
  auto forward = raisedBy([&] { cr_forEach(mutable_, append); });
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->name(), NSGenericException);
  auto backward = raisedBy([&] {
    cr_lastIndex(mutable_, [&](const Id&) {
      mutable_->removeLastObject();
      return false;
    });
  });
  ASSERT_TRUE(backward);
  EXPECT_EQ(backward->name(), NSGenericException);
}

// Indexes start at 0 and follow list order, and cr_forEach hands over only the element.
TEST(NSArrayFunctional, ForEachPassesElementsAndIndexesInOrder) {
  std::vector<std::string> seen;
  cr_forEachWithIndex(texts({"a", "b"}),
                      [&](const Id& e, std::uint64_t i) { seen.push_back(textOf(e) + std::to_string(i)); });
  cr_forEach(texts({"c"}), [&](const Id& e) { seen.push_back(textOf(e)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a0", "b1", "c"}));
}

// The ordered set keeps each text at its first occurrence: b, a, c. Removing "b" drops every equal
// element. Removing a text that is absent gives an equal list.
TEST(NSArrayFunctional, ConversionsAndRemoval) {
  auto list = texts({"b", "a", "b", "c", "a"});
  EXPECT_TRUE(cr_orderedSet(list)->isEqual(NSOrderedSet::orderedSetWithArray(*texts({"b", "a", "c"})).get()));
  EXPECT_TRUE(cr_set(list)->isEqual(NSSet::setWithObjects({Str("a"), Str("b"), Str("c")}).get()));
  EXPECT_TRUE(cr_arrayByRemovingObject(list, Str("b"))->isEqual(texts({"a", "c", "a"}).get()));
  EXPECT_TRUE(cr_arrayByRemovingObject(list, Str("z"))->isEqual(list.get()));
}

// An empty list gives nullptr. hits.at throws for any value outside 0 to 3, which turns a draw
// from outside the list into a failure.
TEST(NSArrayFunctional, RandomObjectReachesEveryElementAndNothingElse) {
  EXPECT_EQ(cr_randomObject(numbers({})), nullptr);
  auto list = numbers({0, 1, 2, 3});
  std::vector<int> hits(4, 0);
  // 400 draws miss one of four elements with a probability below 1e-49.
  for (int i = 0; i < 400; ++i) {
    auto drawn = cr_randomObject(list);
    ASSERT_TRUE(drawn);
    ++hits.at(static_cast<std::size_t>(intOf(drawn)));
  }
  for (int h : hits)
    EXPECT_GT(h, 0);
}

struct SelectorCase {
  std::vector<const char*> components;
  const char* name;
};

// The cases show the rules. Spaces are dropped ("for key" becomes "Forkey"). Only the first letter
// of the first non-empty component is lowered ("URL" becomes "uRL"). Later components get a
// capital first letter, including non-ASCII letters ("été" becomes "Été"). Empty or blank
// components add nothing.
TEST(NSArrayFunctional, SelectorNamesJoinComponentsInCamelCase) {
  const std::vector<SelectorCase> cases = {
      {{"set", "value", "for key"}, "setValueForkey"},
      {{"", "Value"}, "value"},
      {{" ", "Set Up", "view"}, "setUpView"},
      {{"URL", "session"}, "uRLSession"},
      {{}, ""},
      {{"élan", "été"}, "élanÉté"},
  };
  for (const auto& c : cases) {
    std::vector<Id> items;
    for (auto* t : c.components)
      items.push_back(Str(t));
    auto list = NSArray::arrayWithVector(items);
    EXPECT_EQ(cr_selectorNameFromComponents(list)->string(), c.name);
    // The selector form is compared directly with the same expected text.
    EXPECT_EQ(cr_selectorFromComponents(list), c.name);
  }
}

} // namespace
