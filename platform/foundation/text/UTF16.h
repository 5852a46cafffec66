// UTF-16, the platform's unit of text: converting UTF-8 to UTF-16 and back, and the UTF-16 measures of UTF-8 text
// that the platform's lengths and offsets are counted in.
//
//   std::u16string units = NSUTF16FromUTF8("a\xF0\x9F\x98\x80");  // {u'a', 0xD83D, 0xDE00}
//   NSUTF16Length("a\xF0\x9F\x98\x80");                            // 3
//
// The conversions never fail: a malformed UTF-8 sequence (each maximal ill-formed part of it) and a lone surrogate
// become U+FFFD. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 to UTF-16 and back; malformed sequences and lone surrogates become U+FFFD.
std::u16string NSUTF16FromUTF8(std::string_view utf8);
std::string NSUTF8FromUTF16(std::u16string_view utf16);

// The number of UTF-16 units of a UTF-8 text, as the platform counts a text's length: one per character, two for a
// character beyond the Basic Multilingual Plane. Counted from the lead bytes alone, without decoding: a
// continuation byte counts nothing, any other byte one, or two from 0xF0 on, which for malformed text is what the
// lead bytes claim rather than what NSUTF16FromUTF8 makes of it.
std::size_t NSUTF16Length(std::string_view utf8);

// The character whose UTF-8 form starts at byte `offset` (which must lie inside the text); U+FFFD when no valid
// character starts there: a continuation byte, a truncated or overlong sequence, a surrogate, or a value past
// U+10FFFF.
char32_t NSUTF8CharacterAt(std::string_view utf8, std::size_t offset);
