/*
 * Decodes the first UTF-8 code point, upper-cases it with ICU's root locale, and appends the
 * remaining bytes unchanged. The NSString overload unwraps its text into this one.
 */
#include "CRKit/collections/NSString+Capitalization.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

std::string cr_capitalizedFirstLetterOfString(std::string_view text) {
  if (text.empty())
    return std::string();
  std::int32_t end = 0;
  UChar32 first;
  // U8_NEXT moves end past the first code point, to 2 for "ßa", and gives a negative value for
  // ill-formed bytes.
  U8_NEXT(text.data(), end, static_cast<std::int32_t>(text.size()), first);
  // A text that does not start with a valid character has no first letter to change.
  if (first < 0)
    return std::string(text);
  icu::UnicodeString letter(first);
  letter.toUpper(icu::Locale::getRoot());
  std::string result;
  letter.toUTF8String(result);
  result.append(text.substr(static_cast<std::size_t>(end)));
  return result;
}

Ref<NSString> cr_capitalizedFirstLetterOfString(const Ref<NSString>& text) {
  if (!text)
    return nullptr;
  if (text->empty())
    return text;
  return Str(cr_capitalizedFirstLetterOfString(std::string_view(text->string())));
}
