/*
 * Tests NSNumber equality, hashing and ordering across bool, signed, unsigned and double storage.
 * The cases include NaN, negative zero, and values near 2^53, 2^63 and 2^64, where a double cannot
 * hold every integer. Equality and comparison are checked to go by the exact value rather than by
 * converting both sides to double. NaN is checked to be equal only to the same object, yet to sort
 * in a fixed place.
 */
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Wraps numberWithDouble to keep the case tables short.
Ref<NSNumber> D(double v) {
  return NSNumber::numberWithDouble(v);
}
// Wraps numberWithUnsignedLongLong for the same reason.
Ref<NSNumber> U(std::uint64_t v) {
  return NSNumber::numberWithUnsignedLongLong(v);
}
} // namespace

TEST(Numbers, NaNIsEqualOnlyToItself) {
  auto nan = D(kNaN);
  // The same NaN object is equal to itself; a separately made NaN is not.
  EXPECT_TRUE(nan->isEqual(nan.get()));
  for (const auto& other : {D(kNaN), D(0), Num(0), Num(7), D(-std::numeric_limits<double>::infinity())})
    EXPECT_FALSE(nan->isEqual(other.get()) || other->isEqual(nan.get())) << other->description();

  auto list = NSMutableArray::array();
  list->addObject(Num(1));
  list->addObject(D(2.5));
  list->addObject(nan);
  // indexOfObject and removeObject go by isEqual: a fresh NaN finds nothing, so the count stays 3,
  // while the stored nan is found at index 2 and removed.
  EXPECT_EQ(list->indexOfObject(D(kNaN)), NSNotFound);
  EXPECT_EQ(list->indexOfObject(nan), 2u);
  list->removeObject(D(kNaN));
  EXPECT_EQ(list->count(), 3u);
  list->removeObject(nan);
  EXPECT_EQ(list->count(), 2u);
  EXPECT_TRUE(list->objectAtIndex(0)->isEqual(Num(1).get()));
  // Ordering stays total: NaN sorts below every number and alongside NaN.
  EXPECT_EQ(nan->compare(*Num(-5)), NSOrderedAscending);
  EXPECT_EQ(Num(-5)->compare(*nan), NSOrderedDescending);
  // Two NaNs compare as the same even though isEqual says they differ.
  EXPECT_EQ(nan->compare(*D(kNaN)), NSOrderedSame);
}

TEST(Numbers, EqualAcrossTypesByExactValueAndHashAlike) {
  constexpr std::uint64_t kTwoTo63 = 1ull << 63;
  struct Case {
    const char* name;
    Ref<NSNumber> a;
    Ref<NSNumber> b;
    bool equal;
  };
  // 2^53 + 1 has no double, so it differs from the double 2^53; UINT64_MAX lies just below the
  // double 2^64; and 9200000000000000001 rounds to the double 9.2e18 yet must stay unequal to it.
  const Case cases[] = {
      {"int and double", Num(1), D(1.0), true},
      {"bool and int", NSNumber::numberWithBool(true), NSNumber::numberWithInt(1), true},
      {"unsigned and signed", U(42), NSNumber::numberWithInt(42), true},
      {"minus zero and zero", D(-0.0), D(0.0), true},
      {"minus zero and integer zero", D(-0.0), Num(0), true},
      {"2^63 unsigned and as a double", U(kTwoTo63), D(9223372036854775808.0), true},
      {"2^64-1 and the double 2^64", U(UINT64_MAX), D(18446744073709551616.0), false},
      {"2^53+1 and the double 2^53", Num((1ll << 53) + 1), D(9007199254740992.0), false},
      {"an integer near 2^63 and its rounded double", Num(9200000000000000001ll), D(9.2e18), false},
      {"int64 min and its double", Num(INT64_MIN), D(-9223372036854775808.0), true},
      {"3 and 3.5", Num(3), D(3.5), false},
      {"-1 and the largest unsigned", Num(-1), U(UINT64_MAX), false},
      {"infinity and the largest unsigned", D(std::numeric_limits<double>::infinity()), U(UINT64_MAX), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a->isEqual(c.b.get()), c.equal);
    EXPECT_EQ(c.b->isEqual(c.a.get()), c.equal);
    // compare must agree with isEqual in both kinds of case.
    EXPECT_EQ(c.a->compare(*c.b) == NSOrderedSame, c.equal);
    if (c.equal) {
      // Numbers that are equal must hash alike, whatever storage each uses.
      EXPECT_EQ(c.a->hash(), c.b->hash());
    }
  }
  // The exact integer is one above the double 9.2e18, so it orders after it even though converting
  // it to double would tie.
  EXPECT_EQ(Num(9200000000000000001ll)->compare(*D(9.2e18)), NSOrderedDescending);
  EXPECT_EQ(D(9.2e18)->compare(*Num(9200000000000000001ll)), NSOrderedAscending);
  EXPECT_EQ(U(UINT64_MAX)->compare(*D(18446744073709551616.0)), NSOrderedAscending);
  // -1 orders below UINT64_MAX rather than wrapping to it.
  EXPECT_EQ(Num(-1)->compare(*U(UINT64_MAX)), NSOrderedAscending);
}
