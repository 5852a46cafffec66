/*
 * Tests NSIndexSet's sorted, duplicate-free storage and its text form, key-value change
 * notification, and the parsing of property attribute strings. For change notification, free
 * functions send a "will" event before a change and a "did" event after it. The change tests put
 * two observers on one object: an event observer added through addKeyValueChangeObserver and a
 * plain per-key observer. They then drive paired will/did calls and compare what each observer
 * heard. The attribute tests parse hand-written texts, and also texts written by
 * PropertyInfo::attributes(), to check that those read back to the same flags.
 */
#include "platform/foundation/observation/KeyValueObserving.h"
#include "platform/foundation/collections/NSIndexSet.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/PropertyAttributeString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Input {5, 1, 3, 1, 2} becomes 1, 2, 3, 5: the second 1 is dropped, so count is 4, and the
// description groups consecutive indexes, giving the two ranges 1-3 and 5.
TEST(NSIndexSet, SortsMergesAndAnswersItsBounds) {
  NSIndexSet set({5, 1, 3, 1, 2});
  EXPECT_EQ(set.indexes(), (std::vector<std::uint64_t>{1, 2, 3, 5}));
  EXPECT_EQ(set.count(), 4u);
  EXPECT_EQ(set.firstIndex(), 1u);
  EXPECT_EQ(set.lastIndex(), 5u);
  EXPECT_TRUE(set.containsIndex(3));
  EXPECT_FALSE(set.containsIndex(4));
  EXPECT_EQ(set.description(), "[number of indexes: 4 (in 2 ranges), indexes: (1-3 5)]");
  // An empty set answers NSNotFound for both bounds rather than failing.
  auto empty = NSIndexSet::indexSet();
  EXPECT_EQ(empty->firstIndex(), NSNotFound);
  EXPECT_EQ(empty->lastIndex(), NSNotFound);
  EXPECT_EQ(empty->description(), "[number of indexes: 0 (in 0 ranges), indexes: ()]");
  // Equality compares contents, so the range starting at 0 with 3 indexes equals the set built
  // from {2, 0, 1} whatever order those were given in.
  EXPECT_TRUE(NSIndexSet::indexSetWithIndexesInRange(0, 3)->isEqual(NSIndexSet::indexSetWithIndexes({2, 0, 1}).get()));
  EXPECT_FALSE(NSIndexSet::indexSetWithIndexesInRange(0, 3)->isEqual(NSIndexSet::indexSetWithIndex(0).get()));
}

// A registered subclass with no members of its own, giving the observation tests a concrete class
// to instantiate.
class Observed : public Object {
  CR_OBJECT_CLASS(Observed, Object)
};

} // namespace

CR_DEFINE_CLASS(Observed, Object)

