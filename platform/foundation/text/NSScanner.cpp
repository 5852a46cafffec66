/*
 * Implements hexadecimal scanning over UTF-16 text. Each scan first moves past skippable
 * characters with skipped. scanHex then reads an optional prefix and a digit run, saturating at a
 * limit given by the caller, and updates location_ only on success. scanHexInt and scanHexLongLong
 * differ only in the limit they pass.
 */
#include "platform/foundation/text/NSScanner.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/text/internal/HexDigit.h"

#include <unicode/uchar.h>

#include <limits>

CR_DEFINE_CLASS(NSScanner, Object)

bool NSCharacterIsWhitespaceOrNewline(char32_t c) {
  // These control characters, the space and 0x85 are not in ICU's separator categories, so they
  // are tested by code first.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85)
    return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

Ref<NSScanner> NSScanner::scannerWithString(std::string_view utf8) {
  return std::make_shared<NSScanner>(NSUTF16FromUTF8(utf8));
}

Ref<NSScanner> NSScanner::scannerWithString(const Ref<NSString>& text) {
  // A null text gives a scanner over the empty string.
  return scannerWithString(text ? std::string_view(text->string()) : std::string_view());
}

void NSScanner::setScanLocation(std::size_t location) {
  if (location > text_.size())
    throw Exception(NSRangeException,
                    Format("-[NSScanner setScanLocation:]: Index %llu out of bounds; string length %llu",
                           static_cast<unsigned long long>(location), static_cast<unsigned long long>(text_.size())));
  location_ = location;
}

std::size_t NSScanner::skipped(std::size_t from) const {
  if (!skipsWhiteSpace_)
    return from;
  while (from < text_.size()) {
    char32_t c = text_[from];
    std::size_t width = 1;
    // A valid surrogate pair is tested as one code point and passed over as two units. A lone
    // surrogate is tested by itself and is not white space.
    if (U16_IS_LEAD(c) && from + 1 < text_.size() && U16_IS_TRAIL(text_[from + 1])) {
      c = U16_GET_SUPPLEMENTARY(c, text_[from + 1]);
      width = 2;
    }
    if (!NSCharacterIsWhitespaceOrNewline(c))
      break;
    from += width;
  }
  return from;
}

bool NSScanner::isAtEnd() const {
  return skipped(location_) == text_.size();
}

bool NSScanner::scanHex(unsigned long long limit, unsigned long long* result) {
  std::size_t at = skipped(location_);
  const std::size_t start = at;
  if (at + 1 < text_.size() && text_[at] == u'0' && (text_[at + 1] == u'x' || text_[at + 1] == u'X'))
    at += 2;
  if (at == text_.size() || detail::hexDigitValue(text_[at]) < 0) {
    if (at == start)
      return false;
    // "0x" without digits: the zero is the number, the "x" stays unread.
    location_ = start + 1;
    if (result)
      *result = 0;
    return true;
  }
  unsigned long long value = 0;
  // Before each multiply, value is compared with (limit - digit) / 16. Once the next step would
  // pass the limit, value is pinned there and stays pinned for the rest of the run. With limit
  // 4294967295, the digits 100000000 end at 4294967295, yet all nine digits are consumed.
  for (int digit; at < text_.size() && (digit = detail::hexDigitValue(text_[at])) >= 0; ++at)
    value = value > (limit - static_cast<unsigned>(digit)) / 16 ? limit : value * 16 + static_cast<unsigned>(digit);
  location_ = at;
  if (result)
    *result = value;
  return true;
}

bool NSScanner::scanHexInt(unsigned* result) {
  unsigned long long value = 0;
  // The limit keeps value within the range of unsigned, so the cast below loses nothing.
  if (!scanHex(std::numeric_limits<unsigned>::max(), &value))
    return false;
  if (result)
    *result = static_cast<unsigned>(value);
  return true;
}

bool NSScanner::scanHexLongLong(unsigned long long* result) {
  return scanHex(std::numeric_limits<unsigned long long>::max(), result);
}
