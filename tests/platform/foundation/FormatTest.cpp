/*
 * Checks that Format follows printf for C conversions and prints %@ arguments through their
 * descriptions, with (null) for an absent one. It also checks that Format stays well defined on
 * formats that do not match their arguments: positional indices, missing or mistyped arguments,
 * %n, unknown conversions and huge widths.
 */
#include "platform/foundation/Format.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

TEST(Format, CConversionsMatchPrintf) {
  // Each field shows one flag. Width 5 pads on the left, '-' pads on the right, '0' pads with
  // zeros and '+' forces the sign.
  EXPECT_EQ(Format("%d|%5d|%-5d|%05d|%+d", 42, 42, 42, 42, 42), "42|   42|42   |00042|+42");
  EXPECT_EQ(Format("%u %lu %llu %zu", 1u, 2ul, 3ull, std::size_t{4}), "1 2 3 4");
  EXPECT_EQ(Format("%x %X %#x %o", 255, 255, 255, 8), "ff FF 0xff 10");
  EXPECT_EQ(Format("%.3f %e %g", 1.5, 1000.0, 0.25), "1.500 1.000000e+03 0.25");
  EXPECT_EQ(Format("%s|%.2s|%4s|%c", "abc", "abc", "ab", 'z'), "abc|ab|  ab|z");
  // The star takes the width or precision from the argument before the value. So 4 pads 7 to four
  // columns, and 2 cuts 3.14159 to 3.14.
  EXPECT_EQ(Format("%*d|%.*f", 4, 7, 2, 3.14159), "   7|3.14");
  EXPECT_EQ(Format("100%%"), "100%");
  // The 64-bit extremes show any narrowing of an argument on its way to the output.
  EXPECT_EQ(Format("%lld", std::int64_t{-9223372036854775807LL - 1}), "-9223372036854775808");
  EXPECT_EQ(Format("%llu", std::uint64_t{18446744073709551615ULL}), "18446744073709551615");
}

TEST(Format, ObjectConversionPrintsDescriptions) {
  Ref<NSString> absent;
  EXPECT_EQ(Format("%@ and %@", Str("text"), absent), "text and (null)");
  EXPECT_EQ(Format("%@", NSNumber::numberWithDouble(0.5)), "0.5");
  EXPECT_EQ(Format("%@", NSArray::arrayWithObjects({Num(1), Str("a b")})), "(\n    1,\n    \"a b\"\n)");
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(Format, PositionalArgumentsAndHostileFormatsAreSafe) {
  EXPECT_EQ(Format("%2$@ %1$@", Str("world"), Str("hello")), "hello world");
  // Missing arguments print nothing, %n writes nothing, an unknown conversion is copied.
  EXPECT_EQ(Format("%d %s %@ end"), "   end");
  EXPECT_EQ(Format("a%nb", 1), "ab");
  EXPECT_EQ(Format("%k"), "%k");
  EXPECT_EQ(Format("trailing %"), "trailing ");
  // A mismatched argument is converted, not misread.
  EXPECT_EQ(Format("%d", 2.9), "2");
  EXPECT_EQ(Format("%f", 2), "2.000000");
  EXPECT_EQ(Format("%s", 17), "17");
  // Width is bounded so a hostile format cannot ask for gigabytes.
  EXPECT_LE(Format("%999999999d", 1).size(), 100001u);
}
