/*
 * Checks the enumeration objects made by the CR_DECLARE_ENUM and CR_DEFINE_ENUM macros. It uses
 * CRExecutionResultStatus, CRTrinary, the subclass SpecialStatus and the Shuffled enumeration,
 * whose declaration order is not its value order. The tests cover lookup by name and by value,
 * which class each factory returns, equality, unsigned comparison, description text, field order,
 * and boxing into NSValue and NSNumber. Archiving tests run round trips through the keyed
 * archiver. They also feed hand-made archives, and files written by another program, to the
 * unarchiver. A bad value box must make decoding fail with a corrupt-read error, not raise.
 */
#include "CRKit/errors/CREnum.h"
#include "CRKit/errors/CRExecutionResultStatus.h"
#include "CRKit/errors/CRTrinary.h"

#include "platform/foundation/archiving/NSKeyedArchiver.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/NSDate.h"
#include "tests/platform/foundation/archiving/HandMadeArchives.h"
#include "tests/platform/foundation/archiving/IndependentReaders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>

// A subclass of an enumeration: made by name it is itself, made by value it is the enumeration.
class SpecialStatus : public CRExecutionResultStatus {
  // The parent's field list is passed here, so the subclass gets the same three fields and
  // per-field accessors, with values 0, 1 and 2.
  CR_DECLARE_ENUM_SUBCLASS(SpecialStatus, CRExecutionResultStatus, CR_EXECUTION_RESULT_STATUS_FIELDS)
};
CR_DEFINE_ENUM_SUBCLASS(SpecialStatus, CRExecutionResultStatus)

// An enumeration whose declaration order is not its value order.
#define CR_TEST_SHUFFLED_FIELDS(X) X(ShuffledHigh, 30) X(ShuffledLow, 5) X(ShuffledMiddle, 12)
CR_DECLARE_ENUM(Shuffled, CR_TEST_SHUFFLED_FIELDS)
CR_DEFINE_ENUM(Shuffled, CR_TEST_SHUFFLED_FIELDS)

namespace {

using Status = CRExecutionResultStatus;
// Every bit set, the largest uint64. It is the top value in the compare, boxing and archiving
// cases, and the expected result of widening a signed -1.
constexpr std::uint64_t kAllBits = std::numeric_limits<std::uint64_t>::max();

// Runs `call`, which must raise; gives the exception.
template <class Call> Exception raised(Call&& call) {
  // Catches only Exception; any other thrown type passes through to the test.
  try {
    call();
  } catch (const Exception& exception) {
    return exception;
  }
  // ADD_FAILURE rather than FAIL, because gtest's FAIL returns from the enclosing function and so
  // can only be used where the function returns void.
  ADD_FAILURE() << "nothing was raised";
  // A placeholder named "none" is returned so that the caller's name and reason checks fail
  // visibly instead of reading garbage.
  return Exception("none", "");
}

TEST(CREnumNames, EveryFieldIsFoundByItsNameInBothEnumerations) {
  // Each pair is a field name and its declared value. The loop checks name to value, value back to
  // name, and that the object is exactly the enumeration class.
  const std::pair<const char*, std::uint64_t> statuses[] = {{"CRExecutionResultStatusSuccess", 0},
                                                            {"CRExecutionResultStatusRetryableFailure", 1},
                                                            {"CRExecutionResultStatusNonRetryableFailure", 2}};
  for (const auto& [name, value] : statuses) {
    auto status = Status::enumWithName(name);
    EXPECT_EQ(status->value(), value);
    EXPECT_EQ(status->name(), name);
    EXPECT_TRUE(status->isMemberOfClass(Status::staticClassInfo()));
  }
  const std::pair<const char*, std::uint64_t> trinaries[] = {
      {"CRTrinaryNo", 0}, {"CRTrinaryYes", 1}, {"CRTrinaryUnknown", 2}};
  for (const auto& [name, value] : trinaries) {
    EXPECT_EQ(CRTrinary::enumWithName(name)->value(), value);
    // Both enumWithName and initWithName resolve a name to its field. The loop reads the value
    // from one and the name from the other.
    EXPECT_EQ(CRTrinary::initWithName(name)->name(), name);
  }
  // The generated per-field class accessors give the same field as lookup by name.
  EXPECT_EQ(Status::CRExecutionResultStatusNonRetryableFailure()->value(), 2u);
  EXPECT_EQ(CRTrinary::CRTrinaryUnknown()->name(), "CRTrinaryUnknown");
}

TEST(CREnumNames, AnUnknownNameRaisesNamingTheNameAndTheEnumeration) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* enumeration;
  };
  // Two cases pass a name that is valid in the other enumeration. Lookup is per enumeration, so
  // those names are unknown here.
  const Case cases[] = {
      {"Bogus", [] { Status::enumWithName("Bogus"); }, "CRExecutionResultStatus"},
      {"CRTrinaryYes", [] { Status::enumWithName("CRTrinaryYes"); }, "CRExecutionResultStatus"},
      {"CRExecutionResultStatusSuccess", [] { CRTrinary::initWithName("CRExecutionResultStatusSuccess"); },
       "CRTrinary"},
      // The subclass receives the call; the message names the enumeration.
      {"Nope", [] { SpecialStatus::enumWithName("Nope"); }, "CRExecutionResultStatus"},
  };
  for (const auto& c : cases) {
    Exception exception = raised(c.call);
    EXPECT_EQ(exception.name(), NSInvalidArgumentException);
    // The reason has a fixed prefix naming the failed condition `value`, then location text that
    // is not checked, then ". " and the message. For "Bogus" it ends with ". Field Bogus does not
    // exist in the enum CRExecutionResultStatus".
    EXPECT_TRUE(exception.reason().starts_with("Parameter assertion failure: value in ")) << exception.reason();
    const std::string message = std::string("Field ") + c.name + " does not exist in the enum " + c.enumeration;
    EXPECT_TRUE(exception.reason().ends_with(". " + message)) << exception.reason();
  }
}

