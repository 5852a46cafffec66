/*
 * Tests CRValueObject, whose equality, hash and description are built from a class's registered
 * properties. CRPropertyKeys lists a class's own stored properties in declaration order, leaving
 * out computed ones, and the record operations compare, combine and print the values of the
 * receiver's keys. The record classes at the top register their properties through
 * CR_DEFINE_CLASS_WITH; three of them declare properties that CRPropertyKeys rejects: a weak
 * property, a nameless one and one with unreadable attributes. Probe objects, with a chosen hash
 * and equality only to themselves or to nothing, steer the comparisons.
 */
#include "CRKit/errors/CRValueObject.h"
#include "../collections/KitAssertions.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

// Records of the tests. Each is registered like a kit record: properties only.
class TestPair : public CRValueObject {
  CR_OBJECT_CLASS(TestPair, CRValueObject)

public:
  TestPair(std::int64_t a, Id b) : a_(a), b_(std::move(b)) {}
  std::int64_t a() const { return a_; }
  Id b() const { return b_; }
  // Derived from the fields, so not a key.
  std::int64_t twice() const { return 2 * a_; }

private:
  std::int64_t a_;
  Id b_;
};
// Registered as a, twice, b; twice is computed, so the keys are a then b.
CR_DEFINE_CLASS_WITH(TestPair, CRValueObject, [](ClassInfo& c) {
  c.addReadOnlyProperty<TestPair>("a", &TestPair::a);
  c.addReadOnlyProperty<TestPair>("twice", &TestPair::twice, PropertyAttributes::computed());
  c.addReadOnlyProperty<TestPair>("b", &TestPair::b);
})

class TestPairWithExtra : public TestPair {
  CR_OBJECT_CLASS(TestPairWithExtra, TestPair)

public:
  TestPairWithExtra(std::int64_t a, Id b, bool extra) : TestPair(a, std::move(b)), extra_(extra) {}
  bool extra() const { return extra_; }

private:
  bool extra_;
};
// Only extra is registered here, and keys are own properties only, so this class's key list is
// just extra.
CR_DEFINE_CLASS_WITH(TestPairWithExtra, TestPair,
                     [](ClassInfo& c) { c.addReadOnlyProperty<TestPairWithExtra>("extra", &TestPairWithExtra::extra); })

class TestSingle : public CRValueObject {
  CR_OBJECT_CLASS(TestSingle, CRValueObject)

public:
  explicit TestSingle(Id value) : value_(std::move(value)) {}
  Id value() const { return value_; }

private:
  Id value_;
};
CR_DEFINE_CLASS_WITH(TestSingle, CRValueObject,
                     [](ClassInfo& c) { c.addReadOnlyProperty<TestSingle>("value", &TestSingle::value); })

class TestKeyless : public CRValueObject {
  CR_OBJECT_CLASS(TestKeyless, CRValueObject)
public:
  // Its only property is computed, so the class has no keys.
  Id computed() const { return nullptr; }
};
CR_DEFINE_CLASS_WITH(TestKeyless, CRValueObject, [](ClassInfo& c) {
  c.addReadOnlyProperty<TestKeyless>("computed", &TestKeyless::computed, PropertyAttributes::computed());
})

class TestWeakRecord : public CRValueObject {
  CR_OBJECT_CLASS(TestWeakRecord, CRValueObject)
public:
  Id owner() const { return owner_.lock(); }

private:
  WeakRef<Object> owner_;
};
CR_DEFINE_CLASS_WITH(TestWeakRecord, CRValueObject, [](ClassInfo& c) {
  // The weak attribute makes every operation on this class raise.
  c.addReadOnlyProperty<TestWeakRecord>("owner", &TestWeakRecord::owner, PropertyAttributes::weak());
})

class TestNamelessRecord : public CRValueObject {
  CR_OBJECT_CLASS(TestNamelessRecord, CRValueObject)
};
CR_DEFINE_CLASS_WITH(TestNamelessRecord, CRValueObject, [](ClassInfo& c) {
  // A property with a getter but no name set; fetching its name fails.
  PropertyInfo nameless;
  nameless.get = [](const Object&) -> Id { return nullptr; };
  c.addProperty(std::move(nameless));
})

class TestUnreadableRecord : public CRValueObject {
  CR_OBJECT_CLASS(TestUnreadableRecord, CRValueObject)
};
CR_DEFINE_CLASS_WITH(TestUnreadableRecord, CRValueObject, [](ClassInfo& c) {
  // A named property whose type is set empty; the test expects the attribute fetch to fail.
  PropertyInfo untyped;
  untyped.name = "mystery";
  untyped.type = "";
  untyped.get = [](const Object&) -> Id { return nullptr; };
  c.addProperty(std::move(untyped));
})

