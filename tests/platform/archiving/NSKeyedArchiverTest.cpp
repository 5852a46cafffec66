/*
 * Round-trips objects through the keyed archiver and back. ArchivedBadge encodes a title, a count,
 * two values derived from the count and an optional extra object. On decoding it checks that the
 * derived values still agree with the count and fails the coder when they don't. One test archives
 * a list of strings and a number. The other archives a badge and unarchives it by its own class.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSValue.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/archiving/IndependentReaders.h"

#include <gtest/gtest.h>

#include <atomic>

// An archivable class of the tests, counting how often it is made from an archive.
class ArchivedBadge : public Object {
  CR_OBJECT_CLASS(ArchivedBadge, Object)

public:
  ArchivedBadge(Ref<NSString> title, std::int64_t count, Id extra = nullptr)
      : title_(std::move(title)), count_(count), extra_(std::move(extra)) {}
  // Counts every initWithCoder call, including calls that then fail.
  static inline std::atomic<int> made{0};

  void encodeWithCoder(NSCoder& coder) const {
    coder.encodeObject(title_, "title");
    coder.encodeInt64(count_, "count");
    // The odd flag and the quarter are redundant copies of the count, kept so decoding can detect
    // a tampered count. For a count of 7 they are true and 1.75.
    coder.encodeBool(count_ % 2 == 1, "odd");
    coder.encodeDouble(static_cast<double>(count_) / 4, "quarter");
    coder.encodeObject(extra_, "$extra");
  }
  static Id initWithCoder(NSCoder& coder) {
    // Counted before any check, so rejected archives are counted too.
    ++made;
    auto title = as<NSString>(coder.decodeObjectOfClass(NSString::staticClassInfo(), "title"));
    // A missing or non-string title yields nullptr without calling failWithError.
    if (!title)
      return nullptr;
    const std::int64_t count = coder.decodeInt64ForKey("count");
    // Both checks are recomputed from the decoded count. An exact double comparison works here
    // because count / 4 is exact for the counts these tests use.
    if (coder.decodeBoolForKey("odd") != (count % 2 == 1) || coder.decodeDoubleForKey("quarter") != count / 4.0) {
      coder.failWithError(NSCoder::readCorruptError("inconsistent badge"));
      return nullptr;
    }
    // The extra may be another badge, an array or a string. Anything else is rejected by
    // decodeObjectOfClasses.
    Id extra = coder.decodeObjectOfClasses(
        {&ArchivedBadge::staticClassInfo(), &NSArray::staticClassInfo(), &NSString::staticClassInfo()}, "$extra");
    return std::make_shared<ArchivedBadge>(title, count, extra);
  }
  bool isEqual(const Object* other) const override {
    auto* badge = dynamic_cast<const ArchivedBadge*>(other);
    return badge && badge->title_->isEqual(title_.get()) && badge->count_ == count_ &&
           objectsEqual(badge->extra_.get(), extra_.get());
  }
  std::string description() const override { return "badge " + title_->string() + " " + std::to_string(count_); }

private:
  Ref<NSString> title_;
  std::int64_t count_;
  Id extra_;
};
CR_DEFINE_CLASS_WITH(ArchivedBadge, Object, [](ClassInfo& c) { addSecureCoding<ArchivedBadge>(c); })

namespace {

const ClassInfo& A() {
  return NSArray::staticClassInfo();
}
const ClassInfo& D() {
  return NSDictionary::staticClassInfo();
}
const ClassInfo& S() {
  return NSString::staticClassInfo();
}
const ClassInfo& N() {
  return NSNumber::staticClassInfo();
}

TEST(KeyedArchiving, BasicTypesComeBackEqual) {
  // The repeated "one" shows that equal elements survive the round trip as separate entries.
  auto list = NSArray::arrayWithObjects({Str("one"), NSNumber::numberWithInt(2), Str("one")});
  Ref<Error> error;
  auto data = NSKeyedArchiver::archivedDataWithRootObject(list, true, &error);
  ASSERT_TRUE(data) << describe(error);
  // The allowed classes cover every class in the archive: the array, its strings and its number.
  Id back = NSKeyedUnarchiver::unarchivedObjectOfClasses({&A(), &S(), &N()}, data, &error);
  ASSERT_TRUE(back) << describe(error);
  EXPECT_TRUE(back->isEqual(list.get()));
}

TEST(KeyedArchiving, AnArchivableClassComesBackThroughTheRegistry) {
  // A count of 7 makes the odd flag true, and the extra string is one of the classes initWithCoder
  // allows.
  auto badge = std::make_shared<ArchivedBadge>(Str("gold"), 7, Str("extra"));
  Ref<Error> error;
  auto data = NSKeyedArchiver::archivedDataWithRootObject(badge, true, &error);
  ASSERT_TRUE(data) << describe(error);
  Id back = NSKeyedUnarchiver::unarchivedObjectOfClass(ArchivedBadge::staticClassInfo(), data, &error);
  ASSERT_TRUE(back) << describe(error);
  EXPECT_TRUE(back->isEqual(badge.get())) << describe(back);
}

} // namespace
