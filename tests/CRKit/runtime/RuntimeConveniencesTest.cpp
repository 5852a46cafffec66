/*
 * Tests four CRKit conveniences: CRWeak's non-owning box, AnyClassHashable as a map key that
 * stands for a class, and with and withExtendedLifetime. TestAnimal and its subclass TestDog give
 * a two-level registered class hierarchy and a mutable name for the tests to set.
 */
#include "CRKit/runtime/AnyClassHashable.h"
#include "CRKit/runtime/CRWeak.h"
#include "CRKit/runtime/With.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/text/NSString.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

class TestAnimal : public Object {
  CR_OBJECT_CLASS(TestAnimal, Object)
public:
  std::string name;
};
class TestDog : public TestAnimal {
  CR_OBJECT_CLASS(TestDog, TestAnimal)
};

} // namespace

CR_DEFINE_CLASS(TestAnimal, Object)
CR_DEFINE_CLASS(TestDog, TestAnimal)

namespace {

// The box and its copy never add an owner, so resetting the only shared_ptr empties both. Giving
// valueProvider a new function makes value() return that function's result instead.
TEST(CRWeakTest, ValueIsTheObjectWhileItLivesAndNoneAfterwards) {
  auto dog = std::make_shared<TestDog>();
  CRWeak<TestDog> box(dog);
  CRWeak<TestDog> copy = box;
  EXPECT_EQ(box.value(), dog);
  EXPECT_EQ(dog.use_count(), 1) << "the box must not hold the object strongly";
  dog.reset();
  EXPECT_EQ(box.value(), nullptr);
  EXPECT_EQ(copy.value(), nullptr);

  EXPECT_EQ(CRWeak<TestDog>().value(), nullptr);
  EXPECT_EQ(CRWeak<TestDog>(nullptr).value(), nullptr);

  auto other = std::make_shared<TestDog>();
  box.valueProvider = [other] { return other; };
  EXPECT_EQ(box.value(), other);
}

// The TestAnimal made in place has no owner after the full expression ends, so its box already
// reads null.
TEST(CRWeakTest, BoxesOfAnInterfaceTypeHoldDerivedObjects) {
  auto dog = std::make_shared<TestDog>();
  std::vector<CRWeak<TestAnimal>> boxes{CRWeak<TestAnimal>(dog), CRWeak<TestAnimal>(std::make_shared<TestAnimal>())};
  EXPECT_EQ(boxes[0].value(), dog);
  EXPECT_EQ(boxes[1].value(), nullptr) << "the temporary had no other owner";
}

// Keys compare by exact class, so TestDog and its base TestAnimal stay two entries, and a key
// built from an object's classInfo finds the entry of its class. The second TestDog key reaches
// the entry set just before, which turns "dog" into "dog!".
TEST(AnyClassHashableTest, EqualOnlyForTheSameClassAndHashedAsTheClassObject) {
  const ClassInfo& animal = TestAnimal::staticClassInfo();
  const ClassInfo& dog = TestDog::staticClassInfo();
  auto someDog = std::make_shared<TestDog>();
  Id asObject = someDog;

  EXPECT_EQ(AnyClassHashable(animal), AnyClassHashable(animal));
  EXPECT_EQ(AnyClassHashable(dog), AnyClassHashable(asObject->classInfo()));
  EXPECT_NE(AnyClassHashable(animal), AnyClassHashable(dog));
  EXPECT_NE(AnyClassHashable(dog), AnyClassHashable(NSString::staticClassInfo()));
  EXPECT_EQ(AnyClassHashable(dog).wrappedClass, &dog);

  std::hash<AnyClassHashable> hasher;
  EXPECT_EQ(hasher(AnyClassHashable(dog)), dog.hash());
  EXPECT_EQ(hasher(AnyClassHashable(dog)), hasher(AnyClassHashable(asObject->classInfo())));

  std::unordered_map<AnyClassHashable, std::string> handlers{{AnyClassHashable(animal), "animal"}};
  handlers[AnyClassHashable(dog)] = "dog";
  handlers[AnyClassHashable(TestDog::staticClassInfo())] += "!";
  EXPECT_EQ(handlers.size(), 2u);
  EXPECT_EQ(handlers.at(AnyClassHashable(someDog->classInfo())), "dog!");
  EXPECT_EQ(handlers.at(AnyClassHashable(animal)), "animal");
  EXPECT_EQ(handlers.count(AnyClassHashable(NSArray::staticClassInfo())), 0u);
}

struct Insets {
  int top = 0;
  int left = 0;
};

// The function edits a copy, and the copy is what comes back. An empty optional is copied and
// filled the same way.
TEST(WithTest, ValuesAreConfiguredOnACopy) {
  const Insets original{1, 2};
  const Insets configured = with(original, [](Insets& i) { i.top = 8; });
  EXPECT_EQ(configured.top, 8);
  EXPECT_EQ(configured.left, 2);
  EXPECT_EQ(original.top, 1);

  std::vector<int> list{1};
  auto longer = with(list, [](std::vector<int>& l) { l.push_back(2); });
  EXPECT_EQ(longer, (std::vector<int>{1, 2}));
  EXPECT_EQ(list, (std::vector<int>{1}));

  std::optional<int> none;
  EXPECT_EQ(with(none, [](std::optional<int>& o) { o = 3; }), 3);
}

// For a Ref, the copy is another reference to the same object, so edits through it reach the
// caller's dog. Assigning d changes only the returned reference.
TEST(WithTest, ObjectReferencesAreConfiguredInPlaceOrReplaced) {
  auto dog = std::make_shared<TestDog>();
  auto same = with(dog, [](Ref<TestDog>& d) { d->name = "Rex"; });
  EXPECT_EQ(same, dog);
  EXPECT_EQ(dog->name, "Rex");

  auto replacement = std::make_shared<TestDog>();
  auto replaced = with(dog, [&](Ref<TestDog>& d) { d = replacement; });
  EXPECT_EQ(replaced, replacement);
  EXPECT_EQ(dog->name, "Rex") << "the caller's own reference stays";
}

// A function taking TestDog& runs only on a non-null Ref, and with returns the Ref either way.
TEST(WithTest, OptionalObjectsRunTheFunctionOnlyWhenPresent) {
  int calls = 0;
  Ref<TestDog> absent;
  EXPECT_EQ(with(absent, [&](TestDog&) { ++calls; }), nullptr);
  EXPECT_EQ(calls, 0);

  auto dog = std::make_shared<TestDog>();
  EXPECT_EQ(with(dog,
                 [&](TestDog& d) {
                   ++calls;
                   d.name = "Bo";
                 }),
            dog);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(dog->name, "Bo");
  // A function that takes either form gets the object itself.
  EXPECT_EQ(with(absent, [&](auto&) { ++calls; }), nullptr);
  EXPECT_EQ(calls, 1);
}

// with and withExtendedLifetime throw no exceptions of their own here: the function's exception
// reaches the caller with its type.
TEST(WithTest, ErrorsOfTheFunctionPassOn) {
  Insets insets;
  EXPECT_THROW(with(insets, [](Insets&) { throw std::runtime_error("bad"); }), std::runtime_error);
  auto dog = std::make_shared<TestDog>();
  EXPECT_THROW(with(dog, [](TestDog&) { throw std::logic_error("bad"); }), std::logic_error);
  EXPECT_THROW(withExtendedLifetime(dog, [] { throw std::logic_error("bad"); }), std::logic_error);
}

// The only owner is moved in, so the object stays alive only through withExtendedLifetime while
// the work runs, and expires once it returns. A function that takes the Ref receives it.
TEST(WithExtendedLifetimeTest, KeepsTheObjectAliveUntilTheWorkEnds) {
  auto dog = std::make_shared<TestDog>();
  std::weak_ptr<TestDog> watch = dog;
  bool aliveDuringWork = false;
  const int result = withExtendedLifetime(std::move(dog), [&] {
    aliveDuringWork = !watch.expired();
    return 42;
  });
  EXPECT_TRUE(aliveDuringWork);
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(watch.expired()) << "released once the work is done";

  auto named = std::make_shared<TestDog>();
  named->name = "Max";
  EXPECT_EQ(withExtendedLifetime(named, [](const Ref<TestDog>& d) { return d->name; }), "Max");
}

} // namespace
