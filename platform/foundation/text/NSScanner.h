// NSScanner: reads numbers from a text, left to right, the way the platform's scanner does.
//
// The text is held as UTF-16 and `scanLocation` counts UTF-16 units. Before each scan, characters of
// `charactersToBeSkipped` (white space and line breaks by default) are passed over. A failed scan leaves the
// location where it was.
//
//   NSScanner scanner(u"  0x1F rest");
//   unsigned value = 0;
//   scanner.scanHexInt(&value);  // true, value 31, scanLocation 6
//
// A scanner is a small mutable value used by one thread at a time.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/foundation/text/UTF16.h"

#include <cstdint>
#include <string>
#include <string_view>

class NSString;

class NSScanner : public Object {
  CR_OBJECT_CLASS(NSScanner, Object)

public:
  explicit NSScanner(std::u16string text) : text_(std::move(text)) {}
  // From UTF-8; malformed sequences read as U+FFFD.
  static Ref<NSScanner> scannerWithString(std::string_view utf8);
  static Ref<NSScanner> scannerWithString(const Ref<NSString>& text);

  const std::u16string& string() const { return text_; }
  std::size_t scanLocation() const { return location_; }
  // Raises NSRangeException beyond the end of the text.
  void setScanLocation(std::size_t location);
  // When false, nothing is skipped before a scan.
  bool skipsWhiteSpace() const { return skipsWhiteSpace_; }
  void setSkipsWhiteSpace(bool skips) { skipsWhiteSpace_ = skips; }
  // True when only skippable characters remain.
  bool isAtEnd() const;

  // Skips white space, an optional "0x" or "0X", then reads the run of hexadecimal digits of either case. Fails,
  // reading nothing, only when no digit can be read; the "0" of a prefix that no digit follows is read as the number
  // 0. A value too large for the result saturates at its maximum and still succeeds, the whole run being consumed.
  bool scanHexInt(unsigned* result);
  bool scanHexLongLong(unsigned long long* result);

private:
  bool scanHex(unsigned long long limit, unsigned long long* result);
  std::size_t skipped(std::size_t from) const;

  std::u16string text_;
  std::size_t location_ = 0;
  bool skipsWhiteSpace_ = true;
};

// True for the characters of the platform's white-space-and-newline set: Unicode space separators, tabs and line
// breaks.
bool NSCharacterIsWhitespaceOrNewline(char32_t c);
