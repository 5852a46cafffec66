// Property lists are outside input: crafted lists must finish quickly at bounded memory with a reason, and values
// at the edges of the format's range must read as the independent writer (Python's plistlib) wrote them.
#include "platform/foundation/archiving/PropertyList.h"

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/values/NSData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Copies the characters of a text byte for byte, so the XML cases and the "bplist00" header can be
// handed to the reader as raw input.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

// A binary property list written by hand: each object is its encoded bytes, references are two bytes wide and
// object 0 is the top.
class BinaryBuilder {
public:
  // Appends one object's bytes and returns its index, which is the reference other objects use for
  // it; objects are numbered in the order they are added, so the first one added is the top that
  // the trailer names as object 0.
  std::uint16_t add(std::vector<std::uint8_t> encoded) {
    objects_.push_back(std::move(encoded));
    return static_cast<std::uint16_t>(objects_.size() - 1);
  }
  // A container marker (0xA0 array, 0xD0 dictionary) with its references.
  static std::vector<std::uint8_t> container(std::uint8_t kind, const std::vector<std::uint16_t>& refs,
                                             std::size_t count) {
    // Counts below 15 fit in the marker's low four bits, so an array of two becomes 0xA2. From 15
    // up the low bits are 0x0F and a separate integer carries the count, so 10,000 gives AF 12 00
    // 00 27 10. The count is passed apart from the references: a dictionary of one entry takes
    // count 1 with its key reference followed by its value reference.
    std::vector<std::uint8_t> out;
    if (count < 15) {
      out.push_back(static_cast<std::uint8_t>(kind | count));
    } else {
      out.push_back(static_cast<std::uint8_t>(kind | 0x0F));
      out.push_back(0x12); // a four-byte count follows
      for (int b = 3; b >= 0; --b)
        out.push_back(static_cast<std::uint8_t>(count >> (8 * b)));
    }
    // Each reference is written big-endian in two bytes, matching the reference size of 2 that
    // bytes() puts in the trailer; reference 300 becomes 01 2C.
    for (auto ref : refs) {
      out.push_back(static_cast<std::uint8_t>(ref >> 8));
      out.push_back(static_cast<std::uint8_t>(ref));
    }
    return out;
  }
  // Marker 0x33 is followed by the eight bytes of the double itself, most significant first;
  // memcpy takes the bit pattern without conversion, so fractions and far-off values reach the
  // reader unrounded.
  static std::vector<std::uint8_t> date(double secondsSince2001) {
    std::vector<std::uint8_t> out = {0x33};
    std::uint64_t bits;
    std::memcpy(&bits, &secondsSince2001, 8);
    for (int b = 7; b >= 0; --b)
      out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    return out;
  }
  // Lays out the header, then each object at the offset recorded for it, then the offset table
  // starting at `table`, then the 32-byte trailer. For one date object that is 8 header bytes, the
  // 9-byte date at offset 8, a table at 17 with one four-byte entry and the trailer, 53 bytes in
  // all. With no objects the trailer counts zero objects yet still names object 0 as the top.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out = bytesOf("bplist00");
    std::vector<std::uint32_t> offsets;
    for (const auto& o : objects_) {
      offsets.push_back(static_cast<std::uint32_t>(out.size()));
      out.insert(out.end(), o.begin(), o.end());
    }
    const std::uint64_t table = out.size();
    // Writes `value` big-endian in `size` bytes; every offset and trailer field uses this order.
    auto big = [&out](std::uint64_t value, int size) {
      for (int b = size - 1; b >= 0; --b)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    };
    for (auto offset : offsets)
      big(offset, 4);
    // Trailer fields in order: six unused bytes, offset size, reference size, object count, top
    // object, and where the offset table starts.
    big(0, 6);
    big(4, 1); // offset size
    big(2, 1); // reference size
    big(objects_.size(), 8);
    big(0, 8);
    big(table, 8);
    return out;
  }

