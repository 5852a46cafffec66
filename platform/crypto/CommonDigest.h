// CommonDigest: one-shot message digests with the platform's call names, here over OpenSSL 3's EVP interface.
// MD5 (RFC 1321) stands in for the platform's CryptoKit `Insecure.MD5` as well.
//
//   unsigned char digest[CC_SHA256_DIGEST_LENGTH];
//   CC_SHA256(bytes, length, digest);
//
// Each call reads `length` bytes at `data` (which may be null when `length` is 0), writes the digest to `md` and
// returns `md`. Stateless; safe from any thread. A failure of the crypto library (it has no reason to fail for
// these algorithms) stops the process through the platform's precondition, since no caller could go on with a
// wrong digest.
#pragma once

#include <cstddef>

inline constexpr std::size_t CC_MD5_DIGEST_LENGTH = 16;
inline constexpr std::size_t CC_SHA1_DIGEST_LENGTH = 20;
inline constexpr std::size_t CC_SHA256_DIGEST_LENGTH = 32;

unsigned char* CC_MD5(const void* data, std::size_t length, unsigned char* md);
unsigned char* CC_SHA1(const void* data, std::size_t length, unsigned char* md);
unsigned char* CC_SHA256(const void* data, std::size_t length, unsigned char* md);