// enumWithValue accepts any uint64 without a name check, so 7 makes an object. Only operations
// that need the field's name fail on it.
TEST(CREnumValues, AValueWithoutANameIsMadeButItsNameDescriptionAndNextValueRaise) {
  auto seven = Status::enumWithValue(7);
  EXPECT_EQ(seven->value(), 7u);
  // The hash is the value itself, 7 here.
  EXPECT_EQ(seven->hash(), 7u);
  EXPECT_TRUE(seven->isEqual(Status::enumWithValue(7).get()));
  // 7 is above NonRetryableFailure's 2, so compare gives NSOrderedDescending.
  EXPECT_EQ(seven->compare(*Status::CRExecutionResultStatusNonRetryableFailure()), NSOrderedDescending);
  EXPECT_EQ(seven->copy()->value(), 7u);
  // All three calls fail the same `name` assertion, with an internal-inconsistency exception
  // rather than an invalid-argument one.
  const std::function<void()> raising[] = {[&] { seven->name(); }, [&] { (void)seven->description(); },
                                           [&] { seven->enumWithNextValue(); }};
  for (const auto& call : raising) {
    Exception exception = raised(call);
    EXPECT_EQ(exception.name(), NSInternalInconsistencyException);
    EXPECT_TRUE(exception.reason().starts_with("Assertion failure: name in ")) << exception.reason();
    EXPECT_TRUE(exception.reason().ends_with(". Name doesn't exist for value 7")) << exception.reason();
  }
}

// The walk starts at enumWithLowestValue and steps 0 to 1 to 2. After 2, the highest declared
// value, enumWithNextValue returns null.
TEST(CREnumValues, NextValueWalksTheDeclaredValuesUpwardAndEndsAfterTheHighest) {
  auto first = Status::enumWithLowestValue();
  EXPECT_TRUE(first->isEqual(Status::CRExecutionResultStatusSuccess().get()));
  auto second = first->enumWithNextValue();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value(), 1u);
  auto third = second->enumWithNextValue();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->value(), 2u);
  EXPECT_FALSE(third->enumWithNextValue());
  // From a subclass object, the next one is of the enumeration class.
  auto special = SpecialStatus::enumWithName("CRExecutionResultStatusSuccess");
  // This matches the rule that an object made by value is of the enumeration class, even when its
  // source object is a SpecialStatus.
  EXPECT_TRUE(special->enumWithNextValue()->isMemberOfClass(Status::staticClassInfo()));
  EXPECT_TRUE(CRTrinary::enumWithLowestValue()->isEqual(CRTrinary::CRTrinaryNo().get()));
}

