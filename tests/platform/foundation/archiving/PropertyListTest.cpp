/*
 * Checks that PropertyList::read turns lists written by libplist, in XML and binary form, into the
 * platform's strings, numbers, data, dates, arrays and dictionaries, and that it refuses with a
 * reason what it cannot read. The well-formed cases come from libplist through serialize; the
 * hostile ones are libplist output with bytes altered, or binary arrays laid out by binaryArrays.
 * The refusals cover truncation, a corrupt trailer, nesting past the depth cap, reference cycles,
 * keys holding a NUL or of the wrong type, and files that cannot be opened.
 */
#include "platform/foundation/archiving/PropertyList.h"

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/values/NSData.h"
#include "tests/platform/foundation/bundles/BundleFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <plist/plist.h>

namespace {

// Serializes through libplist into a buffer the library allocates, copies the bytes out and frees
// that buffer.
std::vector<std::uint8_t> serialize(plist_t root, testing_bundles::PlistFormat format) {
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == testing_bundles::PlistFormat::XML)
    plist_to_xml(root, &bytes, &length);
  else
    plist_to_bin(root, &bytes, &length);
  std::vector<std::uint8_t> out(bytes, bytes + length);
  std::free(bytes);
  return out;
}

TEST(PropertyListTest, MapsEveryTypeToPlatformObjectsInBothFormats) {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("com.example.app"));
  plist_dict_set_item(root, "count", plist_new_uint(42));
  // plist_new_uint takes an unsigned value, so -7 is stored as its 64-bit two's-complement
  // pattern, 2^64 - 7; longLongValue must still read it as -7.
  plist_dict_set_item(root, "negative", plist_new_uint(static_cast<uint64_t>(-7)));
  plist_dict_set_item(root, "ratio", plist_new_real(0.5));
  plist_dict_set_item(root, "enabled", plist_new_bool(1));
  plist_dict_set_item(root, "disabled", plist_new_bool(0));
  plist_dict_set_item(root, "blob", plist_new_data("\x01\x02\x00\xFF", 4));
  plist_dict_set_item(root, "when", plist_new_date(86400, 500000)); // one day and a half second after 2001-01-01
  plist_t list = plist_new_array();
  plist_array_append_item(list, plist_new_string("a"));
  plist_t inner = plist_new_dict();
  plist_dict_set_item(inner, "k", plist_new_string("\xC3\xA9"));
  plist_array_append_item(list, inner);
  plist_dict_set_item(root, "list", list);

  for (auto format : {testing_bundles::PlistFormat::XML, testing_bundles::PlistFormat::Binary}) {
    std::string error;
    auto dictionary = as<NSDictionary>(PropertyList::read(serialize(root, format), &error));
    ASSERT_TRUE(dictionary) << error;
    // Nine keys are set on the root above; the nested dictionary's key is not among them.
    EXPECT_EQ(dictionary->count(), 9u);
    EXPECT_TRUE(dictionary->objectForKey("CFBundleIdentifier")->isEqual(Str("com.example.app").get()));
    EXPECT_EQ(as<NSNumber>(dictionary->objectForKey("count"))->longLongValue(), 42);
    EXPECT_EQ(as<NSNumber>(dictionary->objectForKey("negative"))->longLongValue(), -7);
    EXPECT_EQ(as<NSNumber>(dictionary->objectForKey("ratio"))->doubleValue(), 0.5);
    auto enabled = as<NSNumber>(dictionary->objectForKey("enabled"));
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled->type(), NSNumber::Type::Bool);
    EXPECT_TRUE(enabled->boolValue());
    EXPECT_FALSE(as<NSNumber>(dictionary->objectForKey("disabled"))->boolValue());
    auto blob = as<NSData>(dictionary->objectForKey("blob"));
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->vector(), (std::vector<std::uint8_t>{1, 2, 0, 0xFF}));
    auto when = as<NSDate>(dictionary->objectForKey("when"));
    ASSERT_TRUE(when);
    // XML keeps whole seconds; the binary form keeps the fraction.
    const double fraction = format == testing_bundles::PlistFormat::XML ? 0 : 0.5;
    // 978,307,200 seconds lie between 1970 and the 2001 reference date, so the binary case expects
    // 978,393,600.5 and the XML case 978,393,600.
    EXPECT_DOUBLE_EQ(when->timeIntervalSince1970(), 978307200.0 + 86400 + fraction);
    auto items = as<NSArray>(dictionary->objectForKey("list"));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->count(), 2u);
    EXPECT_TRUE(items->objectAtIndex(0)->isEqual(Str("a").get()));
    auto nested = as<NSDictionary>(items->objectAtIndex(1));
    ASSERT_TRUE(nested);
    EXPECT_TRUE(nested->objectForKey("k")->isEqual(Str("\xC3\xA9").get()));
  }
  plist_free(root);
}