namespace {

// An object of a chosen hash, equal only to itself or never, to steer the record operations.
class Probe : public Object {
public:
  Probe(std::size_t hash, bool equalToItself) : hash_(hash), equalToItself_(equalToItself) {}
  // When equalToItself is false, even p->isEqual(p) is false. This shows records check identity
  // before calling isEqual.
  bool isEqual(const Object* other) const override { return equalToItself_ && other == this; }
  std::size_t hash() const override { return hash_; }

private:
  std::size_t hash_;
  bool equalToItself_;
};

// Formats with %p, the same way the description prints the record's address.
std::string addressOf(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", object);
  return text;
}

// Returns the Exception that was thrown, or nullopt if none; exceptions of other types escape.
std::optional<Exception> raisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e;
  }
  return std::nullopt;
}

TEST(CRValueObject, KeysAreOwnStoredPropertiesInDeclarationOrder) {
  auto keys = CRPropertyKeys(TestPair::staticClassInfo());
  ASSERT_EQ(keys->count(), 2u);
  EXPECT_EQ(as<NSString>(keys->objectAtIndex(0))->string(), "a");
  EXPECT_EQ(as<NSString>(keys->objectAtIndex(1))->string(), "b");
  auto subclassKeys = CRPropertyKeys(TestPairWithExtra::staticClassInfo());
  ASSERT_EQ(subclassKeys->count(), 1u);
  EXPECT_EQ(as<NSString>(subclassKeys->objectAtIndex(0))->string(), "extra");
  EXPECT_EQ(CRPropertyKeys(TestKeyless::staticClassInfo())->count(), 0u);
}

