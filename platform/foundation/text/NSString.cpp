/*
 * Registers the text class with a factory that makes an empty text and the NSCopying protocol, and
 * gives it a UTF-16 length, equality, a quoted description and a cached hash. Equality and hash
 * both read only the UTF-8 bytes, so texts equal by bytes hash alike.
 */
#include "platform/foundation/text/NSString.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/text/UTF16.h"

#include <cstdio>

CR_DEFINE_CLASS_WITH(NSString, Object, [](ClassInfo& c) {
  c.addProtocol("NSCopying");
  c.setFactory([] { return std::make_shared<NSString>(); });
})

std::size_t NSString::length() const {
  return NSUTF16Length(text_);
}

bool NSString::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* text = dynamic_cast<const NSString*>(other);
  return text && text->text_ == text_;
}

std::string NSString::quotedDescription() const {
  auto plain = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '.' || c == '/' || c == ':' || c == '-';
  };
  // An empty text is quoted, so it shows as "" instead of nothing.
  bool needsQuotes = text_.empty();
  for (unsigned char c : text_)
    if (!plain(c))
      needsQuotes = true;
  if (!needsQuotes)
    return text_;
  std::string out = "\"";
  for (unsigned char c : text_) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      // Other control bytes become a backslash and three octal digits (byte 0x01 prints as \001);
      // bytes from 0x7F up are copied unchanged, which keeps UTF-8 sequences whole.
      if (c < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\%03o", c);
        out += buffer;
      } else {
        out.push_back(static_cast<char>(c));
      }
    }
  }
  out += "\"";
  return out;
}

std::size_t NSString::hash() const {
  if (hashed_.load(std::memory_order_acquire))
    return hash_.load(std::memory_order_relaxed);
  // Racing first calls compute the same value; whichever stores last changes nothing.
  const std::size_t value = std::hash<std::string>()(text_);
  hash_.store(value, std::memory_order_relaxed);
  // Stored after hash_ with release order, so a reader that sees true here with acquire also sees
  // the value.
  hashed_.store(true, std::memory_order_release);
  return value;
}
