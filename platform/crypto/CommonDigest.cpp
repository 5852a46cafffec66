/*
 * Computes MD5, SHA-1 and SHA-256 digests with one EVP_Digest call each, and each algorithm is
 * fetched once into a function-local static on its first use.
 */
#include "platform/crypto/CommonDigest.h"

#include "platform/foundation/runtime/Precondition.h"

#include <openssl/evp.h>

#include <string>

namespace {

// Digests fetched once by name, instead of the implicit fetch that every EVP_md5()-style call makes.
const EVP_MD* fetched(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  // A missing algorithm stops the process here, so no later call sees a null digest.
  if (!md)
    preconditionFailure(std::string("CommonDigest: the crypto library offers no ") + name);
  return md;
}

unsigned char* digest(const EVP_MD* md, const void* data, std::size_t length, unsigned char* out) {
  static const unsigned char kNothing = 0;
  // With length 0 the address of kNothing goes in place of data, so a null data pointer is allowed
  // and nothing is read through it.
  if (EVP_Digest(length ? data : &kNothing, length, out, nullptr, md, nullptr) != 1)
    preconditionFailure("CommonDigest: the crypto library failed to compute a digest");
  return out;
}

} // namespace

unsigned char* CC_MD5(const void* data, std::size_t length, unsigned char* md) {
  static const EVP_MD* algorithm = fetched("MD5");
  return digest(algorithm, data, length, md);
}

unsigned char* CC_SHA1(const void* data, std::size_t length, unsigned char* md) {
  static const EVP_MD* algorithm = fetched("SHA1");
  return digest(algorithm, data, length, md);
}

unsigned char* CC_SHA256(const void* data, std::size_t length, unsigned char* md) {
  static const EVP_MD* algorithm = fetched("SHA256");
  return digest(algorithm, data, length, md);
}
