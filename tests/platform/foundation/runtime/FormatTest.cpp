/*
 * Tests Format, a printf-style formatter that also prints objects through %@. C conversions are
 * checked against fixed strings, and against snprintf over flags, widths, precisions and lengths.
 * Further cases cover object descriptions, positional arguments, missing or mismatched arguments,
 * unknown conversions and %C characters. The star-width results show that widths are capped at
 * 100000, whatever the format or the argument asks for.
 */
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

TEST(Format, CConversionsMatchPrintf) {
  // One value, 42, through plain, width, left-align, zero-pad and plus-sign conversions.
  EXPECT_EQ(Format("%d|%5d|%-5d|%05d|%+d", 42, 42, 42, 42, 42), "42|   42|42   |00042|+42");
  EXPECT_EQ(Format("%u %lu %llu %zu", 1u, 2ul, 3ull, std::size_t{4}), "1 2 3 4");
  EXPECT_EQ(Format("%x %X %#x %o", 255, 255, 255, 8), "ff FF 0xff 10");
  EXPECT_EQ(Format("%.3f %e %g", 1.5, 1000.0, 0.25), "1.500 1.000000e+03 0.25");
  EXPECT_EQ(Format("%s|%.2s|%4s|%c", "abc", "abc", "ab", 'z'), "abc|ab|  ab|z");
  // Star width and precision take their values from the argument list ahead of the value: 4 then 7
  // gives "   7", and 2 then 3.14159 gives "3.14".
  EXPECT_EQ(Format("%*d|%.*f", 4, 7, 2, 3.14159), "   7|3.14");
  EXPECT_EQ(Format("100%%"), "100%");
  // The int64 minimum is written as -max - 1 because its magnitude alone does not fit in a signed
  // literal.
  EXPECT_EQ(Format("%lld", std::int64_t{-9223372036854775807LL - 1}), "-9223372036854775808");
  EXPECT_EQ(Format("%llu", std::uint64_t{18446744073709551615ULL}), "18446744073709551615");
}

// The integer conversions against the C library's own printf, over flags, widths, precisions and lengths, at the
// edges where digit counts and signs change.
TEST(Format, IntegerConversionsAgreeWithSnprintf) {
  // The reference result from the C library; 128 bytes hold the widest case here, a 25-digit
  // precision.
  auto printed = [](const char* format, auto value) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return std::string(buffer);
  };
  const int ints[] = {0,
                      1,
                      -1,
                      9,
                      10,
                      -10,
                      99,
                      100,
                      101,
                      12345,
                      -12345,
                      1000000,
                      std::numeric_limits<int>::max(),
                      std::numeric_limits<int>::min()};
  // Includes combined and repeated flags, the apostrophe flag, and the hh and h lengths, which
  // narrow the int before printing.
  const char* intFormats[] = {"%d",  "%i",  "%u",  "%5d",     "%-5d|",  "%05d",    "%+d",  "% d", "%.3d", "%x",
                              "%#X", "%#o", "%'d", "%-+08d|", "%0-6i|", "%--+4d|", "%hhd", "%hd", "%hu",  "%hhu"};
  for (const char* format : intFormats)
    for (int value : ints)
      EXPECT_EQ(Format(format, value), printed(format, value)) << format << " " << value;

  const long long longs[] = {0,
                             -1,
                             7,
                             99999999,
                             100000000,
                             1234567890123LL,
                             -1234567890123LL,
                             std::numeric_limits<long long>::max(),
                             std::numeric_limits<long long>::min()};
  // %qd and %jd are expected to read a 64-bit value just as %lld does.
  const char* longFormats[] = {"%lld", "%lli", "%ld", "%qd", "%jd", "%20lld", "%-+lld|", "%llx", "%.25lld", "%llu"};
  for (const char* format : longFormats)
    for (long long value : longs)
      EXPECT_EQ(Format(format, value), printed(format, value)) << format << " " << value;

  // The middle two values straddle the point where the decimal digit count goes from 19 to 20.
  const unsigned long long unsignedLongs[] = {0, 10, 9999999999999999999ULL, 10000000000000000000ULL,
                                              std::numeric_limits<unsigned long long>::max()};
  const char* unsignedFormats[] = {"%llu", "%lu", "%zu", "%llx", "%llo", "%#llX", "%25llu"};
  for (const char* format : unsignedFormats)
    for (unsigned long long value : unsignedLongs)
      EXPECT_EQ(Format(format, value), printed(format, value)) << format << " " << value;

  // Without a length an argument is read as an int, as printf would read it.
  EXPECT_EQ(Format("%d", 5'000'000'000LL), printed("%d", static_cast<int>(5'000'000'000LL)));
  // For example, -1 narrowed to unsigned prints the largest unsigned int.
  EXPECT_EQ(Format("%u", -1LL), printed("%u", static_cast<unsigned>(-1)));
}

