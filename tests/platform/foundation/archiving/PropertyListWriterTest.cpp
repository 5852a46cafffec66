/*
 * Checks PropertyList::write in both forms by handing its output to readers outside this code,
 * Python's plistlib through readWithPlistlib and plistutil through convertWithPlistutil, and
 * comparing what they report with canonicalText of the value written. A parameterized suite runs
 * each write test once per form; separate tests cover sharing, the XML form's refusals and date
 * range, binary dates, special doubles and UIDs. Values the format cannot hold must fail with a
 * reason, and the reader must give back what was written.
 */
#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/values/NSData.h"
#include "platform/foundation/values/NSNull.h"
#include "tests/platform/foundation/archiving/IndependentReaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using testing_plist::canonicalText;
using testing_plist::convertWithPlistutil;
using testing_plist::readWithPlistlib;
using Format = PropertyList::Format;

// Wraps a UTF-8 literal as a platform string so the tables below stay short.
Id S(const std::string& text) {
  return NSString::stringWithString(text);
}

// One value of every kind the writer takes, with the edges of each encoding: integer widths (1, 2, 4, 8 and the
// 16-byte unsigned form), negative numbers, counts of 15 and more (an extra length object), UTF-16 texts with
// surrogate pairs, dates before 1970 and far ahead, and more than 255 objects (two-byte references).
Id everyKind() {
  // 300 numbers from -7 up to 298,993 in steps of 1,000, which with the other entries exceed 255
  // objects.
  std::vector<Id> many;
  for (int i = 0; i < 300; ++i)
    many.push_back(NSNumber::numberWithInt(i * 1000 - 7));
  // Byte i is i * 37 cut to its low eight bits, so values wrap past 255 and vary across the 40
  // bytes.
  std::vector<std::uint8_t> bytes(40);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 37);
  return NSDictionary::dictionaryWithObjectsAndKeys({
      {S("true"), NSNumber::numberWithBool(true)},
      {S("false"), NSNumber::numberWithBool(false)},
      {S("zero"), NSNumber::numberWithInt(0)},
      {S("byte"), NSNumber::numberWithInt(255)},
      {S("short"), NSNumber::numberWithInt(65535)},
      {S("int"), NSNumber::numberWithUnsignedInt(4294967295u)},
      {S("long"), NSNumber::numberWithLongLong(std::numeric_limits<std::int64_t>::max())},
      {S("minus one"), NSNumber::numberWithInt(-1)},
      {S("most negative"), NSNumber::numberWithLongLong(std::numeric_limits<std::int64_t>::min())},
      {S("unsigned beyond signed"), NSNumber::numberWithUnsignedLongLong(std::numeric_limits<std::uint64_t>::max())},
      {S("half"), NSNumber::numberWithDouble(0.5)},
      {S("tiny"), NSNumber::numberWithDouble(-1.5e-300)},
      {S("whole double"), NSNumber::numberWithDouble(3.0)},
      {S("ascii"), S("plain <text> & more")},
      {S("long ascii"), S(std::string(100, 'x'))},
      {S("empty"), S("")},
      {S("umlaut and emoji \xC3\xBC"), S("Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80 \xE4\xB8\xAD")},
      {S("data"), NSData::dataWithBytes(bytes.data(), bytes.size())},
      {S("no data"), NSData::dataWithBytes(nullptr, 0)},
      {S("date"), NSDate::dateWithTimeIntervalSince1970(1700000000.0)},
      {S("before 1970"), NSDate::dateWithTimeIntervalSince1970(-1234567890.0)},
      {S("far ahead"), NSDate::dateWithTimeIntervalSince1970(64092211200.0)},
      {S("many"), NSArray::arrayWithVector(many)},
      {S("empty list"), NSArray::array()},
      {S("empty dictionary"), NSDictionary::dictionary()},
      {S("nested"), NSArray::arrayWithObjects({NSDictionary::dictionaryWithObjectsAndKeys(
                        {{S("a"), NSArray::arrayWithObjects({S("b"), NSNumber::numberWithInt(2)})}})})},
  });
}

// Each TEST_P below runs once per Format value given at instantiation.
class PropertyListWriting : public ::testing::TestWithParam<Format> {};

