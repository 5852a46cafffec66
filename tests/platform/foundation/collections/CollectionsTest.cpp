/*
 * Checks the foundation collections and values against fixed expectations. It covers description
 * texts, value equality of numbers, refusal of absent objects, mutation during iteration, range
 * errors and copy semantics. It also covers operations handed an element that the collection
 * itself holds. Each test builds its own objects from the class factories and the Str and Num
 * helpers, so no state passes between tests. The local helpers textsOf and listOfTexts turn lists
 * into comparable string vectors and build lists whose elements only the list holds.
 */
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSOrderedSet.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/NSData.h"
#include "platform/foundation/values/NSNull.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

TEST(Descriptions, FollowThePlatformForms) {
  // An empty array still prints its opening and closing parentheses on separate lines.
  EXPECT_EQ(NSArray::array()->description(), "(\n)");
  EXPECT_EQ(NSArray::arrayWithObjects({Str("a"), Str("b")})->description(), "(\n    a,\n    b\n)");
  // A nested array is indented by its depth: its opening parenthesis and its elements sit at eight
  // spaces, and its closing parenthesis falls back to four.
  EXPECT_EQ(NSArray::arrayWithObjects({Str("a"), NSArray::arrayWithObjects({Str("b")})})->description(),
            "(\n    a,\n        (\n        b\n    )\n)");
  // The keys are given as z then key, but the description expects them sorted, key before z, with
  // each entry ending in a semicolon.
  auto map = NSDictionary::dictionaryWithObjectsAndKeys({{Str("z"), Num(2)}, {Str("key"), Str("value")}});
  EXPECT_EQ(map->description(), "{\n    key = value;\n    z = 2;\n}");
  // The inline form has no newlines, puts = without spaces and joins the sorted entries with a
  // comma and a space.
  EXPECT_EQ(map->inlineDescription(), "{key=value, z=2}");
  // A set uses the array form wrapped in braces, {( ... )}.
  EXPECT_EQ(NSSet::setWithObjects({Str("a"), Str("b")})->description(), "{(\n    a,\n    b\n)}");
  EXPECT_EQ(NSNull::null()->description(), "<null>");
  EXPECT_EQ(NSNumber::numberWithBool(true)->description(), "1");
  // A double with no fraction prints without a decimal point, so 2.0 prints as 2.
  EXPECT_EQ(NSNumber::numberWithDouble(2.0)->description(), "2");
  // The largest unsigned 64-bit value must print in full rather than as a negative signed value.
  EXPECT_EQ(NSNumber::numberWithUnsignedLongLong(18446744073709551615ULL)->description(), "18446744073709551615");
  std::uint8_t bytes[] = {1, 2, 3};
  // Data prints its length and then each byte as two hex digits after 0x, so the bytes 1, 2, 3
  // print as 010203.
  EXPECT_EQ(NSData::dataWithBytes(bytes, 3)->description(), "{length = 3, bytes = 0x010203}");
  EXPECT_EQ(Str("")->quotedDescription(), "\"\"");
  // Inner quotes become \" and a newline becomes \n inside the outer quotes; the C++ literal
  // doubles each backslash.
  EXPECT_EQ(Str("say \"hi\"\n")->quotedDescription(), "\"say \\\"hi\\\"\\n\"");
}

