// Upper-casing the first letter of a text, as titles and generated key names need it.
//
//   cr_capitalizedFirstLetterOfString(Str("width"));  // "Width"
//   cr_capitalizedFirstLetterOfString(Str("ßa"));     // "SSa": the full case mapping may lengthen the text
//
// The first code point gets Unicode's full upper-case mapping (language-independent); the rest of the text stays
// as it is, and the empty text is returned unchanged. Pure functions, safe from any thread.
#pragma once

#include "platform/foundation/text/NSString.h"

#include <string>
#include <string_view>

Ref<NSString> cr_capitalizedFirstLetterOfString(const Ref<NSString>& text);
std::string cr_capitalizedFirstLetterOfString(std::string_view text);