// Each unequal case is checked both ways, including a null b against a string. Two records with a
// null b are equal.
TEST(CRValueObject, EqualContentsAreEqualAndHashAlike) {
  auto one = std::make_shared<TestPair>(1, Str("x"));
  auto same = std::make_shared<TestPair>(1, Str("x"));
  EXPECT_TRUE(one->isEqual(same.get()));
  EXPECT_EQ(one->hash(), same->hash());
  struct Case {
    const char* name;
    Ref<TestPair> other;
  };
  for (const Case& c : {Case{"other scalar", std::make_shared<TestPair>(2, Str("x"))},
                        Case{"other object", std::make_shared<TestPair>(1, Str("y"))},
                        Case{"absent object", std::make_shared<TestPair>(1, nullptr)}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(one->isEqual(c.other.get()));
    EXPECT_FALSE(c.other->isEqual(one.get()));
  }
  auto absent = std::make_shared<TestPair>(1, nullptr);
  EXPECT_TRUE(absent->isEqual(std::make_shared<TestPair>(1, nullptr).get()));
  EXPECT_FALSE(one->isEqual(Str("x").get()));
  EXPECT_FALSE(one->isEqual(nullptr));
}

TEST(CRValueObject, EqualityTakesTheReceiversKeysOnly) {
  auto base = std::make_shared<TestPair>(1, Str("x"));
  auto derived = std::make_shared<TestPairWithExtra>(1, Str("x"), true);
  EXPECT_TRUE(base->isEqual(derived.get()));
  // The subclass compares its own key "extra", which the base instance lacks: it is not of the subclass.
  EXPECT_FALSE(derived->isEqual(base.get()));
}

// Probe is never equal even to itself. The record equals itself by identity, and it equals another
// record holding the same Probe pointer. A different Probe with the same hash is not equal, and
// neither is null.
TEST(CRValueObject, IdentityAndSameValuesWinOverEquality) {
  auto neverEqual = std::make_shared<Probe>(7, false);
  auto record = std::make_shared<TestSingle>(neverEqual);
  EXPECT_TRUE(record->isEqual(record.get()));
  EXPECT_TRUE(record->isEqual(std::make_shared<TestSingle>(neverEqual).get()));
  EXPECT_FALSE(record->isEqual(std::make_shared<TestSingle>(std::make_shared<Probe>(7, false)).get()));
  EXPECT_FALSE(std::make_shared<TestSingle>(nullptr)->isEqual(record.get()));
}

TEST(CRValueObject, HashFollowsTheCombineSteps) {
  // The expected values are fixed numbers, so any change to the combining steps breaks these
  // checks. A record with no keys hashes to 0.
  EXPECT_EQ(std::make_shared<TestSingle>(nullptr)->hash(), 0xe6546b64ULL);
  EXPECT_EQ(std::make_shared<TestSingle>(std::make_shared<Probe>(1, true))->hash(), 0xbbddcb5b9bc10e60ULL);
  EXPECT_EQ(std::make_shared<TestKeyless>()->hash(), 0u);
  // Order matters: swapping two values changes the combination.
  EXPECT_NE(std::make_shared<TestPair>(1, Num(2))->hash(), std::make_shared<TestPair>(2, Num(1))->hash());
}

// With no keys there is nothing to compare, so any two instances are equal, and the description
// holds only the class name and address.
TEST(CRValueObject, KeylessRecordsAreAllEqual) {
  auto first = std::make_shared<TestKeyless>();
  auto second = std::make_shared<TestKeyless>();
  EXPECT_TRUE(first->isEqual(second.get()));
  EXPECT_EQ(first->description(), "<TestKeyless: " + addressOf(first.get()) + ">");
}

TEST(CRValueObject, DescriptionListsEachKeyWithItsValue) {
  auto record = std::make_shared<TestPair>(1, nullptr);
  // A null value prints as "(null)"; keys follow the address in key order.
  EXPECT_EQ(record->description(), "<TestPair: " + addressOf(record.get()) + ", a: 1, b: (null)>");
  auto text = std::make_shared<TestPair>(-3, Str("x"));
  EXPECT_EQ(text->description(), "<TestPair: " + addressOf(text.get()) + ", a: -3, b: x>");
}

// Equal records hash alike, so a new record equal to the stored key finds the entry.
TEST(CRValueObject, RecordsServeAsDictionaryKeys) {
  auto dictionary = NSMutableDictionary::dictionary();
  dictionary->setObject(Str("first"), std::make_shared<TestPair>(1, Str("x")));
  EXPECT_EQ(as<NSString>(dictionary->objectForKey(std::make_shared<TestPair>(1, Str("x"))))->string(), "first");
  EXPECT_EQ(dictionary->objectForKey(std::make_shared<TestPair>(1, Str("y"))), nullptr);
}

TEST(CRValueObject, BrokenDeclarationsRaiseOnEveryUse) {
  struct Case {
    const char* name;
    std::function<Ref<CRValueObject>()> make;
    const ClassInfo& cls;
    const char* condition;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"weak", [] { return std::make_shared<TestWeakRecord>(); }, TestWeakRecord::staticClassInfo(),
       "!attributes->weak",
       "Weak properties are prohibited by this, property: owner from class: TestWeakRecord is weak"},
      {"nameless", [] { return std::make_shared<TestNamelessRecord>(); }, TestNamelessRecord::staticClassInfo(),
       "propertyName", "Failed fetching property name"},
      {"unreadable attributes", [] { return std::make_shared<TestUnreadableRecord>(); },
       TestUnreadableRecord::staticClassInfo(), "attributes",
       "Failed fetching property attributes for property: mystery from class: TestUnreadableRecord"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = c.make();
    auto other = c.make();
    // All four paths go through CRPropertyKeys, so each one must raise the same assertion, naming
    // the condition, the function, the file and the message.
    const std::vector<std::function<void()>> uses = {[&] { record->isEqual(other.get()); }, [&] { record->hash(); },
                                                     [&] { record->description(); }, [&] { CRPropertyKeys(c.cls); }};
    for (const auto& use : uses)
      EXPECT_TRUE(isKitAssertion(raisedBy(use), NSInternalInconsistencyException, c.condition, "CRPropertyKeys",
                                 "CRValueObject", c.message));
  }
  // The failures left the mutex free for every other class.
  EXPECT_EQ(std::make_shared<TestSingle>(nullptr)->hash(), 0xe6546b64ULL);
}

// Four threads hash TestPairWithExtra records at the same time; a single distinct hash shows they
// agree.
TEST(CRValueObject, FirstUsesFromManyThreadsAgree) {
  std::vector<std::size_t> hashes(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < hashes.size(); ++i)
    threads.emplace_back([&hashes, i] {
      auto record = std::make_shared<TestPairWithExtra>(5, Str("z"), false);
      // Each thread writes only its own slot, so the vector needs no lock.
      hashes[i] = record->hash();
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(std::unordered_set<std::size_t>(hashes.begin(), hashes.end()).size(), 1u);
}

} // namespace
