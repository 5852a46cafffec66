/*
 * Encrypts into and decrypts out of the envelope with one-shot CCCrypt calls using AES and PKCS#7
 * padding. Encryption writes the ciphertext after a reserved 16-byte slot and fills that slot with
 * the IV only on success. Decryption takes the IV from the first 16 bytes and decrypts the rest.
 */
#include "CRKit/data/NSData+Encryption.h"

#include "CRKit/errors/NSError+CRKit.h"
#include "platform/crypto/CommonCryptor.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"

namespace {
constexpr const char* kEncryptMethod = "-[NSData(Encryption) cr_encryptWithKey:iv:error:]";
constexpr const char* kFile = "NSData+Encryption";
} // namespace

Ref<NSData> cr_encryptWithKey(const NSData& data, const NSData& key, const NSData& iv, Ref<Error>* error) {
  if (iv.length() != kCCBlockSizeAES128)
    raiseParameterAssertion("iv.length == kCCBlockSizeAES128", kEncryptMethod, kFile, __LINE__,
                            Format("IV must be exactly %u bytes long", static_cast<unsigned>(kCCBlockSizeAES128)));
  // The buffer leaves room for the IV slot plus up to one block of padding. For example, 20 plain
  // bytes give a 52-byte buffer; CCCrypt is offered the 36 bytes after the slot and writes 32.
  auto output = std::make_shared<NSMutableData>(std::vector<std::uint8_t>(data.length() + 2 * kCCBlockSizeAES128));
  std::size_t written = 0;
  const CCCryptorStatus status = CCCrypt(
      kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key.bytes(), key.length(), iv.bytes(), data.bytes(),
      data.length(), output->mutableBytes() + kCCBlockSizeAES128, output->length() - kCCBlockSizeAES128, &written);
  if (status != kCCSuccess) {
    setError(error, cr_errorWithCodeDescription(CRErrorCodeEncryptionFailed, "CCCrypt failed with status %d", status));
    return nullptr;
  }
  std::copy(iv.bytes(), iv.bytes() + kCCBlockSizeAES128, output->mutableBytes());
  // Trims the unused headroom, leaving 16 + 32 = 48 bytes in that example.
  output->setLength(kCCBlockSizeAES128 + written);
  return output;
}

Ref<NSData> cr_decryptWithKey(const NSData& data, const NSData& key, Ref<Error>* error) {
  if (data.length() < kCCBlockSizeAES128) {
    setError(error, cr_errorWithCodeDescription(
                        CRErrorCodeDecryptionFailed, "Data is too small: %lu, expected at least %d bytes",
                        static_cast<unsigned long>(data.length()), static_cast<int>(kCCBlockSizeAES128)));
    return nullptr;
  }
  const std::uint8_t* iv = data.bytes();
  const std::uint8_t* ciphertext = data.bytes() + kCCBlockSizeAES128;
  const std::size_t length = data.length() - kCCBlockSizeAES128;
  // PKCS#7 decryption yields no more than its input, so the ciphertext's length is enough for the
  // output.
  auto output = std::make_shared<NSMutableData>(std::vector<std::uint8_t>(length));
  if (length == 0)
    return output;
  std::size_t written = 0;
  const CCCryptorStatus status = CCCrypt(kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key.bytes(), key.length(),
                                         iv, ciphertext, length, output->mutableBytes(), length, &written);
  if (status != kCCSuccess) {
    setError(error, cr_errorWithCodeDescription(CRErrorCodeDecryptionFailed, "CCCrypt failed with status %d", status));
    return nullptr;
  }
  // written excludes the padding, so 32 ciphertext bytes of a 20-byte plain text shrink to 20.
  output->setLength(written);
  return output;
}