namespace {

TEST(KeyValueObserving, ChangeObserversHearBothSidesOfTheirKeyOnly) {
  auto object = std::make_shared<Observed>();
  std::vector<std::string> heard;
  // Each event is recorded as will or did, the change kind as an integer, and the index set's
  // description, or "-" when the change carries no indexes.
  auto token = addKeyValueChangeObserver(*object, "items", [&](const NSKeyValueChangeEvent& change) {
    heard.push_back((change.prior ? "will " : "did ") + std::to_string(static_cast<int>(change.kind)) + " " +
                    (change.indexes ? change.indexes->description() : "-"));
  });
  int plain = 0;
  // The plain observer takes no arguments; two will/did pairs on "items" are expected to count 2,
  // one per pair.
  auto plainToken = object->addObserverForKey("items", [&] { ++plain; });
  auto indexes = NSIndexSet::indexSetWithIndex(4);
  willChangeValuesAtIndexes(*object, NSKeyValueChange::Removal, indexes, "items");
  didChangeValuesAtIndexes(*object, NSKeyValueChange::Removal, indexes, "items");
  // Changes to "other" must reach neither observer; the expected list has no entry for them.
  willChangeValueForKey(*object, "other");
  didChangeValueForKey(*object, "other");
  willChangeValueForKey(*object, "items");
  didChangeValueForKey(*object, "items");
  const std::string four = "[number of indexes: 1 (in 1 ranges), indexes: (4)]";
  // Removal of index 4 shows as kind 3 with its index set, and the plain key change shows as kind
  // 1 with no indexes.
  EXPECT_EQ(heard, (std::vector<std::string>{"will 3 " + four, "did 3 " + four, "will 1 -", "did 1 -"}));
  EXPECT_EQ(plain, 2);

  removeKeyValueChangeObserver(*object, token);
  // Removing the same token a second time is expected to do nothing.
  removeKeyValueChangeObserver(*object, token);
  object->removeObserver(plainToken);
  // Once both observers are removed, a further did on "items" adds nothing, so heard stays at 4
  // entries.
  didChangeValueForKey(*object, "items");
  EXPECT_EQ(heard.size(), 4u);
}

TEST(KeyValueObserving, AnObserverMayRemoveItselfWhileNotified) {
  auto object = std::make_shared<Observed>();
  int calls = 0;
  // Declared before the lambda and captured by reference, so the callback sees the token assigned
  // once addKeyValueChangeObserver returns.
  Object::ObserverToken token = 0;
  token = addKeyValueChangeObserver(*object, "k", [&](const NSKeyValueChangeEvent&) {
    ++calls;
    // The observer removes itself during delivery; the second did must not reach it, so calls
    // stays at 1.
    removeKeyValueChangeObserver(*object, token);
  });
  didChangeValueForKey(*object, "k");
  didChangeValueForKey(*object, "k");
  EXPECT_EQ(calls, 1);
}

TEST(PropertyAttributeString, ReadsEveryCodeAndRefusesMalformedTexts) {
  // Covers every code once: T with a quoted class name, R readonly, C copy, N nonatomic, G getter,
  // S setter, D dynamic and V ivar.
  auto full = parsePropertyAttributeString("T@\"NSString\",R,C,N,G_get,Sset:,D,V_message");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->type, "@");
  EXPECT_EQ(full->typeClassName, "NSString");
  EXPECT_TRUE(full->readonly && full->copy && full->nonatomic && full->dynamic);
  EXPECT_FALSE(full->weak || full->strong);
  EXPECT_EQ(full->getter, "_get");
  EXPECT_EQ(full->setter, "set:");
  EXPECT_EQ(full->ivar, "_message");

  // W sets weak, and with no V entry the ivar stays empty.
  auto weak = parsePropertyAttributeString("T@,W,N");
  ASSERT_TRUE(weak);
  EXPECT_TRUE(weak->weak);
  EXPECT_TRUE(weak->ivar.empty());
  // A non-object type code carries no class name.
  auto scalar = parsePropertyAttributeString("Tq,N,V_count");
  ASSERT_TRUE(scalar);
  EXPECT_EQ(scalar->type, "q");
  EXPECT_TRUE(scalar->typeClassName.empty());

  // Each text must give nullptr: an empty text, T with no type, no leading T, an empty type, an
  // unclosed class-name quote, the unknown code X, an empty entry, V with no name, and a repeated
  // code.
  for (const char* malformed : {"", "T", "q,N", "T,N,V_x", "T@\"NSString,N", "Tq,X", "Tq,,N", "Tq,V", "Tq,RR"})
    EXPECT_EQ(parsePropertyAttributeString(malformed), nullptr) << malformed;
}

TEST(PropertyAttributeString, ReadsTheRegistrysOwnTexts) {
  // What the registry writes for its own kinds of property reads back to the same ownership and storage.
  struct Case {
    PropertyOwnership ownership;
    bool stored;
  };
  // Copy is paired with stored = false, so the round trip also checks that an unstored property
  // reads back with no ivar; Assign expects none of weak, copy or strong.
  for (const Case& c : {Case{PropertyOwnership::Strong, true}, Case{PropertyOwnership::Weak, true},
                        Case{PropertyOwnership::Copy, false}, Case{PropertyOwnership::Assign, true}}) {
    PropertyInfo info;
    info.name = "value";
    info.ownership = c.ownership;
    info.stored = c.stored;
    // attributes() builds the text from name, ownership and stored, and parsing it must recover
    // the same flags.
    auto parsed = parsePropertyAttributeString(info.attributes());
    ASSERT_TRUE(parsed) << info.attributes();
    EXPECT_EQ(parsed->weak, c.ownership == PropertyOwnership::Weak);
    EXPECT_EQ(parsed->copy, c.ownership == PropertyOwnership::Copy);
    EXPECT_EQ(parsed->strong, c.ownership == PropertyOwnership::Strong);
    // A stored property named "value" reads back with the ivar "_value".
    EXPECT_EQ(parsed->ivar, c.stored ? "_value" : "");
  }
}

} // namespace
