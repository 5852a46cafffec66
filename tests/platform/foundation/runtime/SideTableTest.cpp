#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"

#include <gtest/gtest.h>

namespace {
char kNoteKey;
char kOtherKey;
} // namespace

TEST(SideTables, APlainObjectCarriesNoObserversOrValues) {
  // Once a mutex and a vector of observers: 88 bytes.
  EXPECT_LE(sizeof(Object), 32u);
}

TEST(SideTables, ObserversGoWhenTheObjectEnds) {
  auto sentinel = std::make_shared<int>(0);
  {
    auto object = std::make_shared<Object>();
    object->addObserverForKey("value", [sentinel] {});
    auto token = object->addObserverForKey("value", [sentinel] {});
    object->removeObserver(token);
    EXPECT_EQ(sentinel.use_count(), 2);
  }
  EXPECT_EQ(sentinel.use_count(), 1);

  // A new object at any address starts without observers.
  int calls = 0;
  for (int i = 0; i < 100; ++i) {
    auto object = std::make_shared<Object>();
    object->didChangeValueForKey("value");
    object->addObserverForKey("value", [&calls] { ++calls; });
  }
  EXPECT_EQ(calls, 0);
}

TEST(SideTables, AssociatedValuesFollowTheirPolicies) {
  auto owner = std::make_shared<Object>();
  WeakRef<Object> retained;
  WeakRef<Object> assigned;
  auto list = NSMutableArray::array();
  list->addObject(Num(1));
  {
    auto note = Str("note");
    retained = note;
    owner->setAssociatedObject(&kNoteKey, note, Object::AssociationPolicy::Retain);
    auto other = Str("other");
    assigned = other;
    owner->setAssociatedObject(&kOtherKey, other, Object::AssociationPolicy::Assign);
    EXPECT_EQ(owner->associatedObject(&kOtherKey), other);
  }
  EXPECT_FALSE(retained.expired());
  EXPECT_EQ(describe(owner->associatedObject(&kNoteKey)), "note");
  EXPECT_TRUE(assigned.expired());
  EXPECT_EQ(owner->associatedObject(&kOtherKey), nullptr);

  // Copy stores an immutable copy: later changes to the list do not reach it.
  owner->setAssociatedObject(&kOtherKey, list, Object::AssociationPolicy::CopyNonatomic);
  list->addObject(Num(2));
  auto copied = as<NSArray>(owner->associatedObject(&kOtherKey));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, list);
  EXPECT_EQ(copied->count(), 1u);

  // Setting nothing removes; the owner's end releases the rest.
  owner->setAssociatedObject(&kOtherKey, nullptr, Object::AssociationPolicy::Retain);
  EXPECT_EQ(owner->associatedObject(&kOtherKey), nullptr);
  owner.reset();
  EXPECT_TRUE(retained.expired());
}

TEST(SideTables, EndingObjectsMayTouchOtherObjectsTablesFromTheirDestructors) {
  // The observer callback owns the last reference to a second object that removes its own observer on the way
  // out; the tables must not be locked while either is destroyed.
  auto second = std::make_shared<Object>();
  auto token = second->addObserverForKey("k", [] {});
  struct Remover {
    Ref<Object> target;
    Object::ObserverToken token;
    ~Remover() { target->removeObserver(token); }
  };
  auto remover = std::make_shared<Remover>(Remover{second, token});
  second.reset();
  {
    auto first = std::make_shared<Object>();
    first->addObserverForKey("k", [remover] {});
    first->setAssociatedObject(&kNoteKey, Str("x"), Object::AssociationPolicy::Retain);
    remover.reset();
  }
  SUCCEED();
}
