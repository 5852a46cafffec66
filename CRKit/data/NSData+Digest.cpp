/*
 * Computes MD5, SHA-1, SHA-256 and HMAC-SHA256 of byte buffers with the platform's digest and HMAC
 * functions, each into a new buffer of the digest's length. The text forms check the text's bytes
 * as strict UTF-8, copy them into a buffer, digest that through the byte forms and return the
 * digest as hex from cr_hexString. Text that fails the check is never digested.
 */
#include "CRKit/data/NSData+Digest.h"

#include "CRKit/data/NSData+Encoding.h"
#include "CRKit/errors/CRNullability.h"
#include "platform/crypto/CommonDigest.h"
#include "platform/crypto/CommonHMAC.h"

#include <string_view>

namespace {

// The digest function writes a whole digest through the pointer it gets, so the buffer is sized to
// Length before the call.
template <std::size_t Length, class Digest> Ref<NSData> digestOf(const NSData& data, Digest digest) {
  std::vector<std::uint8_t> out(Length);
  digest(data.bytes(), data.length(), out.data());
  return std::make_shared<NSData>(std::move(out));
}

// Strict UTF-8 (RFC 3629): no overlong forms, no encoded surrogates, nothing above U+10FFFF. A text that fails
// this could not have been encoded as UTF-8 by the platform either.
bool isValidUTF8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      // The narrowed second-byte bounds reject what the lead byte alone would allow. E0 80 80
      // would be an overlong U+0000 and fails because 80 is below A0. ED A0 80 would be the
      // surrogate U+D800 and fails because A0 is above 9F.
      if (c == 0xE0)
        low = 0xA0;
      if (c == 0xED)
        high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0)
        low = 0x90;
      if (c == 0xF4)
        high = 0x8F;
    } else {
      return false;
    }
    // The remaining length is tested before any continuation byte is read, and as a subtraction so
    // that i + length cannot overflow.
    if (n - i < length || s[i + 1] < low || s[i + 1] > high)
      return false;
    for (std::size_t k = 2; k < length; ++k)
      if ((s[i + k] & 0xC0) != 0x80)
        return false;
    i += length;
  }
  return true;
}

// Captureless lambdas convert to this plain function pointer.
Ref<NSString> hexDigest(const NSString& text, Ref<NSData> (*digest)(const NSData&)) {
  if (!isValidUTF8(text.string())) {
    CRLogNullabilityWarning();
    return nullptr;
  }
  const NSData bytes(std::vector<std::uint8_t>(text.string().begin(), text.string().end()));
  return Str(cr_hexString(*digest(bytes)));
}

} // namespace

Ref<NSData> cr_MD5(const NSData& data) {
  return digestOf<CC_MD5_DIGEST_LENGTH>(data, CC_MD5);
}
Ref<NSData> cr_SHA1(const NSData& data) {
  return digestOf<CC_SHA1_DIGEST_LENGTH>(data, CC_SHA1);
}
Ref<NSData> cr_SHA256(const NSData& data) {
  return digestOf<CC_SHA256_DIGEST_LENGTH>(data, CC_SHA256);
}
Ref<NSData> cr_HMACSHA256WithKey(const NSData& data, const NSData& key) {
  std::vector<std::uint8_t> out(CC_SHA256_DIGEST_LENGTH);
  CCHmac(kCCHmacAlgSHA256, key.bytes(), key.length(), data.bytes(), data.length(), out.data());
  return std::make_shared<NSData>(std::move(out));
}

Ref<NSString> cr_MD5(const NSString& text) {
  return hexDigest(text, [](const NSData& d) { return cr_MD5(d); });
}
Ref<NSString> cr_SHA1(const NSString& text) {
  return hexDigest(text, [](const NSData& d) { return cr_SHA1(d); });
}
Ref<NSString> cr_SHA256(const NSString& text) {
  return hexDigest(text, [](const NSData& d) { return cr_SHA256(d); });
}
// The check is done inline, because hexDigest's digest signature has no room for the key.
Ref<NSString> cr_HMACSHA256WithKey(const NSString& text, const NSData& key) {
  if (!isValidUTF8(text.string())) {
    CRLogNullabilityWarning();
    return nullptr;
  }
  const NSData bytes(std::vector<std::uint8_t>(text.string().begin(), text.string().end()));
  return Str(cr_hexString(*cr_HMACSHA256WithKey(bytes, key)));
}