TEST(PropertyListTest, MalformedInputGivesNullAndAReason) {
  auto binary = testing_bundles::plistOfTexts({{"a", "b"}, {"c", "d"}}, testing_bundles::PlistFormat::Binary);
  std::vector<std::uint8_t> corruptOffsets = binary;
  // The last 32 bytes are the trailer; filling them with 0xFF turns every size, count and offset
  // in it into a value far beyond the input.
  for (std::size_t i = corruptOffsets.size() - 32; i < corruptOffsets.size(); ++i)
    corruptOffsets[i] = 0xFF; // the trailer's sizes and offsets
  // "bplist00" alone has the binary header but no objects, table or trailer; halving the binary
  // list cuts its trailer off.
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},
      {"not XML", testing_bundles::bytesOf("hello")},
      {"unclosed XML", testing_bundles::bytesOf("<?xml version=\"1.0\"?><plist><dict><key>a</key>")},
      {"bare bplist magic", testing_bundles::bytesOf("bplist00")},
      {"truncated binary", std::vector<std::uint8_t>(binary.begin(), binary.begin() + binary.size() / 2)},
      {"corrupt binary trailer", corruptOffsets},
  };
  for (const auto& [name, bytes] : cases) {
    std::string error;
    EXPECT_EQ(PropertyList::read(bytes, &error), nullptr) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

// A binary property list of arrays written by hand: array i holds the arrays `children[i]`; array 0 is the top.
std::vector<std::uint8_t> binaryArrays(const std::vector<std::vector<std::uint32_t>>& children) {
  // References here are four bytes wide (the second 4 in the trailer), so they can point anywhere,
  // back up the chain included. For {{1}, {}}: object 0 is A1 00 00 00 01 at offset 8, object 1 is
  // A0 at offset 13, and the table starts at 14.
  std::vector<std::uint8_t> out = testing_bundles::bytesOf("bplist00");
  auto big = [&out](std::uint64_t value, int size) {
    for (int b = size - 1; b >= 0; --b)
      out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
  };
  std::vector<std::uint64_t> offsets;
  for (const auto& refs : children) {
    offsets.push_back(out.size());
    out.push_back(static_cast<std::uint8_t>(0xA0 | refs.size())); // fewer than 15 references each
    for (auto ref : refs)
      big(ref, 4);
  }
  const std::uint64_t table = out.size();
  for (auto offset : offsets)
    big(offset, 4);
  big(0, 6); // trailer: unused bytes, offset size, reference size, object count, top object, table offset
  big(4, 1);
  big(4, 1);
  big(children.size(), 8);
  big(0, 8);
  big(table, 8);
  return out;
}

std::vector<std::uint8_t> nestedBinaryArrays(std::uint32_t depth) {
  // Array i refers only to array i + 1 and the last is empty, so `depth` arrays nest `depth` deep
  // with nothing shared.
  std::vector<std::vector<std::uint32_t>> children(depth);
  for (std::uint32_t i = 0; i + 1 < depth; ++i)
    children[i] = {i + 1};
  return binaryArrays(children);
}

std::vector<std::uint8_t> nestedXMLArrays(int depth) {
  // Opens `depth` arrays and closes them in reverse order, a well-formed list whose only fault is
  // its depth.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  for (int i = 0; i < depth; ++i)
    xml += "<array>";
  for (int i = 0; i < depth; ++i)
    xml += "</array>";
  return testing_bundles::bytesOf(xml + "</plist>");
}

TEST(PropertyListTest, RefusesNestingDeeperThanItCanWalkSafely) {
  // Far deeper than the library's recursive parsers survive, and just past the limit.
  for (int depth : {600, 200000}) {
    for (const auto& bytes : {nestedXMLArrays(depth), nestedBinaryArrays(depth)}) {
      std::string error;
      EXPECT_EQ(PropertyList::read(bytes, &error), nullptr) << depth;
      EXPECT_EQ(error, "nesting too deep") << depth;
    }
  }
  // Within the limit both forms read.
  for (const auto& bytes : {nestedXMLArrays(500), nestedBinaryArrays(500)})
    EXPECT_TRUE(as<NSArray>(PropertyList::read(bytes)));
}

TEST(PropertyListTest, RefusesBinaryReferenceCyclesButReadsSharedObjects) {
  std::string error;
  // Array 0 leads to 1, 1 to 2, and 2 back to 0; following the references without a check would
  // never end.
  EXPECT_EQ(PropertyList::read(binaryArrays({{1}, {2}, {0}}), &error), nullptr);
  EXPECT_EQ(error, "malformed binary property list");
  // An array that refers to itself; only the null result is checked, since `error` still holds the
  // previous message.
  EXPECT_EQ(PropertyList::read(binaryArrays({{0}}), &error), nullptr);
  // One array referred to twice is no cycle.
  auto shared = as<NSArray>(PropertyList::read(binaryArrays({{1, 1}, {}}), &error));
  ASSERT_TRUE(shared) << error;
  EXPECT_EQ(shared->count(), 2u);
}

TEST(PropertyListTest, RefusesKeysTheLibraryCannotHold) {
  // A NUL inside a key, in either form, and a binary dictionary whose key is a number.
  const std::string xmlHead = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>";
  std::string rawNul = xmlHead + "a";
  rawNul += '\0';
  rawNul += "b</key><string>v</string></dict></plist>";
  auto binaryNul = testing_bundles::plistOfTexts({{"k", "v"}}, testing_bundles::PlistFormat::Binary);
  // The search takes the key "k" to be stored as a one-character ASCII text, marker 0x51 then 'k';
  // the value "v" has a different second byte, so the first match is the key.
  const std::vector<std::uint8_t> key = {0x51, 'k'};
  auto found = std::search(binaryNul.begin(), binaryNul.end(), key.begin(), key.end());
  ASSERT_NE(found, binaryNul.end());
  // The key's single character becomes NUL.
  found[1] = 0;
  auto numberKey = binaryNul;
  // numberKey is copied after the NUL was written, so the key turns into the one-byte integer 0.
  numberKey[found - binaryNul.begin()] = 0x10; // a one-byte integer in the key's place
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
      {"raw NUL in XML", testing_bundles::bytesOf(rawNul)},
      {"decimal reference", testing_bundles::bytesOf(xmlHead + "a&#0;</key><string>v</string></dict></plist>")},
      {"hexadecimal reference", testing_bundles::bytesOf(xmlHead + "&#x000;</key><string>v</string></dict></plist>")},
      {"NUL in a binary key", binaryNul},
      {"number as a binary key", numberKey},
  };
  for (const auto& [name, bytes] : cases) {
    std::string error;
    EXPECT_EQ(PropertyList::read(bytes, &error), nullptr) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

TEST(PropertyListTest, ReadsFilesAndReportsUnreadableOnes) {
  testing_bundles::TemporaryBundle bundle;
  bundle.writeInfo({{"CFBundleName", "Demo"}}, testing_bundles::PlistFormat::Binary);
  // The Info.plist is written in binary form and read back from disk by path.
  auto info = as<NSDictionary>(PropertyList::readFile(bundle.path() + "/Info.plist"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->objectForKey("CFBundleName")->isEqual(Str("Demo").get()));

  std::string error;
  EXPECT_EQ(PropertyList::readFile(bundle.path() + "/missing.plist", &error), nullptr);
  // A missing file gives null, with a reason naming the failure to open.
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

} // namespace
