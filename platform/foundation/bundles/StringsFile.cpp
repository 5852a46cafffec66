/*
 * Turns the bytes of a strings file into a table from key to text. A binary property list goes
 * straight to the property-list reader. Other bytes are decoded by decode from UTF-16 with a
 * byte-order mark, or from UTF-8, into UTF-8 text. Text that looks like XML goes to the
 * property-list reader as well. Everything else goes through TextParser, which reads `key =
 * value;` and `key;` entries between spaces and comments. TextParser signals an error by throwing
 * ParseError with its byte offset, which parse turns into a line number in the result's reason.
 */
#include "platform/foundation/bundles/StringsFile.h"

#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/text/internal/HexDigit.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <limits>
#include <string_view>

namespace {

// Thrown inside the parser only; `parse` turns it into the result's reason.
struct ParseError {
  std::string reason;
  // Byte offset in the decoded UTF-8 text, turned into a line by lineAt.
  std::size_t offset;
};

// Encodes one code point as one to four UTF-8 bytes; for example 0xE9 becomes 0xC3 0xA9.
void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isUnquotedCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

class TextParser {
public:
  explicit TextParser(std::string_view text) : text_(text) {}

  StringsFile::Table parse() {
    StringsFile::Table table;
    // Spaces and comments are skipped before each entry and once more at the end, so trailing
    // comments leave the loop cleanly.
    for (skipSpaceAndComments(); pos_ < text_.size(); skipSpaceAndComments()) {
      std::string key = readString("a key");
      skipSpaceAndComments();
      // The short form `key;` maps the key to itself.
      if (peek() == ';') {
        ++pos_;
        std::string value = key;
        table.insert_or_assign(std::move(key), std::move(value));
        continue;
      }
      if (peek() != '=')
        fail("expected '=' or ';' after the key");
      ++pos_;
      skipSpaceAndComments();
      std::string value = readString("a value");
      skipSpaceAndComments();
      if (peek() != ';')
        fail("expected ';' after the value");
      ++pos_;
      // A repeated key keeps the last value.
      table.insert_or_assign(std::move(key), std::move(value));
    }
    return table;
  }

private:
  // Answers '\0' past the end, so the checks for '=' and ';' fail with their usual message at end
  // of text.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  [[noreturn]] void fail(std::string reason) const { throw ParseError{std::move(reason), pos_}; }

  void skipSpaceAndComments() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (text_.compare(pos_, 2, "//") == 0) {
        const auto end = text_.find('\n', pos_);
        // A line comment on the last line may end without a newline.
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        const auto end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos)
          fail("unterminated comment");
        pos_ = end + 2;
      } else {
        break;
      }
    }
  }

  std::string readString(const char* what) {
    if (peek() == '"')
      return readQuoted();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isUnquotedCharacter(text_[pos_]))
      ++pos_;
    // Nothing readable here, such as '=' where a key should start, fails as "expected a key".
    if (pos_ == start)
      fail(std::string("expected ") + what);
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string readQuoted() {
    const std::size_t opening = pos_++;
    std::string out;
    char16_t pendingHigh = 0; // a high surrogate waiting for its low half
    auto flushPending = [&] {
      if (pendingHigh)
        appendUTF8(out, 0xFFFD);
      pendingHigh = 0;
    };
    while (true) {
      if (pos_ >= text_.size()) {
        // The error is reported at the opening quote, so the line points to where the string
        // began.
        pos_ = opening;
        fail("unterminated quoted string");
      }
      const char c = text_[pos_++];
      if (c == '"')
        break;
      if (c != '\\') {
        flushPending();
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) {
        pos_ = opening;
        fail("unterminated quoted string");
      }
      const char e = text_[pos_++];
      if (e == 'U' || e == 'u') {
        unsigned unit = 0;
        int digits = 0;
        // Takes up to four hex digits and accepts fewer: "\U00E9" gives 0xE9, and "\U41z" gives
        // 0x41 followed by 'z'.
        for (int d; digits < 4 && pos_ < text_.size() && (d = detail::hexDigitValue(text_[pos_])) >= 0;
             ++digits, ++pos_)
          unit = unit * 16 + static_cast<unsigned>(d);
        if (digits == 0)
          fail("expected hexadecimal digits after \\U");
        // A high surrogate waits for its low half: "\UD83D\UDE00" gives U+1F600. A lone half of
        // either kind becomes U+FFFD.
        if (U16_IS_LEAD(unit)) {
          flushPending();
          pendingHigh = static_cast<char16_t>(unit);
        } else if (U16_IS_TRAIL(unit)) {
          if (pendingHigh)
            appendUTF8(out, U16_GET_SUPPLEMENTARY(pendingHigh, unit));
          else
            appendUTF8(out, 0xFFFD);
          pendingHigh = 0;
        } else {
          flushPending();
          appendUTF8(out, unit);
        }
        continue;
      }
      flushPending();
      // Takes up to three octal digits and encodes the result as a code point, so "\101" gives 'A'
      // and "\377" gives U+00FF as two UTF-8 bytes.
      if (e >= '0' && e <= '7') {
        unsigned value = static_cast<unsigned>(e - '0');
        for (int n = 1; n < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++n)
          value = value * 8 + static_cast<unsigned>(text_[pos_++] - '0');
        appendUTF8(out, value);
        continue;
      }
      switch (e) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      default: // \" \' \\ and any other character stand for themselves
        out += e;
        break;
      }
    }
    // A high surrogate just before the closing quote also becomes U+FFFD.
    flushPending();
    return out;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::size_t lineAt(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    line += text[i] == '\n';
  return line;
}

