/*
 * Covers the remaining collection helpers: adding an object to a set, array or dictionary;
 * capitalizing the first character of text; reading bounds and defaults by key convention; and
 * holding a lock around a function. CollectionsTestSlider registers its width getters with the
 * class registry so that the key-path helpers can reach them by name.
 */
#include "CRKit/collections/NSLock+Functional.h"
#include "CRKit/collections/NSObject+Collections.h"
#include "CRKit/collections/NSString+Capitalization.h"
#include "CollectionsTestSupport.h"
#include "platform/foundation/runtime/ClassRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

// A control with bounds and a default for its width, read by naming convention.
class CollectionsTestSlider : public Object {
  CR_OBJECT_CLASS(CollectionsTestSlider, Object)

public:
  std::int64_t minWidth() const { return 10; }
  std::int64_t maxWidth() const { return 90; }
  std::int64_t defaultWidth() const { return 40; }
};

// Registers the three getters as read-only properties under their own names, which is how the
// key-path test below reaches them.
CR_DEFINE_CLASS_WITH(CollectionsTestSlider, Object, [](ClassInfo& c) {
  c.addReadOnlyProperty<CollectionsTestSlider>("minWidth", &CollectionsTestSlider::minWidth);
  c.addReadOnlyProperty<CollectionsTestSlider>("maxWidth", &CollectionsTestSlider::maxWidth);
  c.addReadOnlyProperty<CollectionsTestSlider>("defaultWidth", &CollectionsTestSlider::defaultWidth);
})

namespace {

TEST(OtherOperations, AddingTheReceiverToACollection) {
  auto set = NSMutableSet::set();
  auto array = NSMutableArray::array();
  auto dictionary = NSMutableDictionary::dictionary();
  addToSet(Str("a"), set);
  // Adding the same text twice leaves one element in the set but two in the array.
  addToSet(Str("a"), set);
  addToArray(Str("a"), array);
  addToArray(Str("a"), array);
  setInDictionary(Str("v"), dictionary, Str("k"));
  // Adding nullptr to an array raises nothing and adds nothing, since the array still holds
  // exactly two elements.
  addToArray(nullptr, array);
  EXPECT_EQ(set->count(), 1u);
  EXPECT_TRUE(array->isEqual(texts({"a", "a"}).get()));
  EXPECT_EQ(textOf(dictionary->objectForKey("k")), "v");
}

struct CapitalizationCase {
  const char* text;
  const char* expected;
};

TEST(OtherOperations, CapitalizedFirstLetterUsesTheFullCaseMappingOfTheFirstCharacterOnly) {
  // The cases cover a letter whose uppercase is two characters, empty text, an accented letter, a
  // leading digit, later letters left as they are, a digraph letter, and already capitalized text.
  const CapitalizationCase cases[] = {
      {"width", "Width"}, {"ßa", "SSa"},  {"", ""},           {"éclair", "Éclair"},
      {"1st", "1st"},     {"aBC", "ABC"}, {"ǆemal", "Ǆemal"}, {"Already", "Already"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cr_capitalizedFirstLetterOfString(std::string_view(c.text)), c.expected);
    // The string_view form and the string-object form must give the same text.
    EXPECT_EQ(cr_capitalizedFirstLetterOfString(Str(c.text))->string(), c.expected);
  }
  auto empty = Str("");
  // Empty text comes back as the same object, compared by pointer.
  EXPECT_EQ(cr_capitalizedFirstLetterOfString(empty), empty);
}

TEST(OtherOperations, BoundsAndDefaultAreReadFromTheConventionalKeys) {
  Id slider = std::make_shared<CollectionsTestSlider>();
  // For key path width the helpers read minWidth, maxWidth and defaultWidth, which give 10, 90 and
  // 40.
  EXPECT_EQ(intOf(cr_minValueForKeyPath(slider, "width")), 10);
  EXPECT_EQ(intOf(cr_maxValueForKeyPath(slider, "width")), 90);
  EXPECT_EQ(intOf(cr_defaultValueForKeyPath(slider, "width")), 40);
  // No height properties are registered, so the lookup raises NSUnknownKeyException.
  auto raised = raisedBy([&] { cr_minValueForKeyPath(slider, "height"); });
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->name(), NSUnknownKeyException);
}

TEST(OtherOperations, LockIsHeldDuringTheFunctionAndReleasedWhenItRaises) {
  auto lock = std::make_shared<NSLock>();
  bool heldInside = false;
  lockWhileInvokingBlock(lock, [&] {
    std::thread other([&] {
      // tryLock from another thread must fail while the function runs; on an unexpected success
      // the lock is released again so it is not left held.
      heldInside = !lock->tryLock();
      if (!heldInside)
        lock->unlock();
    });
    other.join();
  });
  EXPECT_TRUE(heldInside);
  EXPECT_TRUE(lock->tryLock());
  lock->unlock();

  // A throwing function passes its exception through, and afterwards the lock can be taken again.
  EXPECT_THROW(lockWhileInvokingBlock(lock, [] { throw std::runtime_error("inside"); }), std::runtime_error);
  EXPECT_TRUE(lock->tryLock());
  lock->unlock();

  auto recursive = std::make_shared<NSRecursiveLock>();
  int depth = 0;
  // A recursive lock lets the same thread take it again inside the function, so the nested call
  // reaches depth 2.
  lockWhileInvokingBlock(recursive, [&] { lockWhileInvokingBlock(recursive, [&] { depth = 2; }); });
  EXPECT_EQ(depth, 2);
}

} // namespace
