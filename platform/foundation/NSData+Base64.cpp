/*
 * Encodes bytes as padded Base64 text and decodes such text back into NSData. Encoding fetches two
 * output characters per 12 input bits from a pair table built on first use. Decoding maps each
 * character through a 256-entry table and returns nullptr for text whose length is not a multiple
 * of four or that holds a character outside the alphabet.
 */
#include "platform/foundation/NSData+Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table)
    entry = kInvalid;
  // Every other byte keeps kInvalid, '=' included, so a '=' anywhere but the checked padding
  // positions fails decoding.
  for (std::uint8_t i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = makeDecodeTable();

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
  // Each group of three bytes, or a final partial group, gives four characters: 4 bytes give (4 +
  // 2) / 3 * 4 = 8.
  std::string out((n + 2) / 3 * 4, '\0');
  char* o = out.data();
  const std::uint8_t* in = bytes.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    // The top 12 bits select the first two characters and the low 12 bits the last two.
    const char* high = &pairs[2 * (v >> 12)];
    const char* low = &pairs[2 * (v & 0xFFF)];
    o[0] = high[0];
    o[1] = high[1];
    o[2] = low[0];
    o[3] = low[1];
  }
  if (const std::size_t rest = n - i; rest > 0) {
    // A missing second byte reads as zero; one leftover byte gives two characters and two '=', two
    // leftover bytes give three characters and one '='.
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

Ref<NSData> dataWithBase64EncodedString(std::string_view text) {
  const std::size_t n = text.size();
  if (n % 4 != 0)
    return nullptr;
  if (n == 0)
    return std::make_shared<NSData>();
  // Only the last two characters are checked for padding: 8 characters ending in one '=' give 8 /
  // 4 * 3 - 1 = 5 bytes.
  const std::size_t padding = text[n - 1] != '=' ? 0 : text[n - 2] != '=' ? 1 : 2;
  std::vector<std::uint8_t> out(n / 4 * 3 - padding);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* o = out.data();
  // The padded last quantum is decoded separately below, so the loop covers only the quanta
  // without padding.
  const std::size_t full = padding ? n - 4 : n;
  std::uint32_t invalid = 0;
  for (std::size_t i = 0; i < full; i += 4, o += 3) {
    const std::uint32_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
    invalid |= a | b | c | d;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  // kInvalid has the high bit that no sextet has, so one test covers every character of the full quanta.
  if (invalid & 0x80)
    return nullptr;
  if (padding) {
    const std::size_t i = n - 4;
    const std::uint32_t a = kDecode[in[i]], b = kDecode[in[i + 1]];
    const std::uint32_t c = padding == 1 ? kDecode[in[i + 2]] : 0;
    if ((a | b | c) & 0x80)
      return nullptr;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6);
    o[0] = static_cast<std::uint8_t>(v >> 16);
    if (padding == 1)
      o[1] = static_cast<std::uint8_t>(v >> 8);
  }
  return std::make_shared<NSData>(std::move(out));
}
