/*
 * Makes, parses, formats, compares and hashes 16-byte UUIDs. UUID() fills the bytes from OpenSSL's
 * generator and then stamps the version and variant bits. initWithUUIDString() and UUIDString()
 * convert between those bytes and the 36-character text form, putting dashes after bytes 4, 6, 8
 * and 10.
 */
#include "platform/foundation/values/NSUUID.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Precondition.h"

#include <openssl/rand.h>

#include <cstring>

CR_DEFINE_CLASS(NSUUID, Object)

Ref<NSUUID> NSUUID::UUID() {
  Bytes bytes;
  // RAND_bytes returns 1 only on success; any other result stops the process rather than handing
  // out a predictable identifier.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    preconditionFailure("NSUUID: the secure random generator failed");
  }
  // Sets the high nibble of byte 6 to 4, leaving its low nibble random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
  // Sets the top two bits of byte 8 to 10, leaving the other six random.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
  return std::make_shared<NSUUID>(bytes);
}

Ref<NSUUID> NSUUID::initWithUUIDString(std::string_view text) {
  if (text.size() != 36)
    return nullptr;
  // The bytes start at zero because each digit is ORed into its half, never assigned.
  Bytes bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Offsets 8, 13, 18 and 23 must hold dashes; the other 32 characters are hex digits, and an
    // earlier length check guarantees exactly 32 of them.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-')
        return nullptr;
      continue;
    }
    int value;
    if (c >= '0' && c <= '9')
      value = c - '0';
    else if (c >= 'a' && c <= 'f')
      value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      value = c - 'A' + 10;
    else
      return nullptr;
    // An even nibble index fills the high half and an odd one the low half, so "E6" at the start
    // gives byte 0 the value 0xE6.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? value : value << 4));
    ++nibble;
  }
  return std::make_shared<NSUUID>(bytes);
}

std::string NSUUID::UUIDString() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += '-';
    text += kHex[bytes_[i] >> 4];
    text += kHex[bytes_[i] & 15];
  }
  return text;
}

bool NSUUID::isEqual(const Object* other) const {
  auto* uuid = dynamic_cast<const NSUUID*>(other);
  return uuid && uuid->bytes_ == bytes_;
}

std::size_t NSUUID::hash() const {
  std::uint64_t halves[2];
  // The 16 bytes are copied into two 64-bit words and mixed, so every byte affects the hash.
  std::memcpy(halves, bytes_.data(), sizeof halves);
  return std::hash<std::uint64_t>()(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ULL));
}