// The UTF-8 text of the bytes, or a reason in `error`.
std::optional<std::string> decode(std::span<const std::uint8_t> bytes, std::string& error) {
  const bool littleEndian = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  const bool bigEndian = bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  // UTF-16 is recognised only by its byte-order mark; other text is taken as UTF-8.
  if (littleEndian || bigEndian) {
    if (bytes.size() % 2 != 0) {
      error = "UTF-16 text with an odd number of bytes";
      return std::nullopt;
    }
    std::u16string units;
    units.reserve(bytes.size() / 2 - 1);
    for (std::size_t i = 2; i < bytes.size(); i += 2)
      units += static_cast<char16_t>(littleEndian ? bytes[i] | bytes[i + 1] << 8 : bytes[i] << 8 | bytes[i + 1]);
    // Each UTF-16 unit needs at most three UTF-8 bytes, so units × 3 is a large enough buffer, and
    // that size must fit in an int32_t.
    if (units.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3)) {
      error = "file too large";
      return std::nullopt;
    }
    std::string out(units.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, units.data(), static_cast<int32_t>(units.size()),
                &status);
    // Any failure reported by ICU's conversion is answered as malformed text.
    if (U_FAILURE(status)) {
      error = "malformed UTF-16 text";
      return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  std::size_t start = 0;
  // A UTF-8 byte-order mark is dropped before the text is checked and returned.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    start = 3;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()) + start, bytes.size() - start);
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    error = "file too large";
    return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // A pre-flight call with no buffer only validates. Valid input that is not empty reports
  // U_BUFFER_OVERFLOW_ERROR, which is not a failure here.
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    error = "malformed UTF-8 text";
    return std::nullopt;
  }
  return std::string(text);
}

bool looksLikeXML(std::string_view text) {
  // Leading white space is allowed before the XML declaration, plist tag or DOCTYPE.
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos &&
         (text.compare(first, 5, "<?xml") == 0 || text.compare(first, 6, "<plist") == 0 ||
          text.compare(first, 9, "<!DOCTYPE") == 0);
}

StringsFile::Result fromPropertyList(std::span<const std::uint8_t> bytes) {
  std::string error;
  Id root = PropertyList::read(bytes, &error);
  if (!root)
    return {std::nullopt, error};
  auto dictionary = as<NSDictionary>(root);
  if (!dictionary)
    return {std::nullopt, "the property list's root is no dictionary"};
  StringsFile::Table table;
  for (const auto& [key, value] : dictionary->entries()) {
    auto text = as<NSString>(value);
    // One non-text value rejects the whole file.
    if (!text)
      return {std::nullopt, "the value for key \"" + describe(key) + "\" is no text"};
    table.insert_or_assign(as<NSString>(key)->string(), text->string());
  }
  return {std::move(table), {}};
}

} // namespace

StringsFile::Result StringsFile::parse(std::span<const std::uint8_t> bytes) {
  // Checked on the raw bytes, before decoding, because a binary property list is not text.
  if (PropertyList::isBinary(bytes))
    return fromPropertyList(bytes);
  std::string error;
  auto text = decode(bytes, error);
  if (!text)
    return {std::nullopt, error};
  if (looksLikeXML(*text))
    return fromPropertyList(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  try {
    return {TextParser(*text).parse(), {}};
  } catch (const ParseError& e) {
    return {std::nullopt, e.reason + " at line " + std::to_string(lineAt(*text, e.offset))};
  }
}
