#include "CRKit/data/NSData+Encoding.h"

#include "CRKit/errors/NSError+CRKit.h"
#include "platform/foundation/text/UTF16.h"
#include "platform/foundation/values/NSData+Base64.h"

#include <array>

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr std::uint8_t kNoDigit = 0xFF;

constexpr std::array<std::uint8_t, 256> makeNibbles() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table)
    entry = kNoDigit;
  for (int c = '0'; c <= '9'; ++c)
    table[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c)
    table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c)
    table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return table;
}
constexpr auto kNibbles = makeNibbles();

constexpr std::array<char, 512> makePairs() {
  std::array<char, 512> table{};
  for (int b = 0; b < 256; ++b) {
    table[2 * b] = kDigits[b >> 4];
    table[2 * b + 1] = kDigits[b & 15];
  }
  return table;
}
constexpr auto kPairs = makePairs();

Ref<NSData> invalidCharacter(std::string_view text, std::size_t position, Ref<Error>* error) {
  setError(error, cr_errorWithCodeDescription(CRErrorCodeHexDecodingFailed, "Invalid char '%c' at position %lu",
                                              static_cast<std::uint32_t>(NSUTF8CharacterAt(text, position)),
                                              static_cast<unsigned long>(position)));
  return nullptr;
}

} // namespace

std::string cr_hexString(const NSData& data) {
  std::string out(2 * data.length(), '\0');
  char* o = out.data();
  for (const std::uint8_t byte : data.span()) {
    o[0] = kPairs[2 * byte];
    o[1] = kPairs[2 * byte + 1];
    o += 2;
  }
  return out;
}

Ref<NSData> cr_dataWithHexString(std::string_view text, Ref<Error>* error) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::vector<std::uint8_t> out(n / 2);
  std::uint8_t flags = 0;
  // One pass in the common case: a text of hex digits only is ASCII, so its UTF-16 length is its byte count. The
  // length is measured in UTF-16 units only once something is wrong, and an odd length is reported first.
  if (n % 2 == 0) {
    for (std::size_t i = 0; i < n; i += 2) {
      const std::uint8_t high = kNibbles[s[i]];
      const std::uint8_t low = kNibbles[s[i + 1]];
      flags |= high | low;
      out[i / 2] = static_cast<std::uint8_t>((high << 4) | low);
    }
  }
  const bool valid = n % 2 == 0 && (flags & 0x80) == 0;
  if (valid)
    return std::make_shared<NSData>(std::move(out));
  if (const std::size_t length = NSUTF16Length(text); length % 2 != 0) {
    setError(error,
             cr_errorWithCodeDescription(CRErrorCodeHexDecodingFailed, "Given string's length should be even, got: %lu",
                                         static_cast<unsigned long>(length)));
    return nullptr;
  }
  // The walk goes on from the start: the first character that is no hex digit is the one reported. An even count
  // of UTF-16 units over an odd count of bytes always holds a character outside ASCII before the last byte.
  for (std::size_t k = 0; k < n; ++k)
    if (kNibbles[s[k]] & 0x80)
      return invalidCharacter(text, k, error);
  return invalidCharacter(text, n - 1, error);
}

std::string cr_base64(const NSData& data) {
  return base64EncodedString(data.span());
}

std::string cr_urlSafeBase64(const NSData& data) {
  std::string text = base64EncodedString(data.span());
  std::size_t kept = 0;
  for (char c : text) {
    if (c == '=')
      continue;
    text[kept++] = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  text.resize(kept);
  return text;
}

Ref<NSData> initWithURLSafeBase64EncodedString(std::string_view text) {
  // Mapping "-" and "_" back and padding happen inside the decoder, without a copy of the text.
  return detail::decodeBase64(text, (4 - text.size() % 4) % 4, true);
}