TEST_P(PropertyListWriting, PlistlibReadsWhatWasWritten) {
  const Id value = everyKind();
  std::string why;
  // On failure `why` receives the reason and the result tests false, which ASSERT_TRUE reports.
  auto bytes = PropertyList::write(value, GetParam(), &why);
  ASSERT_TRUE(bytes) << why;
  auto read = readWithPlistlib(*bytes);
  ASSERT_EQ(read.exitStatus, 0) << read.errors;
  // plistlib's printout of the bytes must match canonicalText of the original value.
  EXPECT_EQ(read.output, canonicalText(value));
}

TEST_P(PropertyListWriting, PlistutilConvertsItAndOurReaderGetsTheValueBack) {
  const Id value = everyKind();
  auto bytes = PropertyList::write(value, GetParam());
  ASSERT_TRUE(bytes);
  auto converted = convertWithPlistutil(*bytes);
  ASSERT_FALSE(converted.empty());
  // plistutil converts to the other form, so its output is binary exactly when the input was XML.
  EXPECT_NE(PropertyList::isBinary(converted), GetParam() == Format::Binary);
  std::string why;
  // Reading back bytes written by another tool checks the reader against output this writer did
  // not produce.
  Id back = PropertyList::read(converted, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(canonicalText(back), canonicalText(value));
}

TEST_P(PropertyListWriting, OurReaderGetsEqualObjectsBack) {
  const Id value = everyKind();
  auto bytes = PropertyList::write(value, GetParam());
  ASSERT_TRUE(bytes);
  Id back = PropertyList::read(*bytes);
  ASSERT_TRUE(back);
  // Only the binary form is compared object for object; the XML form is compared through
  // canonicalText.
  if (GetParam() == Format::Binary)
    EXPECT_TRUE(back->isEqual(value.get())) << describe(back);
  else
    EXPECT_EQ(canonicalText(back), canonicalText(value));
}

TEST_P(PropertyListWriting, ARootThatIsNoContainerIsWritten) {
  // A root that is a text, a number or a boolean, none a container, must still make a whole list
  // plistlib accepts.
  for (const Id& root : {S("just text"), Id(NSNumber::numberWithInt(-5)), Id(NSNumber::numberWithBool(true))}) {
    auto bytes = PropertyList::write(root, GetParam());
    ASSERT_TRUE(bytes);
    auto read = readWithPlistlib(*bytes);
    ASSERT_EQ(read.exitStatus, 0) << read.errors;
    EXPECT_EQ(read.output, canonicalText(root));
  }
}

TEST_P(PropertyListWriting, EqualContentsGiveEqualBytesWhateverTheKeyOrder) {
  auto a = NSDictionary::dictionaryWithObjectsAndKeys({{S("b"), S("2")}, {S("a"), S("1")}, {S("c"), S("3")}});
  auto b = NSDictionary::dictionaryWithObjectsAndKeys({{S("c"), S("3")}, {S("a"), S("1")}, {S("b"), S("2")}});
  // Dictionaries built in different key orders must give identical bytes, so the output does not
  // depend on insertion order.
  EXPECT_EQ(PropertyList::write(a, GetParam()), PropertyList::write(b, GetParam()));
}

struct Unwritable {
  const char* name;
  Id value;
  const char* reason; // a part of the reason
};

TEST_P(PropertyListWriting, WhatTheFormatCannotHoldIsAnErrorWithAReason) {
  // The array holds itself as its second item and the dictionary holds itself through a one-item
  // array; the writer must detect both loops instead of following them.
  auto selfHolding = NSMutableArray::array();
  selfHolding->addObject(S("x"));
  selfHolding->addObject(selfHolding);
  auto selfHoldingDictionary = NSMutableDictionary::dictionary();
  selfHoldingDictionary->setObject(NSArray::arrayWithObjects({selfHoldingDictionary}), S("me"));
  Id deep = S("bottom");
  // 600 arrays around one text, the same depth the reader refuses.
  for (int i = 0; i < 600; ++i)
    deep = NSArray::arrayWithObjects({deep});
  // C3 opens a two-byte UTF-8 sequence that never gets its second byte, and C0 AF is an overlong
  // two-byte form of a one-byte character; both are invalid UTF-8.
  const Unwritable cases[] = {
      {"null marker", NSArray::arrayWithObjects({NSNull::null()}), "NSNull"},
      {"set", NSSet::setWithArray(*NSArray::arrayWithObjects({S("a")})), "NSSet"},
      {"absent root", nullptr, "nil"},
      {"number key", NSDictionary::dictionaryWithObjectsAndKeys({{NSNumber::numberWithInt(1), S("one")}}), "key"},
      {"list holding itself", selfHolding, "holds itself"},
      {"dictionary holding itself through a list", selfHoldingDictionary, "holds itself"},
      {"nesting too deep", deep, "too deep"},
      {"text that is not UTF-8", NSArray::arrayWithObjects({S("bad \xC3")}), "UTF-8"},
      {"overlong UTF-8", NSArray::arrayWithObjects({S("\xC0\xAF")}), "UTF-8"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(PropertyList::write(c.value, GetParam(), &why)) << c.name;
    // Only a part of the reason is checked, found anywhere in `why`.
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
  // Without a place for the reason it still fails, quietly.
  EXPECT_FALSE(PropertyList::write(selfHolding, GetParam()));
  // Break the cycles, which reference counting cannot free.
  selfHolding->removeAllObjects();
  selfHoldingDictionary->removeAllObjects();
}

TEST_P(PropertyListWriting, SharedListsAreNoCycle) {
  // The same list twice side by side is not a list holding itself.
  auto shared = NSArray::arrayWithObjects({S("x")});
  auto twice = NSArray::arrayWithObjects({shared, shared});
  // The one list is reached a second time on a different branch, so the cycle check must not count
  // it as holding itself.
  auto bytes = PropertyList::write(twice, GetParam());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(readWithPlistlib(*bytes).output, canonicalText(twice));
}

// The name generator gives the two runs the suffixes XML and Binary.
INSTANTIATE_TEST_SUITE_P(BothForms, PropertyListWriting, ::testing::Values(Format::XML, Format::Binary),
                         [](const auto& info) { return info.param == Format::XML ? "XML" : "Binary"; });

// A list whose two items are the next list, 40 deep: 2^40 values unfolded. The binary form writes each list once;
// the XML form, which cannot share, refuses instead of growing without bound.
TEST(PropertyListWritingShared, ListsSharedManyTimesStayBounded) {
  // Each level holds the previous chain twice, so 40 levels unfold to 2^40 leaves but contain only
  // 41 distinct objects.
  Id chain = S("end");
  for (int i = 0; i < 40; ++i)
    chain = NSArray::arrayWithObjects({chain, chain});
  auto binary = PropertyList::write(chain, Format::Binary);
  ASSERT_TRUE(binary);
  // 41 objects fit in under 2,000 bytes only if each shared list is written once.
  EXPECT_LT(binary->size(), 2000u);
  Id back = PropertyList::read(*binary);
  ASSERT_TRUE(back);
  int depth = 0;
  // Follows item 1 down until it reaches the text "end"; each step passes one array, 40 in all.
  for (Id at = back; as<NSArray>(at); at = as<NSArray>(at)->objectAtIndex(1))
    ++depth;
  EXPECT_EQ(depth, 40);
  std::string why;
  // The XML form has no references, so it would have to write out every repetition; the writer
  // refuses with "too many".
  EXPECT_FALSE(PropertyList::write(chain, Format::XML, &why));
  EXPECT_NE(why.find("too many"), std::string::npos) << why;
}

TEST(PropertyListWritingXml, ControlCharactersAndUIDsAreRefusedButTheBinaryFormHoldsThem) {
  // Two texts with control characters, one of them a key, and a UID: the XML form refuses each,
  // the binary form writes each and plistlib reads it.
  const Id cases[] = {NSArray::arrayWithObjects({S(std::string("bell \a"))}),
                      NSDictionary::dictionaryWithObjectsAndKeys({{S("key \x01"), S("v")}}),
                      NSArray::arrayWithObjects({PropertyListUID::uidWithValue(3)})};
  for (const Id& value : cases) {
    std::string why;
    EXPECT_FALSE(PropertyList::write(value, Format::XML, &why)) << describe(value);
    EXPECT_FALSE(why.empty());
    auto binary = PropertyList::write(value, Format::Binary, &why);
    ASSERT_TRUE(binary) << why;
    auto read = readWithPlistlib(*binary);
    ASSERT_EQ(read.exitStatus, 0) << read.errors;
    EXPECT_EQ(read.output, canonicalText(value));
  }
}

TEST(PropertyListWritingXml, DatesAreWholeSecondsWithinTheFourDigitYears) {
  struct Case {
    double since1970;
    const char* text; // what the form holds, or nullptr when it cannot
  };
  // XML dates are whole seconds rounded down: 1,700,000,000.75 becomes 2023-11-14T22:13:20Z and
  // -0.5 one second before 1970. The range runs from 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z;
  // one second past either end, or infinity, fails.
  const Case cases[] = {
      {0.0, "1970-01-01T00:00:00Z"},
      {1700000000.75, "2023-11-14T22:13:20Z"},
      {-0.5, "1969-12-31T23:59:59Z"},
      {951782400.0, "2000-02-29T00:00:00Z"},
      {-62135596800.0, "0001-01-01T00:00:00Z"},
      {253402300799.0, "9999-12-31T23:59:59Z"},
      {-62135596801.0, nullptr},
      {253402300800.0, nullptr},
      {std::numeric_limits<double>::infinity(), nullptr},
  };
  for (const auto& c : cases) {
    auto bytes = PropertyList::write(NSDate::dateWithTimeIntervalSince1970(c.since1970), Format::XML);
    if (!c.text) {
      EXPECT_FALSE(bytes) << c.since1970;
      continue;
    }
    ASSERT_TRUE(bytes) << c.since1970;
    const std::string xml(bytes->begin(), bytes->end());
    EXPECT_NE(xml.find(std::string("<date>") + c.text + "</date>"), std::string::npos) << xml;
    auto read = readWithPlistlib(*bytes);
    // readWithPlistlib reports a date as "t:" and its seconds since 1970, which must equal the
    // floored value; -0.5 gives "t:-1".
    EXPECT_EQ(read.output, "t:" + std::to_string(static_cast<long long>(std::floor(c.since1970)))) << read.errors;
  }
}

TEST(PropertyListWritingBinary, FractionsOfSecondsAndTheDistantDatesSurvive) {
  // An eighth of a second, which the XML form drops, and the two distant dates must come back
  // object-equal.
  auto value = NSArray::arrayWithObjects(
      {NSDate::dateWithTimeIntervalSince1970(1700000000.125), NSDate::distantPast(), NSDate::distantFuture()});
  auto bytes = PropertyList::write(value, Format::Binary);
  ASSERT_TRUE(bytes);
  Id back = PropertyList::read(*bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(value.get())) << describe(back);
}

TEST(PropertyListWritingXml, SpecialDoublesAreReadBackByPlistlib) {
  // Both infinities, NaN, a large value, the smallest subnormal double and negative zero; each
  // must reach plistlib as canonicalText prints it.
  const double cases[] = {std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          1e300,
                          5e-324,
                          -0.0};
  for (double v : cases) {
    auto value = NSArray::arrayWithObjects({NSNumber::numberWithDouble(v)});
    auto bytes = PropertyList::write(value, Format::XML);
    ASSERT_TRUE(bytes);
    auto read = readWithPlistlib(*bytes);
    EXPECT_EQ(read.output, canonicalText(value)) << v << read.errors;
  }
}

TEST(PropertyListReadingUIDs, UIDsAreNumbersUnlessTheReaderIsAskedToKeepThem) {
  // UID 0, UID 300 and the number 300. A default read turns UIDs into numbers; with keepUIDs they
  // stay UIDs, so the list equals what was written and UID 300 stays unequal to the number 300.
  auto value = NSArray::arrayWithObjects(
      {PropertyListUID::uidWithValue(0), PropertyListUID::uidWithValue(300), NSNumber::numberWithInt(300)});
  auto bytes = PropertyList::write(value, Format::Binary);
  ASSERT_TRUE(bytes);
  auto plain = as<NSArray>(PropertyList::read(*bytes));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(as<NSNumber>(plain->objectAtIndex(1)));
  PropertyList::Limits limits;
  limits.keepUIDs = true;
  auto kept = as<NSArray>(PropertyList::read(*bytes, limits));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->isEqual(value.get())) << describe(kept);
  EXPECT_FALSE(kept->objectAtIndex(1)->isEqual(kept->objectAtIndex(2).get()));
}

} // namespace
