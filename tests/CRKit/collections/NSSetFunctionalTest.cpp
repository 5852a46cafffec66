/*
 * Checks the functional helpers on immutable sets of numbers. Helpers given no function raise
 * NSInvalidArgumentException naming their method and line. Mapping merges equal results, and the
 * error-taking map stops on a failure. Union, minus and intersect return new sets and leave their
 * inputs unchanged. Inputs are built by set, which adds Num values to a mutable set and returns
 * its copy.
 */
#include "CRKit/collections/NSSet+Functional.h"
#include "CollectionsTestSupport.h"
#include "platform/foundation/runtime/Format.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

Ref<NSSet> set(const std::vector<std::int64_t>& values) {
  auto result = NSMutableSet::set();
  for (auto v : values)
    result->addObject(Num(v));
  return result->copy();
}

// Same row layout as in the dictionary test, with the call taking a set.
struct AbsentBlockCase {
  const char* method;
  int line;
  std::function<void(const Ref<NSSet>&)> call;
};

TEST(NSSetFunctional, EveryCheckedOperationRejectsAnAbsentFunctionWithItsMethodAndLine) {
  const std::vector<AbsentBlockCase> cases = {
      {"-[NSSet(Functional) cr_map:]", 17, [](auto& s) { cr_map(s, nullptr); }},
      {"-[NSSet(Functional) cr_tryMap:error:]", 28, [](auto& s) { cr_tryMap(s, nullptr); }},
      {"-[NSSet(Functional) cr_filter:]", 46, [](auto& s) { cr_filter(s, nullptr); }},
      {"-[NSSet(Functional) cr_countIf:]", 54, [](auto& s) { cr_countIf(s, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Only a one-element set is tried for each helper.
    auto raised = raisedBy([&] { c.call(set({1})); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->name(), NSInvalidArgumentException);
    EXPECT_EQ(raised->reason(),
              Format("Parameter assertion failure: block in %s on line NSSet+Functional:%d. ", c.method, c.line));
  }
}

TEST(NSSetFunctional, MapMergesEqualResults) {
  // 1, 3 and 5 all map to 1 and 2 maps to 0, so four inputs collapse to a two-element set.
  auto parity = cr_map(set({1, 2, 3, 5}), [](const Id& n) -> Id { return Num(intOf(n) % 2); });
  EXPECT_TRUE(parity->isEqual(set({0, 1}).get()));
}

TEST(NSSetFunctional, TryMapFilterAndCount) {
  auto failure = Error::errorWithDomain("test", 3);
  Ref<Error> error;
  auto failOnTwo = [&](const Id& n, Ref<Error>* out) -> Id {
    if (intOf(n) == 2) {
      *out = failure;
      return nullptr;
    }
    return n;
  };
  // Finding 2 makes the result nullptr and passes on the stored error.
  EXPECT_EQ(cr_tryMap(set({1, 2, 3}), failOnTwo, &error), nullptr);
  EXPECT_EQ(error, failure);
  // Without 2 in the set the map succeeds even with no error pointer, returning the elements
  // unchanged.
  EXPECT_TRUE(cr_tryMap(set({1, 3}), failOnTwo)->isEqual(set({1, 3}).get()));

  auto big = [](const Id& n) { return intOf(n) > 1; };
  EXPECT_TRUE(cr_filter(set({1, 2, 3}), big)->isEqual(set({2, 3}).get()));
  EXPECT_EQ(cr_countIf(set({1, 2, 3}), big), 2u);
  std::int64_t sum = 0;
  cr_forEach(set({1, 2, 3}), [&](const Id& n) { sum += intOf(n); });
  EXPECT_EQ(sum, 6);
}

// Expected results for one pair of inputs, written as value lists that set turns into sets.
struct AlgebraCase {
  std::vector<std::int64_t> a, b, unionAB, minusAB, intersectAB;
};

TEST(NSSetFunctional, SetAlgebra) {
  // The rows cover overlapping sets, an empty right side, an empty left side and disjoint sets.
  const std::vector<AlgebraCase> cases = {
      {{1, 2, 3}, {2, 3, 4}, {1, 2, 3, 4}, {1}, {2, 3}},
      {{1, 2}, {}, {1, 2}, {1, 2}, {}},
      {{}, {1}, {1}, {}, {}},
      {{1, 2}, {3}, {1, 2, 3}, {1, 2}, {}},
  };
  for (const auto& c : cases) {
    auto a = set(c.a), b = set(c.b);
    EXPECT_TRUE(cr_union(a, b)->isEqual(set(c.unionAB).get()));
    EXPECT_TRUE(cr_minus(a, b)->isEqual(set(c.minusAB).get()));
    EXPECT_TRUE(cr_intersect(a, b)->isEqual(set(c.intersectAB).get()));
    // a still equals its input, so the operations do not modify the receiver.
    EXPECT_TRUE(a->isEqual(set(c.a).get()));
  }
}

} // namespace
