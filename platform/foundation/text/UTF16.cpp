/*
 * Converts between UTF-8 and UTF-16 through ICU's substituting converters, and measures or decodes
 * UTF-8 by hand. Each conversion sizes its buffer for the worst case, lets ICU write U+FFFD for
 * ill-formed input and trims the buffer to the length ICU reports. Any ICU failure yields an empty
 * string. The length count and the character reader work on raw bytes without ICU.
 */
#include "platform/foundation/text/UTF16.h"

#include <unicode/ustring.h>

std::u16string NSUTF16FromUTF8(std::string_view utf8) {
  if (utf8.empty())
    return {};
  std::u16string out(utf8.size(), u'\0'); // never more UTF-16 units than UTF-8 bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status))
    return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string NSUTF8FromUTF16(std::u16string_view utf16) {
  if (utf16.empty())
    return {};
  std::string out(utf16.size() * 3, '\0'); // a UTF-16 unit needs at most three UTF-8 bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status))
    return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::size_t NSUTF16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80)
      continue;                 // continuation byte
    units += c >= 0xF0 ? 2 : 1; // four-byte sequences are surrogate pairs in UTF-16
  }
  return units;
}

char32_t NSUTF8CharacterAt(std::string_view utf8, std::size_t offset) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char c = s[offset];
  if (c < 0x80)
    return c;
  std::size_t length;
  char32_t value;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms. 0xF5 and
  // above, and a continuation byte met as a lead, fall to U+FFFD.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    value = c & 0x07;
  } else {
    return U'\uFFFD';
  }
  // Truncation: a three-byte lead two bytes before the end leaves 2 < 3.
  if (utf8.size() - offset < length)
    return U'\uFFFD';
  for (std::size_t k = 1; k < length; ++k) {
    if ((s[offset + k] & 0xC0) != 0x80)
      return U'\uFFFD';
    // Six payload bits per byte: E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC.
    value = (value << 6) | (s[offset + k] & 0x3F);
  }
  // Overlong forms decode below their length's minimum (E0 80 80 gives 0, below 0x800) and are
  // rejected.
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return U'\uFFFD';
  return value;
}