private:
  std::vector<std::vector<std::uint8_t>> objects_;
};

TEST(PropertyListHostileInput, ArraysReferringTwiceToTheNextAreDecodedOnceAndShared) {
  // 40 levels: decoded as a tree this is 2^40 arrays; shared it is 40.
  constexpr std::uint16_t kLevels = 40;
  BinaryBuilder builder;
  // Objects 0 to 38 each refer twice to the next object and object 39 is empty, so the input stays
  // small: 39 arrays of 5 bytes plus 1, the 8-byte header, 160 bytes of offsets and the 32-byte
  // trailer make 396 bytes.
  for (std::uint16_t i = 0; i + 1 < kLevels; ++i)
    builder.add(
        BinaryBuilder::container(0xA0, {static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 1)}, 2));
  builder.add(BinaryBuilder::container(0xA0, {}, 0));
  const auto bytes = builder.bytes();
  EXPECT_LT(bytes.size(), 600u);
  std::string error;
  auto top = as<NSArray>(PropertyList::read(bytes, &error));
  ASSERT_TRUE(top) << error;
  auto level = top;
  for (int i = 0; i + 1 < kLevels; ++i) {
    ASSERT_EQ(level->count(), 2u);
    // Both items being the same pointer shows the reader built the referenced array once and
    // handed out that one object wherever it is referenced.
    EXPECT_EQ(level->objectAtIndex(0).get(), level->objectAtIndex(1).get());
    // Descends 39 times; the array reached last is the empty one at the bottom.
    level = as<NSArray>(level->objectAtIndex(0));
    ASSERT_TRUE(level);
  }
  EXPECT_EQ(level->count(), 0u);
}

// A text of `length` bytes as a binary ASCII object.
std::vector<std::uint8_t> asciiText(std::uint32_t length, char fill) {
  // 0x5F marks an ASCII text whose length does not fit the marker, and 0x12 introduces that length
  // as a four-byte big-endian integer; 100,000 gives 5F 12 00 01 86 A0 followed by 100,000 fill
  // bytes.
  std::vector<std::uint8_t> out = {0x5F, 0x12};
  for (int b = 3; b >= 0; --b)
    out.push_back(static_cast<std::uint8_t>(length >> (8 * b)));
  out.resize(out.size() + length, static_cast<std::uint8_t>(fill));
  return out;
}

TEST(PropertyListHostileInput, ManyReferencesToOneLongTextShareIt) {
  // A list of 10,000 references alternating between one 100 KB text and a dictionary keyed by that text.
  constexpr std::size_t kReferences = 10000;
  std::vector<std::uint16_t> refs;
  for (std::size_t i = 0; i < kReferences; ++i)
    refs.push_back(i % 2 ? 1 : 3);
  BinaryBuilder builder;
  builder.add(BinaryBuilder::container(0xA0, refs, kReferences));
  builder.add(asciiText(100000, 'k'));
  builder.add({0x10, 0x01});
  // One entry: key reference 1 (the long text), then value reference 2 (the integer).
  builder.add(BinaryBuilder::container(0xD0, {1, 2}, 1));

  std::string error;
  auto list = as<NSArray>(PropertyList::read(builder.bytes(), &error));
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->count(), kReferences);
  // Positions 1 and 9,999 are both odd, so both must be the one text object; positions 0 and 2
  // must be the one dictionary.
  EXPECT_EQ(list->objectAtIndex(1).get(), list->objectAtIndex(kReferences - 1).get());
  EXPECT_EQ(list->objectAtIndex(0).get(), list->objectAtIndex(2).get());
  auto entry = as<NSDictionary>(list->objectAtIndex(0));
  ASSERT_TRUE(entry);
  // The lookup goes by content, so the key given is the full 100,000 'k' characters.
  EXPECT_EQ(as<NSNumber>(entry->objectForKey(std::string(100000, 'k')))->intValue(), 1);
}

