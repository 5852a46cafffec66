#include "platform/foundation/text/UTF16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The UTF-16 units are Python's `bytes.decode("utf-8", "replace")`, an independent decoder that replaces each
// maximal ill-formed part with one U+FFFD as ICU does. The length counts lead bytes (NSString's `length`) and the
// character is the one starting at byte 0, as the hex decoder's error names it.
struct UTF8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
  std::size_t length;
  char32_t first;
  bool valid;
};

const UTF8Case kUTF8Cases[] = {
    {"empty", "", u"", 0, 0, true},
    {"ASCII", "abc", u"abc", 3, U'a', true},
    {"two bytes", "\xC3\xA9", {0xE9}, 1, 0xE9, true},
    {"three bytes", "\xE2\x82\xAC", {0x20AC}, 1, 0x20AC, true},
    {"last of the BMP", "\xEF\xBF\xBF", {0xFFFF}, 1, 0xFFFF, true},
    {"surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, 2, 0x1F600, true},
    {"last code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}, 2, 0x10FFFF, true},
    {"truncated", "\xE2\x82", {0xFFFD}, 1, 0xFFFD, false},
    {"truncated after ASCII", "a\xF0\x9F\x98", {u'a', 0xFFFD}, 3, U'a', false},
    {"overlong", "\xC0\x80", {0xFFFD, 0xFFFD}, 1, 0xFFFD, false},
    {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, 1, 0xFFFD, false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, 2, 0xFFFD, false},
    {"lone continuation", "\x80", {0xFFFD}, 0, 0xFFFD, false},
    {"never a lead byte", "\xFF", {0xFFFD}, 2, 0xFFFD, false},
    {"lead without continuation", "\xC3(", {0xFFFD, u'('}, 2, 0xFFFD, false},
};

TEST(UTF16Test, MeasuresAndConvertsUTF8) {
  for (const UTF8Case& c : kUTF8Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NSUTF16FromUTF8(c.utf8), c.utf16);
    EXPECT_EQ(NSUTF16Length(c.utf8), c.length);
    if (!c.utf8.empty()) {
      EXPECT_EQ(NSUTF8CharacterAt(c.utf8, 0), c.first);
    }
    if (c.valid) {
      EXPECT_EQ(NSUTF16Length(c.utf8), c.utf16.size()) << "valid text: the count is the conversion's length";
      EXPECT_EQ(NSUTF8FromUTF16(c.utf16), c.utf8) << "valid text comes back unchanged";
    }
  }
  // Offsets past the first character: the second half of a pair is no character start.
  const std::string text = "x\xF0\x9F\x98\x80y";
  EXPECT_EQ(NSUTF8CharacterAt(text, 1), char32_t{0x1F600});
  EXPECT_EQ(NSUTF8CharacterAt(text, 2), char32_t{0xFFFD});
  EXPECT_EQ(NSUTF8CharacterAt(text, 5), U'y');
}

TEST(UTF16Test, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {"BMP", {u'a', 0xE9, 0x20AC, 0xFFFF}, "a\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"},
      {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"high alone",
       {0xD800, u'b'},
       "\xEF\xBF\xBD"
       "b"},
      {"low alone", {0xDC00}, "\xEF\xBF\xBD"},
      {"high at the end", {u'a', 0xDBFF}, "a\xEF\xBF\xBD"},
      {"pair reversed", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NSUTF8FromUTF16(c.utf16), c.utf8);
  }
}

} // namespace
