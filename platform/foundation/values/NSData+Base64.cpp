/*
 * Encodes bytes to padded standard Base64 and decodes it back, with one strict decoder that also
 * reads the URL-safe letters when asked.
 */
#include "platform/foundation/values/NSData+Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Bytes outside the alphabet map to kInvalid; the URL-safe table adds "-" and "_" as 62 and 63
// while still accepting "+" and "/".
constexpr std::array<std::uint8_t, 256> makeDecodeTable(bool urlSafe) {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table)
    entry = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  if (urlSafe) {
    table['-'] = 62;
    table['_'] = 63;
  }
  return table;
}
constexpr auto kDecode = makeDecodeTable(false);
constexpr auto kDecodeURLSafe = makeDecodeTable(true);

// Two output characters per 12 bits, so one lookup serves two characters.
std::array<char, 2 * 4096> makePairTable() {
  std::array<char, 2 * 4096> table{};
  for (std::size_t i = 0; i < 4096; ++i) {
    table[2 * i] = kAlphabet[i >> 6];
    table[2 * i + 1] = kAlphabet[i & 63];
  }
  return table;
}

} // namespace

std::string base64EncodedString(std::span<const std::uint8_t> bytes) {
  static const auto pairs = makePairTable();
  const std::size_t n = bytes.size();
  // Every started group of three bytes takes four characters: two bytes give (2 + 2) / 3 * 4 = 4.
  std::string out((n + 2) / 3 * 4, '\0');
  char* o = out.data();
  const std::uint8_t* in = bytes.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    const char* high = &pairs[2 * (v >> 12)];
    const char* low = &pairs[2 * (v & 0xFFF)];
    o[0] = high[0];
    o[1] = high[1];
    o[2] = low[0];
    o[3] = low[1];
  }
  // One byte left gives two characters and "=="; two bytes give three characters and "=".
  if (const std::size_t rest = n - i; rest > 0) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

Ref<NSData> dataWithBase64EncodedString(std::string_view text) {
  return detail::decodeBase64(text, 0, false);
}

Ref<NSData> detail::decodeBase64(std::string_view text, std::size_t padding, bool urlSafe) {
  const auto& decode = urlSafe ? kDecodeURLSafe : kDecode;
  // The caller's padding counts as virtual "=" characters, so length and quanta are checked on
  // text plus padding.
  const std::size_t n = text.size() + padding;
  if (n % 4 != 0 || padding > 3)
    return nullptr;
  if (n == 0)
    return std::make_shared<NSData>();
  // The last quantum, with the padding that the caller adds, is read apart from the full quanta before it.
  const std::size_t lastStart = n - 4;
  unsigned char last[4];
  // Positions past the real text are the virtual padding.
  for (std::size_t j = 0; j < 4; ++j)
    last[j] = lastStart + j < text.size() ? static_cast<unsigned char>(text[lastStart + j]) : '=';
  // Only "=" in the last one or two places counts as padding; "=" anywhere else decodes to
  // kInvalid and fails the check below.
  const std::size_t pads = last[3] != '=' ? 0 : last[2] != '=' ? 1 : 2;
  std::vector<std::uint8_t> out(lastStart / 4 * 3 + 3 - pads);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* o = out.data();
  std::uint32_t invalid = 0;
  for (std::size_t i = 0; i < lastStart; i += 4, o += 3) {
    const std::uint32_t a = decode[in[i]], b = decode[in[i + 1]], c = decode[in[i + 2]], d = decode[in[i + 3]];
    // Bad characters are gathered and tested once after the loop, so invalid text still runs the
    // whole loop before giving nullptr.
    invalid |= a | b | c | d;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  const std::uint32_t a = decode[last[0]], b = decode[last[1]];
  // Padded positions count as zero sextets.
  const std::uint32_t c = pads < 2 ? decode[last[2]] : 0;
  const std::uint32_t d = pads < 1 ? decode[last[3]] : 0;
  // kInvalid has the high bit that no sextet has, so one test covers every character.
  if ((invalid | a | b | c | d) & 0x80)
    return nullptr;
  // For "+/8=": lastStart 0, one pad, two output bytes; sextets 62, 63 and 60 give v = 0xFBFF00,
  // so the bytes written are FB FF.
  const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
  o[0] = static_cast<std::uint8_t>(v >> 16);
  if (pads < 2)
    o[1] = static_cast<std::uint8_t>(v >> 8);
  if (pads < 1)
    o[2] = static_cast<std::uint8_t>(v);
  return std::make_shared<NSData>(std::move(out));
}