TEST(PropertyListHostileInput, TheCapsOnObjectsBytesAndNestingGiveAReason) {
  // A list of 5,000 references to one text of 1,000 bytes.
  BinaryBuilder builder;
  // The table holds only two objects, the list and the text, yet the list refers to the text 5,000
  // times.
  std::vector<std::uint16_t> refs(5000, 1);
  builder.add(BinaryBuilder::container(0xA0, refs, refs.size()));
  builder.add(asciiText(1000, 'x'));
  const auto list = builder.bytes();

  std::string error;
  ASSERT_TRUE(PropertyList::read(list, &error)) << error;

  PropertyList::Limits fewObjects;
  fewObjects.maxObjects = 1000;
  // With two objects in the table, a cap of 1,000 failing shows the count grows with the 5,000
  // references and not with the distinct objects.
  EXPECT_EQ(PropertyList::read(list, fewObjects, &error), nullptr);
  EXPECT_EQ(error, "too many objects");

  PropertyList::Limits smallInput;
  // A cap one byte below the input's length refuses it, with a reason of its own, apart from the
  // cap on decoded bytes checked further down.
  smallInput.maxBytes = list.size() - 1;
  EXPECT_EQ(PropertyList::read(list, smallInput, &error), nullptr);
  EXPECT_EQ(error, "property list too large");

  PropertyList::Limits shallow;
  // Four nested arrays against a depth cap of 2.
  shallow.maxDepth = 2;
  const std::string xml = "<plist><array><array><array><array/></array></array></array></plist>";
  EXPECT_EQ(PropertyList::read(bytesOf(xml), shallow, &error), nullptr);
  EXPECT_EQ(error, "nesting too deep");

  // Decoded texts count against the byte cap beside the input, in both forms.
  PropertyList::Limits smallText;
  const std::string twoTexts = "<plist><array><string>" + std::string(2000, 'a') + "</string><string>" +
                               std::string(2000, 'b') + "</string></array></plist>";
  // The cap equals the input's length, so the input alone passes; the 4,000 decoded characters are
  // what push the total past it.
  smallText.maxBytes = twoTexts.size();
  EXPECT_EQ(PropertyList::read(bytesOf(twoTexts), smallText, &error), nullptr);
  EXPECT_EQ(error, "too many bytes");
  BinaryBuilder two;
  two.add(BinaryBuilder::container(0xA0, {1, 2}, 2));
  two.add(asciiText(3000, 'a'));
  two.add(asciiText(3000, 'b'));
  // The allowance is the input's length plus 5,000, while the two texts decode to 6,000 bytes,
  // 1,000 over.
  smallText.maxBytes = two.bytes().size() + 5000;
  EXPECT_EQ(PropertyList::read(two.bytes(), smallText, &error), nullptr);
  EXPECT_EQ(error, "too many bytes");
}

TEST(PropertyListHostileInput, HostileXmlIsRefusedInOnePass) {
  // Two megabytes of opened elements that never close their tags, and of opened arrays that never close.
  std::string unclosedTags = "<plist>";
  while (unclosedTags.size() < 2'000'000)
    unclosedTags += "<array ";
  unclosedTags += ">";
  std::string unclosedArrays = "<plist>";
  while (unclosedArrays.size() < 2'000'000)
    unclosedArrays += "<array>";
  std::string error;
  EXPECT_EQ(PropertyList::read(bytesOf(unclosedTags), &error), nullptr);
  // Checked as a substring, so detail after the reason does not matter.
  EXPECT_NE(error.find("malformed XML property list"), std::string::npos) << error;
  EXPECT_EQ(PropertyList::read(bytesOf(unclosedArrays), &error), nullptr);
  EXPECT_EQ(error, "nesting too deep");
}