TEST(Format, ObjectConversionPrintsDescriptions) {
  Ref<NSString> absent;
  // A null Ref prints "(null)", as a null char pointer does below.
  EXPECT_EQ(Format("%@ and %@", Str("text"), absent), "text and (null)");
  EXPECT_EQ(Format("%@", NSNumber::numberWithDouble(0.5)), "0.5");
  // Arrays print as a parenthesised list on several lines with a four-space indent; a string
  // containing a space is quoted and a number is not.
  EXPECT_EQ(Format("%@", NSArray::arrayWithObjects({Num(1), Str("a b")})), "(\n    1,\n    \"a b\"\n)");
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(Format, PositionalArgumentsAndHostileFormatsAreSafe) {
  // n$ picks an argument by position, so "%2$@ %1$@" swaps the two.
  EXPECT_EQ(Format("%2$@ %1$@", Str("world"), Str("hello")), "hello world");
  // Missing arguments print nothing, %n writes nothing, an unknown conversion is copied.
  EXPECT_EQ(Format("%d %s %@ end"), "   end");
  // %n consumes its argument and writes nothing.
  EXPECT_EQ(Format("a%nb", 1), "ab");
  EXPECT_EQ(Format("%k"), "%k");
  // A lone % at the end is dropped.
  EXPECT_EQ(Format("trailing %"), "trailing ");
  // A mismatched argument is converted, not misread.
  EXPECT_EQ(Format("%d", 2.9), "2");
  EXPECT_EQ(Format("%f", 2), "2.000000");
  EXPECT_EQ(Format("%s", 17), "17");
  // Width is bounded so a hostile format cannot ask for gigabytes.
  EXPECT_LE(Format("%999999999d", 1).size(), 100001u);
}

TEST(Format, CharactersWithoutAUtf8FormPrintTheReplacementCharacter) {
  struct Case {
    std::uint32_t character;
    const char* text;
  };
  // Valid characters map to their UTF-8 bytes; surrogate values and values beyond the Unicode
  // range all expect the same replacement bytes.
  const Case cases[] = {
      {0x41, "A"},
      {0xE9, "\xC3\xA9"},
      {0x20AC, "\xE2\x82\xAC"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0xDC00, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.character);
    EXPECT_EQ(Format("%C", c.character), c.text);
  }
  // Widths count bytes, as for every other conversion.
  EXPECT_EQ(Format("[%5C]", 0xD801u), "[  \xEF\xBF\xBD]");
}

TEST(Format, StarWidthsAtTheIntegerLimitsAreBounded) {
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
  // The most negative width means left-aligned at the bound, the way any other negative width does.
  const std::string left = Format("%*d|", lowest, 7);
  // A width at the 100000 cap, plus the '|'.
  EXPECT_EQ(left.size(), 100000u + 1);
  EXPECT_EQ(left.substr(0, 2), "7 ");
  EXPECT_EQ(left.back(), '|');
  // The largest width right-aligns at the cap, so the digit comes last.
  const std::string right = Format("%*d", highest, 7);
  EXPECT_EQ(right.size(), 100000u);
  EXPECT_EQ(right.back(), '7');
  // A negative star width left-aligns: -3 gives "7" plus two spaces.
  EXPECT_EQ(Format("%*d", std::int64_t{-3}, 7), "7  ");
  // A negative star precision is ignored, so the default six digits are printed.
  EXPECT_EQ(Format("%.*f", lowest, 0.5), "0.500000");
}