TEST(Descriptions, NestedSetsAndOrderedSetsAreIndentedAlike) {
  auto set = NSSet::setWithObjects({Str("b")});
  auto ordered = NSOrderedSet::orderedSetWithArray(*NSArray::arrayWithObjects({Str("b")}));
  const std::string nested = "(\n    a,\n        {(\n        b\n    )}\n)";
  // A nested set and a nested ordered set both use the {( ... )} form with the nested-array
  // indentation, so one string serves both.
  EXPECT_EQ(NSArray::arrayWithObjects({Str("a"), set})->description(), nested);
  EXPECT_EQ(NSArray::arrayWithObjects({Str("a"), ordered})->description(), nested);
  auto inDictionary = NSDictionary::dictionaryWithObjectsAndKeys({{Str("k"), ordered}});
  // Inside a dictionary the nested value follows "k = " with four more spaces before {(; its
  // element sits at eight spaces and ")};" closes it at four.
  EXPECT_EQ(inDictionary->description(), "{\n    k =     {(\n        b\n    )};\n}");
  EXPECT_EQ(NSOrderedSet::orderedSetWithArray(*NSArray::arrayWithObjects({Str("x"), ordered}))->description(),
            "{(\n    x,\n        {(\n        b\n    )}\n)}");
}

TEST(Numbers, CompareByValueAcrossTypes) {
  EXPECT_TRUE(Num(1)->isEqual(NSNumber::numberWithDouble(1.0).get()));
  // Equal numbers must hash alike across types, or a dictionary keyed by 1 would miss a lookup by
  // 1.0.
  EXPECT_EQ(Num(1)->hash(), NSNumber::numberWithDouble(1.0)->hash());
  EXPECT_TRUE(NSNumber::numberWithBool(true)->isEqual(NSNumber::numberWithUnsignedInt(1).get()));
  // -1 and the largest unsigned 64-bit value share a bit pattern, so a comparison of raw bits
  // would call them equal; by value they differ, and -1 is the smaller.
  EXPECT_FALSE(Num(-1)->isEqual(NSNumber::numberWithUnsignedLongLong(18446744073709551615ULL).get()));
  EXPECT_EQ(Num(-1)->compare(*NSNumber::numberWithUnsignedLongLong(18446744073709551615ULL)), NSOrderedAscending);
  EXPECT_EQ(NSNumber::numberWithDouble(0.5)->compare(*Num(0)), NSOrderedDescending);
  // 2^53 + 1 has no exact double, so converting it to double would round it to 2^53 and report
  // equal; it must compare as the larger.
  EXPECT_EQ(Num(9007199254740993LL)->compare(*NSNumber::numberWithDouble(9007199254740992.0)), NSOrderedDescending);
}

TEST(Collections, AbsentObjectsAreRefused) {
  auto list = NSMutableArray::array();
  try {
    list->addObject(nullptr);
    FAIL() << "expected an exception";
  } catch (const Exception& e) {
    // A null object is refused with NSInvalidArgumentException.
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
  }
  EXPECT_THROW(NSMutableDictionary::dictionary()->setObject(nullptr, "key"), Exception);
  // An empty Id used as a key is refused just like a null value.
  EXPECT_THROW(NSMutableDictionary::dictionary()->setObject(Str("v"), Id()), Exception);
  EXPECT_THROW(NSMutableSet::set()->addObject(nullptr), Exception);
  // A null anywhere in the initializer list fails the whole construction.
  EXPECT_THROW(NSArray::arrayWithObjects({Str("a"), nullptr}), Exception);
  // The refused add stored nothing.
  EXPECT_EQ(list->count(), 0u);
}

TEST(Collections, MutationWhileIteratingRaises) {
  auto list = NSMutableArray::array();
  list->addObject(Num(1));
  list->addObject(Num(2));
  // Growing the array inside a range-for over it must raise rather than let the loop run on over
  // changed storage.
  EXPECT_THROW(
      {
        for (const Id& item : *list)
          list->addObject(item);
      },
      Exception);
  auto map = NSMutableDictionary::dictionary();
  map->setObject(Num(1), "a");
  map->setObject(Num(2), "b");
  // Removing entries while iterating the dictionary raises in the same way.
  EXPECT_THROW(
      {
        for (const auto& entry : *map)
          map->removeObjectForKey(entry.first);
      },
      Exception);
}