// The values Python's plistlib wrote into tests/data/plist (range.xml and range.bplist), with the seconds since
// 2001-01-01 that Python computes for its dates (proleptic Gregorian, UTC).
TEST(PropertyListHostileInput, ReadsTheFullRangeOfDatesAndIntegersThatPythonWrote) {
  // Both files are checked against one set of keys and numbers, so the XML and binary paths are
  // held to the same values.
  for (const char* name : {"range.xml", "range.bplist"}) {
    SCOPED_TRACE(name);
    std::string error;
    auto root =
        as<NSDictionary>(PropertyList::readFile(std::string(CR_SOURCE_DIR) + "/tests/data/plist/" + name, &error));
    ASSERT_TRUE(root) << error;
    // year1 and year4001 lie 2,000 years either side of 2001, each span holding 485 leap days:
    // 730,485 days of 86,400 seconds gives 63,113,904,000, with opposite signs. Each value is a
    // whole number of seconds, so the comparisons are exact.
    const std::pair<const char*, double> dates[] = {
        {"year1", -63113904000.0},
        {"year4001", 63113904000.0},
        {"year1900", -3182239785.0},
        {"year2100", 3139797600.0},
    };
    for (const auto& [key, seconds] : dates) {
      auto date = as<NSDate>(root->objectForKey(key));
      ASSERT_TRUE(date) << key;
      EXPECT_EQ(date->timeIntervalSinceReferenceDate(), seconds) << key;
    }
    auto largest = as<NSNumber>(root->objectForKey("largestUnsigned"));
    ASSERT_TRUE(largest);
    // The largest unsigned value must survive both as a number and as printed decimal; read as
    // signed, the same bits would be -1.
    EXPECT_EQ(largest->unsignedLongLongValue(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(largest->description(), "18446744073709551615");
    // 2^63 lies one above the largest signed value, so it is correct only when read as unsigned.
    EXPECT_EQ(as<NSNumber>(root->objectForKey("beyondSigned"))->unsignedLongLongValue(), std::uint64_t{1} << 63);
    EXPECT_EQ(as<NSNumber>(root->objectForKey("smallestSigned"))->longLongValue(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(as<NSNumber>(root->objectForKey("negative"))->longLongValue(), -7);
  }
}

TEST(PropertyListHostileInput, BinaryDatesKeepTheWholeDouble) {
  // -63114076800 is two days before year1's offset, ±1e15 lie far outside any four-digit year, and
  // 0.25 needs its fraction; the binary form carries the double's bits, so each must come back
  // exactly equal.
  for (double seconds : {-63114076800.0, 63113904000.0, -1e15, 1e15, 0.25}) {
    BinaryBuilder builder;
    builder.add(BinaryBuilder::date(seconds));
    std::string error;
    auto date = as<NSDate>(PropertyList::read(builder.bytes(), &error));
    ASSERT_TRUE(date) << error;
    EXPECT_EQ(date->timeIntervalSinceReferenceDate(), seconds);
  }
  std::string error;
  // The trailer counts no objects yet names object 0 as the top, which does not exist.
  EXPECT_EQ(PropertyList::read(BinaryBuilder().bytes(), &error), nullptr); // no objects at all
  EXPECT_EQ(error, "malformed binary property list");
}

TEST(PropertyListHostileInput, XmlValuesOutsideTheirFormAreErrors) {
  struct Case {
    const char* value;
    const char* reason;
  };
  // The accepted integers run from -2^63 to 2^64-1, so the second and third cases sit one past
  // either end. "Q" carries 6 bits, less than one byte; "QUJD=RA==" pads in the middle; "QQ==="
  // pads once too often. 0xD800 is a UTF-16 surrogate, not a character.
  const Case cases[] = {
      {"<integer>1234567890123456789012345678901234567890</integer>", "integer out of range"},
      {"<integer>18446744073709551616</integer>", "integer out of range"},
      {"<integer>-9223372036854775809</integer>", "integer out of range"},
      {"<integer>12abc</integer>", "malformed integer"},
      {"<integer></integer>", "malformed integer"},
      {"<real>fast</real>", "malformed real"},
      {"<date>garbage</date>", "malformed date"},
      {"<date>2023-02-30T00:00:00Z</date>", "malformed date"},
      {"<date>2023-01-01T24:00:00Z</date>", "malformed date"},
      {"<date>2023-01-01</date>", "malformed date"},
      {"<data>@@@@</data>", "malformed Base64 data"},
      {"<data>QUJD=RA==</data>", "malformed Base64 data"},
      {"<data>Q</data>", "malformed Base64 data"},
      {"<data>QQ===</data>", "malformed Base64 data"},
      {"<string>&bogus;</string>", "unknown entity &bogus;"},
      {"<string>&#xD800;</string>", "malformed character reference"},
      {"<unknown/>", "unknown element <unknown>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string error;
    EXPECT_EQ(PropertyList::read(bytesOf(std::string("<plist>") + c.value + "</plist>"), &error), nullptr);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // rfind from position 0 matches only where the prefix begins the message.
    EXPECT_EQ(error.rfind("malformed XML property list: ", 0), 0u) << error;
  }
}

TEST(PropertyListHostileInput, XmlValuesAtTheEdgesOfTheirForms) {
  // The DOCTYPE's internal subset holds a comment containing ">", which must not end the
  // declaration early. "0x1F" reads as hexadecimal 31, spaces around the smallest integer are
  // ignored, line breaks inside Base64 are skipped, and the three characters "QUI", 18 bits,
  // decode to two whole bytes without padding.
  const std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [ <!-- inline > subset --> ]>\n"
                          "<plist version=\"1.0\"><dict>"
                          "<key>hex</key><integer>0x1F</integer>"
                          "<key>min</key><integer> -9223372036854775808 </integer>"
                          "<key>data</key><data>\n  QUJD\n  RA==\n</data>"
                          "<key>unpadded</key><data>QUI</data>"
                          "<key>entities</key><string>&lt;&amp;&#233;&#x1F600;<![CDATA[<raw>]]><!-- gone --></string>"
                          "<key>fraction</key><date>2001-01-01T00:00:01.5Z</date>"
                          "<key>year0</key><date>0000-12-30T00:00:00Z</date>"
                          "<key>empty</key><string/>"
                          "<key>yes</key><true/>"
                          "<key>real</key><real>-inf</real>"
                          "</dict></plist>\n";
  std::string error;
  auto root = as<NSDictionary>(PropertyList::read(bytesOf(xml), &error));
  ASSERT_TRUE(root) << error;
  EXPECT_EQ(as<NSNumber>(root->objectForKey("hex"))->longLongValue(), 31);
  EXPECT_EQ(as<NSNumber>(root->objectForKey("min"))->longLongValue(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(as<NSData>(root->objectForKey("data"))->vector(), (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}));
  EXPECT_EQ(as<NSData>(root->objectForKey("unpadded"))->vector(), (std::vector<std::uint8_t>{'A', 'B'}));
  // &#233; becomes the UTF-8 bytes C3 A9 and &#x1F600; the four bytes F0 9F 98 80; the CDATA
  // section passes "<raw>" through as text and the comment leaves nothing.
  EXPECT_EQ(describe(root->objectForKey("entities")), "<&\xC3\xA9\xF0\x9F\x98\x80<raw>");
  // Fractions of a second in an XML date are kept: one and a half seconds into the reference day
  // reads as 1.5.
  EXPECT_EQ(as<NSDate>(root->objectForKey("fraction"))->timeIntervalSinceReferenceDate(), 1.5);
  // The platform's distant past, as its writer prints it.
  EXPECT_EQ(as<NSDate>(root->objectForKey("year0"))->timeIntervalSinceReferenceDate(),
            NSDate::distantPast()->timeIntervalSinceReferenceDate());
  EXPECT_EQ(describe(root->objectForKey("empty")), "");
  EXPECT_TRUE(as<NSNumber>(root->objectForKey("yes"))->boolValue());
  EXPECT_EQ(as<NSNumber>(root->objectForKey("real"))->doubleValue(), -std::numeric_limits<double>::infinity());
}

} // namespace
