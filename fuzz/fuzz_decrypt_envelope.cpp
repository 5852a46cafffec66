// Arbitrary envelopes to AES decryption under keys of every length (the first byte picks it): a failure is an
// error, and what decrypts encrypts back to the same envelope under its own IV.
#include "CRKit/data/NSData+Encryption.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  static const std::size_t kKeyLengths[] = {16, 24, 32, 0, 15, 20};
  const std::size_t keyLength = kKeyLengths[data[0] % 6];
  const NSData key(std::vector<std::uint8_t>(keyLength, 0x42));
  const NSData envelope(std::vector<std::uint8_t>(data + 1, data + size));
  Ref<Error> error;
  auto plain = cr_decryptWithKey(envelope, key, &error);
  if (!plain) {
    if (!error)
      std::abort();
    return 0;
  }
  if (envelope.length() == 16)
    return plain->length() == 0 ? 0 : (std::abort(), 0);
  const NSData iv(std::vector<std::uint8_t>(envelope.bytes(), envelope.bytes() + 16));
  auto sealed = cr_encryptWithKey(*plain, key, iv);
  if (!sealed || !sealed->isEqual(&envelope))
    std::abort();
  return 0;
}
