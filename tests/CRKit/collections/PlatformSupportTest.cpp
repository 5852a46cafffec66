// The platform facilities that the collection operations lean on: copying, copied dictionary keys, ordered sets
// and uniform random indexes.
#include "CollectionsTestSupport.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSOrderedSet.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/runtime/NSCopying.h"
#include "platform/foundation/values/Error.h"
#include "platform/foundation/values/SecureRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PlatformCopying, MutableCollectionsCopyToImmutableEqualsAndValuesToThemselves) {
  auto list = std::make_shared<NSMutableArray>(std::vector<Id>{Num(1)});
  // A mutable array copies to a distinct NSArray that is still equal to it.
  auto listCopy = copyObject(list);
  EXPECT_NE(listCopy, list);
  EXPECT_TRUE(listCopy->isEqual(list.get()));
  EXPECT_EQ(listCopy->className(), "NSArray");

  auto set = NSMutableSet::set();
  set->addObject(Num(1));
  EXPECT_EQ(copyObject(set)->className(), "NSSet");
  EXPECT_EQ(copyObject(NSMutableDictionary::dictionary())->className(), "NSDictionary");
  auto ordered = NSMutableOrderedSet::orderedSet();
  EXPECT_EQ(copyObject(ordered)->className(), "NSOrderedSet");

  // Immutable values, including an empty immutable array and an error, copy to the very same
  // object.
  for (Id value : {Id(Str("a")), Id(Num(2)), Id(NSArray::array()), Id(Error::errorWithDomain("d", 1))})
    EXPECT_EQ(copyObject(value), value) << value->className();
  EXPECT_EQ(copyObject(nullptr), nullptr);

  // A plain Object has no copy support, and copying it raises NSInvalidArgumentException.
  auto raised = raisedBy([] { copyObject(std::make_shared<Object>()); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->name(), NSInvalidArgumentException);
}

TEST(PlatformCopying, ADictionaryKeepsACopyOfAMutableKey) {
  auto key = std::make_shared<NSMutableArray>(std::vector<Id>{Num(1)});
  auto dictionary = NSMutableDictionary::dictionary();
  dictionary->setObject(Str("v"), key);
  // Changing the key after insertion leaves the stored key alone, since the dictionary keeps a
  // copy of it.
  key->addObject(Num(2));
  // A lookup by the original contents [1] finds v, while the changed key finds nothing.
  EXPECT_EQ(textOf(dictionary->objectForKey(numbers({1}))), "v");
  EXPECT_EQ(dictionary->objectForKey(key), nullptr);
  EXPECT_NE(dictionary->entries().front().first, key);
}

TEST(PlatformOrderedSet, KeepsFirstOccurrencesInOrderAndFindsThem) {
  auto ordered = NSMutableOrderedSet::orderedSet();
  // The second b is dropped, so the first b stays at index 0.
  ordered->addObjectsFromArray(*texts({"b", "a", "b", "c"}));
  EXPECT_EQ(ordered->count(), 3u);
  EXPECT_EQ(ordered->indexOfObject(Str("c")), 2u);
  EXPECT_EQ(ordered->indexOfObject(Str("z")), NSNotFound);
  // Removing b shifts c down from index 2 to 1.
  ordered->removeObject(Str("b"));
  EXPECT_TRUE(ordered->array()->isEqual(texts({"a", "c"}).get()));
  EXPECT_EQ(ordered->indexOfObject(Str("c")), 1u);
  EXPECT_EQ(ordered->description(), "{(\n    a,\n    c\n)}");
  // The same members in another order do not make an equal ordered set.
  EXPECT_FALSE(ordered->isEqual(NSOrderedSet::orderedSetWithArray(*texts({"c", "a"})).get()));
  auto raised = raisedBy([&] { ordered->addObject(nullptr); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->name(), NSInvalidArgumentException);
  // Adding while iterating over the ordered set raises NSGenericException.
  auto walked = raisedBy([&] {
    for (const Id& o : *ordered)
      ordered->addObject(Str(textOf(o) + "!"));
  });
  ASSERT_TRUE(walked);
  EXPECT_EQ(walked->name(), NSGenericException);
}

TEST(PlatformRandom, UniformIndexesStayBelowTheBoundAndCoverIt) {
  // Bounds 0 and 1 both yield 0.
  EXPECT_EQ(arc4randomUniform(0), 0u);
  EXPECT_EQ(arc4randomUniform(1), 0u);
  std::vector<int> hits(3, 0);
  // 300 draws with bound 3 must each stay below 3, and every value from 0 to 2 must turn up at
  // least once.
  for (int i = 0; i < 300; ++i) {
    auto value = arc4randomUniform(3);
    ASSERT_LT(value, 3u);
    ++hits[value];
  }
  for (int h : hits)
    EXPECT_GT(h, 0);
  // A bound just above half the range is where a modulo would be most biased; values must still stay below it.
  const std::uint32_t wide = 0x80000001u;
  for (int i = 0; i < 100; ++i)
    ASSERT_LT(arc4randomUniform(wide), wide);
}

} // namespace