TEST(CREnumValues, WhichClassEachOperationMakes) {
  // Lookup by name through the subclass gives a SpecialStatus. Lookup by value through the
  // subclass gives a base-class object.
  auto byName = SpecialStatus::enumWithName("CRExecutionResultStatusRetryableFailure");
  EXPECT_TRUE(byName->isMemberOfClass(SpecialStatus::staticClassInfo()));
  EXPECT_TRUE(SpecialStatus::enumWithValue(1)->isMemberOfClass(Status::staticClassInfo()));
  auto copy = byName->copy();
  // A copy of a SpecialStatus is a distinct base-class object. It is still equal in both
  // directions, so class identity is not part of equality here.
  EXPECT_TRUE(copy->isMemberOfClass(Status::staticClassInfo()));
  EXPECT_NE(copy.get(), byName.get());
  EXPECT_TRUE(copy->isEqual(byName.get()));
  EXPECT_TRUE(byName->isEqual(copy.get()));
  // trinaryWithBool maps true to CRTrinaryYes and false to CRTrinaryNo.
  auto yes = CRTrinary::trinaryWithBool(true);
  EXPECT_TRUE(yes->isMemberOfClass(CRTrinary::staticClassInfo()));
  EXPECT_TRUE(yes->isEqual(CRTrinary::CRTrinaryYes().get()));
  EXPECT_TRUE(CRTrinary::trinaryWithBool(false)->isEqual(CRTrinary::CRTrinaryNo().get()));
  // Every call makes a new object; equal objects hash alike.
  auto a = Status::CRExecutionResultStatusSuccess(), b = Status::CRExecutionResultStatusSuccess();
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->hash(), b->hash());
  // fields() builds new objects on each call, so the same index gives different pointers on two
  // calls.
  EXPECT_NE(Status::fields()->objectAtIndex(0).get(), Status::fields()->objectAtIndex(0).get());
}

// Each unequal case changes one thing: the enumeration (checked both ways), the value, null, or an
// NSNumber holding the same value.
TEST(CREnumValues, EqualityNeedsTheSameEnumerationAndValue) {
  auto status = Status::enumWithValue(1);
  EXPECT_TRUE(status->isEqual(status.get()));
  EXPECT_FALSE(status->isEqual(CRTrinary::enumWithValue(1).get()));
  EXPECT_FALSE(CRTrinary::enumWithValue(1)->isEqual(status.get()));
  EXPECT_FALSE(status->isEqual(Status::enumWithValue(2).get()));
  EXPECT_FALSE(status->isEqual(nullptr));
  EXPECT_FALSE(status->isEqual(NSNumber::numberWithUnsignedLongLong(1).get()));
}

// The case 0 against 1<<63 tells unsigned from signed. Read as int64, 1<<63 is the most negative
// number, so a signed compare would return NSOrderedDescending.
TEST(CREnumValues, CompareIsUnsigned) {
  struct Case {
    std::uint64_t a, b;
    NSComparisonResult expected;
  };
  const Case cases[] = {{2, 0, NSOrderedDescending},
                        {0, 2, NSOrderedAscending},
                        {1, 1, NSOrderedSame},
                        {kAllBits, 0, NSOrderedDescending},
                        {0, std::uint64_t{1} << 63, NSOrderedAscending}};
  for (const auto& c : cases)
    EXPECT_EQ(Status::enumWithValue(c.a)->compare(*Status::enumWithValue(c.b)), c.expected) << c.a << " " << c.b;
}

TEST(CREnumValues, DescriptionHoldsClassAddressNameAndValue) {
  auto success = Status::CRExecutionResultStatusSuccess();
  char address[32];
  // The object's address is printed with %p so the expected text can be matched exactly.
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(success.get()));
  EXPECT_EQ(success->description(),
            std::string("<CRExecutionResultStatus: ") + address + ", CRExecutionResultStatusSuccess: 0>");
  // A subclass object's description shows the subclass name. Its address is not computed here, so
  // the text is matched by a pattern.
  auto special = SpecialStatus::enumWithName("CRExecutionResultStatusNonRetryableFailure");
  EXPECT_TRUE(
      std::regex_match(special->description(),
                       std::regex("<SpecialStatus: 0x[0-9a-f]+, CRExecutionResultStatusNonRetryableFailure: 2>")))
      << special->description();
}

