// Checks shared by the kit's fuzz targets.
#pragma once

#include <string_view>

namespace fuzzing {

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
inline bool isValidUTF8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = s[i];
    // The lead byte sets the sequence length. A stray continuation byte (0x80 to 0xBF), 0xC0, 0xC1
    // and anything from 0xF5 up all get 0 and are rejected.
    std::size_t length = c < 0x80                 ? 1
                         : c >= 0xC2 && c <= 0xDF ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 0;
    // This also rejects a sequence cut off by the end of the text.
    if (length == 0 || text.size() - i < length)
      return false;
    // The second byte's range narrows for four lead bytes: E0 needs A0 or more, ED stops at 9F, F0
    // needs 90 or more, and F4 stops at 8F.
    unsigned char low = 0x80, high = 0xBF;
    if (c == 0xE0)
      low = 0xA0;
    if (c == 0xED)
      high = 0x9F;
    if (c == 0xF0)
      low = 0x90;
    if (c == 0xF4)
      high = 0x8F;
    if (length > 1 && (s[i + 1] < low || s[i + 1] > high))
      return false;
    // Any third and fourth bytes need only be continuation bytes of the form 10xxxxxx.
    for (std::size_t k = 2; k < length; ++k)
      if ((s[i + k] & 0xC0) != 0x80)
        return false;
    i += length;
  }
  return true;
}

} // namespace fuzzing