TEST(Collections, IndexOutOfRangeRaisesRangeException) {
  auto list = NSArray::arrayWithObjects({Num(1)});
  try {
    list->objectAtIndex(3);
    FAIL() << "expected an exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), "NSRangeException");
    // The reason names the method and the valid range; one element gives [0 .. 0].
    EXPECT_EQ(e.reason(), "*** -[NSArray objectAtIndex:]: index 3 beyond bounds [0 .. 0]");
  }
}

TEST(Collections, KeysAndMembersCompareByValue) {
  auto map = NSMutableDictionary::dictionary();
  map->setObject(Str("one"), Num(1));
  // Num(1) and 1.0 are equal keys, so this replaces the value under the first key; after three
  // sets the count is 2.
  map->setObject(Str("uno"), NSNumber::numberWithDouble(1.0)); // same key
  map->setObject(Str("two"), Num(2));
  EXPECT_EQ(map->count(), 2u);
  // The lookup finds the replacing value, uno.
  EXPECT_EQ(describe(map->objectForKey(Num(1))), "uno");
  map->removeObjectForKey(Num(1));
  EXPECT_EQ(map->count(), 1u);
  EXPECT_EQ(describe(map->objectForKey(Num(2))), "two");
  // After removal, a lookup of the removed key returns null rather than raising.
  EXPECT_EQ(map->objectForKey(Num(1)), nullptr);

  auto set = NSMutableSet::set();
  set->addObject(Str("x"));
  // The second add of an equal string is ignored.
  set->addObject(Str("x"));
  EXPECT_EQ(set->count(), 1u);
  EXPECT_TRUE(set->isEqual(NSSet::setWithObjects({Str("x")}).get()));
  // Arrays compare element by element by value, so 3 and 3.0 make them equal.
  EXPECT_TRUE(NSArray::arrayWithObjects({Str("x"), Num(3)})
                  ->isEqual(NSArray::arrayWithObjects({Str("x"), NSNumber::numberWithDouble(3)}).get()));
}

TEST(Collections, CopiesOfImmutableCollectionsAreTheCollectionItself) {
  auto list = NSArray::arrayWithObjects({Num(1)});
  // Copying an immutable array returns the very same object.
  EXPECT_EQ(list->copy(), list);
  auto mutableList = list->mutableCopy();
  // The mutable copy is a separate array: adding to it leaves the original at one element.
  mutableList->addObject(Num(2));
  EXPECT_EQ(list->count(), 1u);
  auto frozen = mutableList->copy();
  // Copying a mutable array does make a new object; clearing the source afterwards leaves the copy
  // with both elements.
  EXPECT_NE(frozen.get(), mutableList.get());
  mutableList->removeAllObjects();
  EXPECT_EQ(frozen->count(), 2u);
}

namespace {
// The texts of a list or ordered set, in order.
std::vector<std::string> textsOf(const std::vector<Id>& objects) {
  std::vector<std::string> texts;
  for (const Id& object : objects)
    texts.push_back(object->description());
  return texts;
}
using Texts = std::vector<std::string>;

// Elements made here are held by the collection alone, so a mutation that lets go of the one it was handed a
// reference to would read a freed object (which the sanitizer builds report).
Ref<NSMutableArray> listOfTexts(std::initializer_list<const char*> texts) {
  auto list = NSMutableArray::array();
  for (const char* text : texts)
    list->addObject(Str(text));
  return list;
}
} // namespace