// CRTrinary's declaration order and value order are both 0, 1, 2, so the first two loops here
// cannot tell the orders apart. The Shuffled test below can.
TEST(CREnumEnumeration, FieldsAndValuesFollowDeclarationOrderSortedValuesFollowValueOrder) {
  auto fields = Status::fields();
  ASSERT_EQ(fields->count(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(as<Status>(fields->objectAtIndex(i))->value(), i);
    EXPECT_TRUE(fields->objectAtIndex(i)->isMemberOfClass(Status::staticClassInfo()));
  }
  std::vector<std::uint64_t> values, sorted;
  std::vector<std::string> names;
  CRTrinary::enumerateValuesUsingBlock([&](std::uint64_t v) { values.push_back(v); });
  CRTrinary::enumerateSortedValuesUsingBlock([&](std::uint64_t v) { sorted.push_back(v); });
  CRTrinary::enumerateEnumUsingBlock([&](const Ref<CRTrinary>& t) { names.push_back(t->name()); });
  EXPECT_EQ(values, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(sorted, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(names, (std::vector<std::string>{"CRTrinaryNo", "CRTrinaryYes", "CRTrinaryUnknown"}));
  // Maps each field name to its value as an NSNumber.
  auto map = Status::fieldNamesToValues();
  EXPECT_EQ(map->count(), 3u);
  EXPECT_TRUE(map->objectForKeyedSubscript(Str("CRExecutionResultStatusRetryableFailure"))
                  ->isEqual(NSNumber::numberWithUnsignedLongLong(1).get()));
  // Unlike fields(), the map is the same object on every call.
  EXPECT_EQ(map.get(), Status::fieldNamesToValues().get()); // built once
  EXPECT_TRUE(Status::supportsSecureCoding());
}

// Through the subclass, fields, accessors and enumerateEnumUsingBlock all give SpecialStatus
// objects, and the values stay 0, 1 and 2.
TEST(CREnumEnumeration, ASubclassFieldsAccessorsAndEnumerationsAreOfTheSubclass) {
  const ClassInfo& special = SpecialStatus::staticClassInfo();
  auto fields = SpecialStatus::fields();
  ASSERT_EQ(fields->count(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(fields->objectAtIndex(i)->isMemberOfClass(special)) << i;
    EXPECT_EQ(as<Status>(fields->objectAtIndex(i))->value(), i);
  }
  const Ref<SpecialStatus> accessed[] = {SpecialStatus::CRExecutionResultStatusSuccess(),
                                         SpecialStatus::CRExecutionResultStatusRetryableFailure(),
                                         SpecialStatus::CRExecutionResultStatusNonRetryableFailure()};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(accessed[i]->isMemberOfClass(special)) << i;
    EXPECT_EQ(accessed[i]->value(), i);
  }
  std::vector<std::string> kinds;
  std::vector<std::uint64_t> values;
  SpecialStatus::enumerateEnumUsingBlock([&](const Ref<SpecialStatus>& s) { kinds.push_back(s->className()); });
  SpecialStatus::enumerateValuesUsingBlock([&](std::uint64_t v) { values.push_back(v); });
  EXPECT_EQ(kinds, (std::vector<std::string>(3, "SpecialStatus")));
  EXPECT_EQ(values, (std::vector<std::uint64_t>{0, 1, 2}));
  // The enumeration's own operations still make the enumeration.
  EXPECT_TRUE(Status::CRExecutionResultStatusSuccess()->isMemberOfClass(Status::staticClassInfo()));
}

TEST(CREnumEnumeration, AClassObjectMakesObjectsOfItsOwnClass) {
  const ClassInfo* classes[] = {&Status::staticClassInfo(), &SpecialStatus::staticClassInfo()};
  for (const ClassInfo* cls : classes) {
    // The calls go through the runtime by selector string, not through the static methods, and
    // each result is of the receiving class.
    auto fields = as<NSArray>(cls->classObject()->performSelector("fields"));
    ASSERT_TRUE(fields) << cls->name();
    ASSERT_EQ(fields->count(), 3u) << cls->name();
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(fields->objectAtIndex(i)->isMemberOfClass(*cls)) << cls->name() << " " << i;
      EXPECT_EQ(as<Status>(fields->objectAtIndex(i))->value(), i);
    }
    auto named = as<Status>(
        cls->classObject()->performSelector("enumWithName:", Str("CRExecutionResultStatusNonRetryableFailure")));
    ASSERT_TRUE(named) << cls->name();
    EXPECT_TRUE(named->isMemberOfClass(*cls)) << cls->name();
    EXPECT_EQ(named->value(), 2u);
    Exception unknown = raised([&] { cls->classObject()->performSelector("enumWithName:", Str("Nope")); });
    EXPECT_EQ(unknown.name(), NSInvalidArgumentException);
    // The unknown-name message names CRExecutionResultStatus for both receivers.
    EXPECT_NE(unknown.reason().find("Field Nope does not exist in the enum CRExecutionResultStatus"), std::string::npos)
        << unknown.reason();
  }
}

// The values are declared as 30, 5, 12. The sorted walk gives 5, 12, 30.
TEST(CREnumEnumeration, DeclarationOrderAndValueOrderDifferWhenTheFieldsSaySo) {
  std::vector<std::uint64_t> values, sorted;
  Shuffled::enumerateValuesUsingBlock([&](std::uint64_t v) { values.push_back(v); });
  Shuffled::enumerateSortedValuesUsingBlock([&](std::uint64_t v) { sorted.push_back(v); });
  EXPECT_EQ(values, (std::vector<std::uint64_t>{30, 5, 12}));
  EXPECT_EQ(sorted, (std::vector<std::uint64_t>{5, 12, 30}));
  EXPECT_EQ(Shuffled::enumWithLowestValue()->name(), "ShuffledLow");
  // After ShuffledLow, declaration order and value order both give ShuffledMiddle, so this line
  // does not tell them apart. The next line does: in declaration order, ShuffledHigh would be
  // followed by ShuffledLow.
  EXPECT_EQ(Shuffled::ShuffledLow()->enumWithNextValue()->name(), "ShuffledMiddle");
  EXPECT_FALSE(Shuffled::ShuffledHigh()->enumWithNextValue());
  // fields() follows declaration order, so index 0 is ShuffledHigh, the highest value.
  EXPECT_EQ(as<Shuffled>(Shuffled::fields()->objectAtIndex(0))->name(), "ShuffledHigh");
}

// A null callback to any of the three enumerate methods raises an invalid-argument assertion on
// `block`. Only the raise is checked.
TEST(CREnumEnumeration, AnAbsentCallbackRaisesBeforeAnythingIsCalled) {
  const std::function<void()> calls[] = {
      [] { Status::enumerateValuesUsingBlock(nullptr); },
      [] { Status::enumerateSortedValuesUsingBlock(nullptr); },
      [] { Status::enumerateEnumUsingBlock(nullptr); },
  };
  for (const auto& call : calls) {
    Exception exception = raised(call);
    EXPECT_EQ(exception.name(), NSInvalidArgumentException);
    EXPECT_TRUE(exception.reason().starts_with("Parameter assertion failure: block in ")) << exception.reason();
  }
}

// Boxing always uses encoding "Q". Unboxing accepts i, l, q, I, L and Q. Signed ones are
// sign-extended: -1 as "i" becomes kAllBits, and -2 becomes kAllBits - 1. Unsigned ones are
// zero-extended: 0xFFFFFFFF as "I" stays 0xFFFFFFFF.
TEST(CREnumBoxing, BoxesAreUnsignedAndUnboxingReadsTheIntegerEncodingsInOrder) {
  auto box = valueWithCRTrinary(2);
  EXPECT_EQ(box->objCType(), "Q");
  EXPECT_EQ(CRTrinaryValue(*box), 2u);
  EXPECT_EQ(CRExecutionResultStatusValue(*valueWithCRExecutionResultStatus(kAllBits)), kAllBits);

  const std::int32_t minusOne = -1;
  const std::int64_t minusTwo = -2;
  const std::uint32_t highInt = 0xFFFFFFFFu;
  // Only the top and bottom bits are set, so narrowing the value to 32 bits would give 1.
  const std::uint64_t big = 0x8000000000000001ull;
  struct Case {
    Ref<NSValue> box;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {NSValue::valueWithBytes(&minusOne, "i"), kAllBits}, // sign-extended
      {NSValue::valueWithBytes(&minusTwo, "l"), kAllBits - 1},
      {NSValue::valueWithBytes(&minusTwo, "q"), kAllBits - 1},
      {NSValue::valueWithBytes(&highInt, "I"), 0xFFFFFFFFull}, // zero-extended
      {NSValue::valueWithBytes(&big, "L"), big},
      {NSValue::valueWithBytes(&big, "Q"), big},
      {NSNumber::numberWithInt(-1), kAllBits},
      {NSNumber::numberWithUnsignedInt(highInt), 0xFFFFFFFFull},
      {NSNumber::numberWithLongLong(5), 5},
  };
  // NSNumber boxes go through the same encoding rules as raw NSValue boxes.
  for (const auto& c : cases)
    EXPECT_EQ(CRExecutionResultStatusValue(*c.box), c.expected) << c.box->objCType();
}

TEST(CREnumBoxing, OtherEncodingsRaise) {
  const double half = 0.5;
  const std::uint16_t small = 1;
  // A 16-bit unsigned "S" box is refused even though it holds an integer, as are both double boxes
  // and a boolean NSNumber.
  const Ref<NSValue> boxes[] = {NSValue::valueWithBytes(&half, "d"), NSNumber::numberWithDouble(1.0),
                                NSNumber::numberWithBool(true), NSValue::valueWithBytes(&small, "S")};
  for (const auto& box : boxes) {
    Exception exception = raised([&] { CRTrinaryValue(*box); });
    EXPECT_EQ(exception.name(), NSInternalInconsistencyException);
    // The reason ends with the box's own objCType, so each case checks its own encoding text.
    EXPECT_TRUE(exception.reason().starts_with("Assertion failure: __objc_no in ")) << exception.reason();
    EXPECT_TRUE(exception.reason().ends_with(". Invalid type encoding for enum value: " + box->objCType()))
        << exception.reason();
  }
}

// ---- archiving ----

TEST(CREnumArchiving, ArchivedObjectsReadBackEqualIncludingUnnamedValues) {
  // The objects include two values without names, 7 and kAllBits, and a SpecialStatus. The round
  // trip must keep the value and the class name.
  const Ref<CREnum> objects[] = {Status::CRExecutionResultStatusRetryableFailure(), CRTrinary::CRTrinaryUnknown(),
                                 Status::enumWithValue(7), CRTrinary::enumWithValue(kAllBits),
                                 SpecialStatus::enumWithName("CRExecutionResultStatusSuccess")};
  for (const auto& object : objects) {
    Ref<Error> error;
    auto data = NSKeyedArchiver::archivedDataWithRootObject(object, true, &error);
    ASSERT_TRUE(data) << describe(error);
    // The class allowed for decoding is the object's enumerationClass(). The className check
    // requires the decoded object to keep the archived class name, SpecialStatus included.
    Id back = NSKeyedUnarchiver::unarchivedObjectOfClass(object->enumerationClass(), data, &error);
    ASSERT_TRUE(back) << describe(error);
    EXPECT_TRUE(back->isEqual(object.get()));
    EXPECT_EQ(back->className(), object->className());
  }
}

TEST(CREnumArchiving, PlistutilAndPlistlibReadTheArchive) {
  auto data = NSKeyedArchiver::archivedDataWithRootObject(CRTrinary::CRTrinaryYes(), true);
  ASSERT_TRUE(data);
  // The archive is converted to XML by plistutil. The checks look for the archiver marker, the
  // class name and the "Q" encoding of the value box.
  auto xmlBytes = testing_plist::convertWithPlistutil(data->vector());
  const std::string xml(xmlBytes.begin(), xmlBytes.end());
  EXPECT_NE(xml.find("<string>NSKeyedArchiver</string>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<string>CRTrinary</string>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<string>Q</string>"), std::string::npos) << xml;
  // The value's eight bytes, 1 in the platform's little-endian order.
  EXPECT_NE(xml.find("AQAAAAAAAAA="), std::string::npos) << xml;
  // Python's plistlib must also parse the binary archive, reporting exit status 0.
  auto read = testing_plist::readWithPlistlib(data->vector());
  EXPECT_EQ(read.exitStatus, 0) << read.errors;
}

using testing_archive::classEntry;
using testing_archive::handMade;
using testing_archive::U;

// Adds a $class reference to UID 2. In every hand-made archive below, index 0 is $null, index 1 is
// this object and index 2 is its class entry.
Id enumObject(std::vector<NSDictionary::Entry> entries) {
  entries.emplace_back(Str("$class"), U(2));
  return std::make_shared<NSDictionary>(std::move(entries));
}

// Builds a dictionary in NSValue's keyed form: type string, raw bytes and a class UID. The callers
// place it at index 3 and pass cls 4, the NSValue class entry that follows it, while the enum's
// "value" key holds U(3).
Id valueObject(const char* type, const void* bytes, std::size_t size, std::uint64_t cls) {
  return NSDictionary::dictionaryWithObjectsAndKeys({{Str("NS.objctype"), Str(type)},
                                                     {Str("NS.bytes"), NSData::dataWithBytes(bytes, size)},
                                                     {Str("$class"), U(cls)}});
}

// Each case differs from a working archive in one way: no "value" key, a box that is a string,
// array, double or boolean, an inline number instead of a UID reference, or a class entry naming
// CRTrinary while CRExecutionResultStatus is requested.
TEST(CREnumArchiving, AMissingForeignOrNonIntegerBoxFailsTheDecodingWithoutRaising) {
  const double one = 1.0;
  const std::uint64_t two = 2;
  struct Case {
    const char* name;
    Ref<NSData> data;
  };
  const Case cases[] = {
      {"no box", handMade({Str("$null"), enumObject({}), classEntry("CRExecutionResultStatus")})},
      {"box is text",
       handMade({Str("$null"), enumObject({{Str("value"), U(3)}}), classEntry("CRExecutionResultStatus"), Str("1")})},
      {"box is a list",
       handMade(
           {Str("$null"), enumObject({{Str("value"), U(3)}}), classEntry("CRExecutionResultStatus"),
            NSDictionary::dictionaryWithObjectsAndKeys({{Str("NS.objects"), NSArray::array()}, {Str("$class"), U(4)}}),
            classEntry("NSArray")})},
      {"box is a double number", handMade({Str("$null"), enumObject({{Str("value"), U(3)}}),
                                           classEntry("CRExecutionResultStatus"), NSNumber::numberWithDouble(1.0)})},
      {"box is a boolean", handMade({Str("$null"), enumObject({{Str("value"), U(3)}}),
                                     classEntry("CRExecutionResultStatus"), NSNumber::numberWithBool(true)})},
      {"box of encoding d",
       handMade({Str("$null"), enumObject({{Str("value"), U(3)}}), classEntry("CRExecutionResultStatus"),
                 valueObject("d", &one, 8, 4), classEntry("NSValue")})},
      {"box value inline, not a reference",
       handMade({Str("$null"), enumObject({{Str("value"), NSNumber::numberWithInt(1)}}),
                 classEntry("CRExecutionResultStatus")})},
      {"another enumeration's object",
       handMade({Str("$null"), enumObject({{Str("value"), U(3)}}), classEntry("CRTrinary"),
                 valueObject("Q", &two, 8, 4), classEntry("NSValue")})},
  };
  for (const auto& c : cases) {
    Ref<Error> error;
    Id back;
    // Decoding must not raise. It must return null and set an NSCocoaErrorDomain error with code
    // NSCoderReadCorruptError.
    EXPECT_NO_THROW(back = NSKeyedUnarchiver::unarchivedObjectOfClass(Status::staticClassInfo(), c.data, &error))
        << c.name;
    EXPECT_FALSE(back) << c.name << ": " << describe(back);
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain) << c.name;
    EXPECT_EQ(error->code(), NSCoderReadCorruptError) << c.name;
  }
  // The same frame with a proper box decodes, so the failures above are the box's.
  Ref<Error> error;
  // Eight bytes holding 2 under encoding "Q" decode to value 2.
  auto good = handMade({Str("$null"), enumObject({{Str("value"), U(3)}}), classEntry("CRExecutionResultStatus"),
                        valueObject("Q", &two, 8, 4), classEntry("NSValue")});
  Id back = NSKeyedUnarchiver::unarchivedObjectOfClass(Status::staticClassInfo(), good, &error);
  ASSERT_TRUE(back) << describe(error);
  EXPECT_EQ(as<Status>(back)->value(), 2u);
  // So does a box that is a plain signed number: numbers are value boxes too.
  auto number = handMade({Str("$null"), enumObject({{Str("value"), U(3)}}), classEntry("CRExecutionResultStatus"),
                          NSNumber::numberWithInt(-1)});
  // The NSNumber int -1 is sign-extended as with an "i" box, giving kAllBits.
  back = NSKeyedUnarchiver::unarchivedObjectOfClass(Status::staticClassInfo(), number, &error);
  ASSERT_TRUE(back) << describe(error);
  EXPECT_EQ(as<Status>(back)->value(), kAllBits);
}

} // namespace

