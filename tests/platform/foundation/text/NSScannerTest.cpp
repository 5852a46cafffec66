/*
 * Checks NSScanner's hexadecimal scans and the UTF-8/UTF-16 conversions it relies on. A scan skips
 * leading whitespace, including non-ASCII spaces, and takes an optional 0x or 0X prefix only when
 * hex digits follow it. It stops at the first non-digit and saturates at the maximum of its result
 * type. A failed scan leaves both the value and the location untouched. Locations count UTF-16
 * units, and invalid input converts to U+FFFD.
 */
#include "platform/foundation/text/NSScanner.h"

#include "platform/foundation/runtime/Exception.h"

#include <gtest/gtest.h>

namespace {

struct HexCase {
  std::u16string text;
  bool scans;
  unsigned long long value; // when it scans
  std::size_t location;     // after the scan (unchanged, 0, on failure)
};

// Each case starts the value at 12345, so a failed scan can be shown to leave it unchanged.
TEST(NSScannerTest, ScanHexIntFollowsThePlatformAcceptanceRule) {
  const std::vector<HexCase> cases = {
      {u"FF", true, 255, 2},
      {u"ff", true, 255, 2},
      {u"aBc", true, 0xABC, 3},
      {u"0x1F", true, 31, 4},
      {u"0X1f", true, 31, 4},
      {u"  \t\n7", true, 7, 5},
      {u"\u00A0\u20037", true, 7, 3}, // no-break and em space
      {u"FG", true, 15, 1},           // reading stops at the first non-digit
      {u"F0G", true, 0xF0, 2},
      {u"0x", true, 0, 1}, // the zero is a digit; the x stays unread
      {u"0xG", true, 0, 1},
      {u"00", true, 0, 2},
      {u"GG", false, 0, 0},
      {u"", false, 0, 0},
      {u"   ", false, 0, 0},
      {u"x1", false, 0, 0},
      {u"-1", false, 0, 0},
      {u"+1", false, 0, 0},
      {u"\uFF11", false, 0, 0}, // a full-width digit is no hexadecimal digit
      {u"FFFFFFFF", true, 0xFFFFFFFF, 8},
      {u"100000000", true, 0xFFFFFFFF, 9}, // saturates, consuming the whole run
      {u"123456789ABCDEF0123", true, 0xFFFFFFFF, 19},
  };
  for (const auto& c : cases) {
    NSScanner scanner(c.text);
    unsigned value = 12345;
    const bool scanned = scanner.scanHexInt(&value);
    const std::string shown = NSUTF8FromUTF16(c.text);
    EXPECT_EQ(scanned, c.scans) << '"' << shown << '"';
    EXPECT_EQ(value, c.scans ? c.value : 12345u) << '"' << shown << '"';
    // A failed scan leaves the location at 0, even after skipping spaces as in the three-space
    // case.
    EXPECT_EQ(scanner.scanLocation(), c.location) << '"' << shown << '"';
  }
}

TEST(NSScannerTest, LongLongScansSaturateAtTheirOwnLimit) {
  // The 64-bit scan saturates at its own limit: ten F digits fit, while seventeen significant
  // digits overflow to all ones.
  NSScanner scanner(u"FFFFFFFFFF 1FFFFFFFFFFFFFFFF");
  unsigned long long value = 0;
  ASSERT_TRUE(scanner.scanHexLongLong(&value));
  EXPECT_EQ(value, 0xFFFFFFFFFFull);
  ASSERT_TRUE(scanner.scanHexLongLong(&value));
  EXPECT_EQ(value, ~0ull);
  // The second scan skipped the space and consumed every digit, so nothing is left.
  EXPECT_TRUE(scanner.isAtEnd());
}

TEST(NSScannerTest, LocationsCountUTF16Units) {
  auto scanner = NSScanner::scannerWithString("\xF0\x9F\x98\x80 AB"); // an emoji is two UTF-16 units
  EXPECT_EQ(scanner->string().size(), 5u);
  // At location 0 the emoji is no hex digit; a null result pointer is accepted here.
  EXPECT_FALSE(scanner->scanHexInt(nullptr));
  // The emoji occupies units 0 and 1, so location 2 is the space, which is skipped before AB.
  scanner->setScanLocation(2);
  unsigned value = 0;
  EXPECT_TRUE(scanner->scanHexInt(&value));
  EXPECT_EQ(value, 0xABu);
  EXPECT_EQ(scanner->scanLocation(), 5u);
  // Locations up to the length of 5 are valid; 6 raises.
  EXPECT_THROW(scanner->setScanLocation(6), Exception);
}

TEST(NSScannerTest, SkippingCanBeTurnedOff) {
  NSScanner scanner(u" 1");
  scanner.setSkipsWhiteSpace(false);
  // With skipping off, the leading space is no digit, so the scan fails and the space stays
  // unread.
  EXPECT_FALSE(scanner.scanHexInt(nullptr));
  EXPECT_FALSE(scanner.isAtEnd());
}

TEST(NSScannerTest, ConvertsBetweenUTF8AndUTF16) {
  EXPECT_EQ(NSUTF16FromUTF8("a\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
  EXPECT_EQ(NSUTF8FromUTF16(std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}), "a\xC3\xA9\xF0\x9F\x98\x80");
  // An invalid byte becomes U+FFFD.
  EXPECT_EQ(NSUTF16FromUTF8("a\xFF"), (std::u16string{u'a', 0xFFFD}));
  // A high surrogate without its low half becomes U+FFFD, and the following b is kept.
  EXPECT_EQ(NSUTF8FromUTF16(std::u16string{0xD800, u'b'}), "\xEF\xBF\xBD"
                                                           "b");
}

} // namespace
