// CommonHMAC: one-shot keyed-hash message authentication codes (RFC 2104) with the platform's call, here over
// OpenSSL 3.
//
//   unsigned char mac[CC_SHA256_DIGEST_LENGTH];
//   CCHmac(kCCHmacAlgSHA256, key, keyLength, message, messageLength, mac);
//
// Any key length is allowed (an empty key included); `macOut` receives the digest length of the algorithm. An
// unknown algorithm or a failure of the crypto library stops the process through the platform's precondition.
// Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

using CCHmacAlgorithm = std::uint32_t;
enum : CCHmacAlgorithm { kCCHmacAlgSHA1 = 0, kCCHmacAlgMD5 = 1, kCCHmacAlgSHA256 = 2 };

void CCHmac(CCHmacAlgorithm algorithm, const void* key, std::size_t keyLength, const void* data, std::size_t dataLength,
            void* macOut);