// Each case starts from a, b, a, c, a, where the three a's are distinct but equal objects. Each
// case hands an operation an element it fetched from the list itself.
TEST(Collections, AListOperationGivenOneOfItsOwnElementsHoldsIt) {
  struct Case {
    const char* name;
    std::function<void(NSMutableArray&)> change;
    Texts expected;
  };
  // removeObject drops every equal element, so removing the a fetched from index 0, 2 or 4 leaves
  // b, c, and removing the c leaves the four others.
  const std::vector<Case> cases = {
      {"remove the first", [](NSMutableArray& l) { l.removeObject(l.objectAtIndex(0)); }, {"b", "c"}},
      {"remove a middle one", [](NSMutableArray& l) { l.removeObject(l.objectAtIndex(2)); }, {"b", "c"}},
      {"remove the last", [](NSMutableArray& l) { l.removeObject(l.objectAtIndex(4)); }, {"b", "c"}},
      {"remove the only c", [](NSMutableArray& l) { l.removeObject(l[3]); }, {"a", "b", "a", "a"}},
      {"insert before itself",
       [](NSMutableArray& l) { l.insertObject(l.objectAtIndex(1), 0); },
       {"b", "a", "b", "a", "c", "a"}},
      {"replace by itself",
       [](NSMutableArray& l) { l.replaceObjectAtIndex(1, l.objectAtIndex(1)); },
       {"a", "b", "a", "c", "a"}},
      {"replace by another",
       [](NSMutableArray& l) { l.replaceObjectAtIndex(0, l.objectAtIndex(3)); },
       {"c", "b", "a", "c", "a"}},
      {"append itself", [](NSMutableArray& l) { l.addObject(l.objectAtIndex(3)); }, {"a", "b", "a", "c", "a", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh list for each case, so every case starts from the same five elements.
    auto list = listOfTexts({"a", "b", "a", "c", "a"});
    c.change(*list);
    EXPECT_EQ(textsOf(list->objects()), c.expected);
  }
}

TEST(Collections, SetAndDictionaryOperationsGivenTheirOwnContentsHoldThem) {
  // Each position is removed in its own fresh set, ordered set and dictionary.
  for (std::size_t position : {0u, 1u, 2u}) {
    SCOPED_TRACE(position);
    auto set = NSMutableSet::set();
    auto ordered = NSMutableOrderedSet::orderedSet();
    for (const char* text : {"a", "b", "c"}) {
      set->addObject(Str(text));
      ordered->addObject(Str(text));
    }
    // The text is saved before the removal, because the removed element may be freed by it.
    const std::string goneFromSet = set->objects()[position]->description();
    set->removeObject(set->objects()[position]);
    EXPECT_EQ(set->count(), 2u);
    EXPECT_FALSE(set->containsObject(Str(goneFromSet)));

    // Removal from the ordered set must keep the order and renumber: each remaining text is then
    // found at its new index.
    ordered->removeObject(ordered->objectAtIndex(position));
    Texts rest = {"a", "b", "c"};
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(position));
    EXPECT_EQ(textsOf(ordered->objects()), rest);
    for (std::size_t i = 0; i < rest.size(); ++i)
      EXPECT_EQ(ordered->indexOfObject(Str(rest[i])), i);

    auto dictionary = NSMutableDictionary::dictionary();
    for (const char* text : {"a", "b", "c"})
      dictionary->setObject(Str(std::string("value of ") + text), Str(text));
    // The key is kept in a local Id, so the lookup after removal still has a live object to
    // compare with.
    const Id key = dictionary->entries()[position].first;
    dictionary->removeObjectForKey(dictionary->entries()[position].first);
    EXPECT_EQ(dictionary->count(), 2u);
    EXPECT_EQ(dictionary->objectForKey(key), nullptr);
  }

  // A dictionary's own value stored again under a new key, and under its own key.
  auto dictionary = NSMutableDictionary::dictionary();
  dictionary->setObject(Str("one"), Str("k1"));
  // The value under k1 is stored again under k2, so both keys then name one object.
  dictionary->setObject(dictionary->entries()[0].second, Str("k2"));
  // Storing entry 1's value under entry 1's own key replaces a value with itself; the count stays
  // 2 and both lookups still give one.
  dictionary->setObject(dictionary->entries()[1].second, dictionary->entries()[1].first);
  EXPECT_EQ(dictionary->objectForKey(Str("k1"))->description(), "one");
  EXPECT_EQ(dictionary->objectForKey(Str("k2"))->description(), "one");
  EXPECT_EQ(dictionary->count(), 2u);
}
