/*
 * Tests the class registry's names, superclasses, factories and properties, reached by key and by
 * dotted key path. It also covers per-key observers fired from setters, the exact reasons of the
 * assertion exceptions, and Error equality and descriptions. Leaf and Holder register their
 * properties in CR_DEFINE_CLASS_WITH blocks. Their setters call didChangeValueForKey, so a direct
 * call and setValueForKey both notify observers.
 */
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/Error.h"

#include <gtest/gtest.h>

namespace {
// One stored integer property whose setter announces the change after storing it.
class Leaf : public Object {
  CR_OBJECT_CLASS(Leaf, Object)

public:
  std::uint64_t selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(std::uint64_t v) {
    selectedIndex_ = v;
    // Notifying after the store lets observers read the new value, which the observation test
    // records.
    didChangeValueForKey("selectedIndex");
  }

private:
  std::uint64_t selectedIndex_ = 0;
};

// Holds a Leaf so key paths have two steps, and has a read-only name computed on each call.
class Holder : public Object {
  CR_OBJECT_CLASS(Holder, Object)

public:
  Ref<Leaf> model() const { return model_; }
  void setModel(Ref<Leaf> m) {
    model_ = std::move(m);
    didChangeValueForKey("model");
  }
  Ref<NSString> name() const { return Str("holder"); }

private:
  // Starts with a Leaf so "model.selectedIndex" has a target at once.
  Ref<Leaf> model_ = std::make_shared<Leaf>();
};
} // namespace

CR_DEFINE_CLASS_WITH(Leaf, Object, [](ClassInfo& c) {
  c.addProperty<Leaf>("selectedIndex", &Leaf::selectedIndex, &Leaf::setSelectedIndex);
  // Only Leaf gets a factory; Holder has none, so makeInstance returns null for it.
  c.setFactory([] { return std::make_shared<Leaf>(); });
})
CR_DEFINE_CLASS_WITH(Holder, Object, [](ClassInfo& c) {
  c.addProperty<Holder>("model", &Holder::model, &Holder::setModel);
  // Registered without a setter, so setValueForKey on "name" throws.
  c.addReadOnlyProperty<Holder>("name", &Holder::name);
})

TEST(ClassRegistry, KnowsNamesBasesAndFactories) {
  auto* info = ClassRegistry::shared().classNamed("Leaf");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->superclass()->name(), "Object");
  auto made = info->makeInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->className(), "Leaf");
  EXPECT_TRUE(made->isKindOfClass("Object"));
  EXPECT_FALSE(made->isKindOfClass("Holder"));
  EXPECT_EQ(ClassRegistry::shared().classNamed("NoSuchClass"), nullptr);
  EXPECT_EQ(ClassRegistry::shared().classNamed("Holder")->makeInstance(), nullptr);
  EXPECT_TRUE(Str("x")->conformsToProtocol("NSCopying"));
}

TEST(ClassRegistry, PropertiesByNameAndKeyPaths) {
  auto holder = std::make_shared<Holder>();
  // The path is followed through "model" to the Leaf, and Num(3) is stored as the integer 3.
  holder->setValueForKeyPath(Num(3), "model.selectedIndex");
  EXPECT_EQ(holder->model()->selectedIndex(), 3u);
  EXPECT_TRUE(holder->valueForKeyPath("model.selectedIndex")->isEqual(Num(3).get()));
  EXPECT_EQ(describe(holder->valueForKey("name")), "holder");
  EXPECT_THROW(holder->setValueForKey(Str("x"), "name"), Exception);
  EXPECT_THROW(holder->valueForKey("missing"), Exception);
  // A value of the wrong class for "model" throws rather than being stored.
  EXPECT_THROW(holder->setValueForKey(Str("not a leaf"), "model"), Exception);
  holder->setModel(nullptr);
  // A null link along the path gives null rather than throwing.
  EXPECT_EQ(holder->valueForKeyPath("model.selectedIndex"), nullptr);
}

TEST(Observation, SettersNotifySynchronouslyAndTokensRemove) {
  auto leaf = std::make_shared<Leaf>();
  std::vector<std::uint64_t> seen;
  auto token = leaf->addObserverForKey("selectedIndex", [&] { seen.push_back(leaf->selectedIndex()); });
  leaf->setSelectedIndex(1);
  // setValueForKey goes through setSelectedIndex, so it notifies too; after removal, 3 is not
  // seen.
  leaf->setValueForKey(Num(2), "selectedIndex");
  leaf->removeObserver(token);
  leaf->setSelectedIndex(3);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2}));

  // An observer may remove itself and another one from inside its callback.
  int calls = 0;
  Object::ObserverToken second = 0;
  // Expects registration order: first runs, removes itself and second, so second is skipped in
  // this delivery and nothing runs for 5.
  Object::ObserverToken first = leaf->addObserverForKey("selectedIndex", [&] {
    ++calls;
    leaf->removeObserver(first);
    leaf->removeObserver(second);
  });
  second = leaf->addObserverForKey("selectedIndex", [&] { ++calls; });
  leaf->setSelectedIndex(4);
  leaf->setSelectedIndex(5);
  EXPECT_EQ(calls, 1);
}

TEST(Exceptions, AssertionReasonsAreExact) {
  try {
    // The reason is built as "Parameter assertion failure: ", then the condition, " in ", the
    // method, " on line ", file:line, ". " and the description.
    raiseParameterAssertion("[attachments count] % 2 == 0", "-[KIVNotificationModel seutupImagesWithAttachments:]",
                            "KIVNotificationModel", 23, "expected an even number of items in given attachments");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    EXPECT_EQ(e.reason(), "Parameter assertion failure: [attachments count] % 2 == 0 in -[KIVNotificationModel "
                          "seutupImagesWithAttachments:] on line KIVNotificationModel:23. expected an even number of "
                          "items in given attachments");
  }
  try {
    // With no description, the reason ends in ". ".
    raiseInternalAssertion("__objc_no", "-[X y]", "X", 7);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
    EXPECT_EQ(e.reason(), "Assertion failure: __objc_no in -[X y] on line X:7. ");
  }
}

TEST(Errors, EqualByValueAndDescribedLikeThePlatform) {
  auto info = NSDictionary::dictionaryWithObjectsAndKeys({{Str("NSFilePath"), Str("/tmp/x")}});
  auto a = Error::errorWithDomain("com.corvane", 2, info);
  // Equality and hash compare userInfo by contents, so a mutable copy of the dictionary still
  // matches.
  auto b = Error::errorWithDomain("com.corvane", 2, info->mutableCopy());
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->isEqual(Error::errorWithDomain("com.corvane", 3, info).get()));
  // Without a localized description, the default text names the domain and code, and a non-empty
  // userInfo is appended; with no userInfo that part is omitted.
  EXPECT_EQ(a->description(), "Error Domain=com.corvane Code=2 \"The operation couldn\u2019t be completed. "
                              "(com.corvane error 2.)\" UserInfo={NSFilePath=/tmp/x}");
  auto described = Error::errorWithDomain(
      "D", -1, NSDictionary::dictionaryWithObjectsAndKeys({{Str(NSLocalizedDescriptionKey), Str("Broken")}}));
  EXPECT_EQ(described->localizedDescription(), "Broken");
  EXPECT_EQ(Error::errorWithDomain("D", 1)->description(),
            "Error Domain=D Code=1 \"The operation couldn\u2019t be completed. (D error 1.)\"");
}
