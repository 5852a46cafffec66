// Percent-encoding of URL parts: which characters a part may hold as they stand, and the encoding and decoding of
// the others. Shared by the URL types of the platform layer.
#pragma once

#include "platform/foundation/text/internal/HexDigit.h"

#include <cctype>
#include <string>
#include <string_view>

namespace detail {

inline bool isUnreservedURLCharacter(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// True when every "%" of `text` starts a three-character escape and every other character satisfies `allowed`.
template <class Allowed> bool isPercentEncodedText(std::string_view text, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0)
        return false;
      i += 2;
    } else if (!allowed(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  return true;
}

// Every character that `allowed` refuses, and every "%", as an upper-case escape.
template <class Allowed> std::string percentEncode(std::string_view text, Allowed allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c != '%' && allowed(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Escapes become their bytes; a "%" that starts no escape stays as it is.
inline std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

} // namespace detail
