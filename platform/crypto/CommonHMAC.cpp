#include "platform/crypto/CommonHMAC.h"

#include "platform/foundation/runtime/Precondition.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <string>

namespace {

const EVP_MD* fetched(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (!md)
    preconditionFailure(std::string("CCHmac: the crypto library offers no ") + name);
  return md;
}

const EVP_MD* hmacDigest(CCHmacAlgorithm algorithm) {
  static const EVP_MD* sha1 = fetched("SHA1");
  static const EVP_MD* md5 = fetched("MD5");
  static const EVP_MD* sha256 = fetched("SHA256");
  switch (algorithm) {
  case kCCHmacAlgSHA1:
    return sha1;
  case kCCHmacAlgMD5:
    return md5;
  case kCCHmacAlgSHA256:
    return sha256;
  default:
    preconditionFailure("CCHmac: unknown algorithm " + std::to_string(algorithm));
  }
}

} // namespace

void CCHmac(CCHmacAlgorithm algorithm, const void* key, std::size_t keyLength, const void* data, std::size_t dataLength,
            void* macOut) {
  static const unsigned char kNothing = 0;
  const EVP_MD* md = hmacDigest(algorithm);
  unsigned int written = 0;
  unsigned char hashedKey[EVP_MAX_MD_SIZE];
  if (keyLength > static_cast<std::size_t>(INT_MAX)) {
    // RFC 2104 hashes a key longer than a block anyway; doing it here keeps the length within HMAC()'s int.
    unsigned int hashedLength = 0;
    if (EVP_Digest(key, keyLength, hashedKey, &hashedLength, md, nullptr) != 1)
      preconditionFailure("CCHmac: the crypto library failed to hash the key");
    key = hashedKey;
    keyLength = hashedLength;
  }
  // HMAC() treats a null key as "reuse the previous key"; an empty key must be an empty key.
  if (!HMAC(md, keyLength ? key : &kNothing, static_cast<int>(keyLength),
            dataLength ? static_cast<const unsigned char*>(data) : &kNothing, dataLength,
            static_cast<unsigned char*>(macOut), &written))
    preconditionFailure("CCHmac: the crypto library failed to compute a code");
}