namespace {

// Reads the file from the source tree's tests/data/archives. A missing or empty file records a
// failure but still returns empty data, so the decode that follows fails and reports its error.
Ref<NSData> dataFile(const std::string& name) {
  std::ifstream in(std::string(CR_SOURCE_DIR) + "/tests/data/archives/" + name, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << name;
  return NSData::dataWithBytes(bytes.data(), bytes.size());
}

// Archives that Python's plistlib wrote, not our archiver.
TEST(CREnumArchiving, ArchivesOfAnIndependentWriterAreRead) {
  // One error object is reused for every decode below; each failing check prints the error left by
  // the last decode.
  Ref<Error> error;
  auto status = as<CRExecutionResultStatus>(NSKeyedUnarchiver::unarchivedObjectOfClass(
      CRExecutionResultStatus::staticClassInfo(), dataFile("status.plist"), &error));
  ASSERT_TRUE(status) << describe(error);
  EXPECT_EQ(status->name(), "CRExecutionResultStatusRetryableFailure");
  auto trinary = as<CRTrinary>(
      NSKeyedUnarchiver::unarchivedObjectOfClass(CRTrinary::staticClassInfo(), dataFile("trinary.plist"), &error));
  ASSERT_TRUE(trinary) << describe(error);
  EXPECT_EQ(trinary->name(), "CRTrinaryUnknown");
  // An untyped list needs each contained class allowed as well as NSArray.
  Id list = NSKeyedUnarchiver::unarchivedObjectOfClasses(
      {&NSArray::staticClassInfo(), &NSString::staticClassInfo(), &NSNumber::staticClassInfo()}, dataFile("list.plist"),
      &error);
  EXPECT_TRUE(objectsEqual(list.get(), NSArray::arrayWithObjects({Str("a"), NSNumber::numberWithInt(7)}).get()))
      << describe(list) << describe(error);
  auto dictionary = as<NSDictionary>(NSKeyedUnarchiver::unarchivedObjectOfClasses(
      {&NSDictionary::staticClassInfo(), &NSArray::staticClassInfo(), &NSString::staticClassInfo()},
      dataFile("dict.plist"), &error));
  ASSERT_TRUE(dictionary) << describe(error);
  // An array inside the decoded dictionary must come back as an NSMutableArray; the `as` cast is
  // null otherwise.
  EXPECT_TRUE(as<NSMutableArray>(dictionary->objectForKey("k")));
  auto date =
      as<NSDate>(NSKeyedUnarchiver::unarchivedObjectOfClass(NSDate::staticClassInfo(), dataFile("date.plist"), &error));
  ASSERT_TRUE(date) << describe(error);
  // The date is stored as 1.5 seconds after the reference date and read back exactly.
  EXPECT_EQ(date->timeIntervalSinceReferenceDate(), 1.5);
}

} // namespace
