/*
 * Implements CCCrypt for AES over OpenSSL's EVP. Parameters are checked in a fixed order before
 * any context is made: operation, algorithm, options, key size, pointers, alignment, then output
 * size. The cipher comes from a table fetched once. EVP's own padding is switched off, so PKCS#7
 * padding is added and checked here over whole blocks.
 */
#include "platform/crypto/CommonCryptor.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>

namespace {

// The six AES ciphers, fetched once: fetching by name takes a lock and a lookup that every call would repeat.
struct AesCiphers {
  std::array<EVP_CIPHER*, 3> cbc{};
  std::array<EVP_CIPHER*, 3> ecb{};
  AesCiphers() {
    static constexpr const char* kCbc[] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
    static constexpr const char* kEcb[] = {"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"};
    for (std::size_t i = 0; i < 3; ++i) {
      cbc[i] = EVP_CIPHER_fetch(nullptr, kCbc[i], nullptr);
      ecb[i] = EVP_CIPHER_fetch(nullptr, kEcb[i], nullptr);
    }
  }
};

const EVP_CIPHER* aesCipher(std::size_t keyLength, bool ecb) {
  static const AesCiphers* ciphers = new AesCiphers; // never destroyed: callers may run during exit
  std::size_t index;
  // Lengths of 16, 24 and 32 bytes pick slots 0, 1 and 2; any other length gives nullptr, which
  // CCCrypt reports as kCCKeySizeError.
  switch (keyLength) {
  case kCCKeySizeAES128:
    index = 0;
    break;
  case kCCKeySizeAES192:
    index = 1;
    break;
  case kCCKeySizeAES256:
    index = 2;
    break;
  default:
    return nullptr;
  }
  return ecb ? ciphers->ecb[index] : ciphers->cbc[index];
}

struct ContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Runs the cipher over `length` bytes, a whole number of blocks, with padding left to us: EVP's own padding holds
// back a block inside Update and would need an output larger than the result.
bool runBlocks(EVP_CIPHER_CTX* context, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  // EVP takes int lengths; feed large inputs in slices that stay whole blocks.
  constexpr std::size_t kSlice = std::size_t(1) << 30;
  while (length > 0) {
    // kSlice is 2^30, a multiple of the 16-byte block, so every slice but the last is whole blocks
    // and each one fits an int.
    const std::size_t slice = length < kSlice ? length : kSlice;
    int written = 0;
    // With padding off, each update must write exactly as many bytes as it read; any other count
    // is treated as a failure.
    if (EVP_CipherUpdate(context, out, &written, in, static_cast<int>(slice)) != 1 ||
        static_cast<std::size_t>(written) != slice)
      return false;
    in += slice;
    out += slice;
    length -= slice;
  }
  return true;
}

} // namespace

CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key, std::size_t keyLength,
                        const void* iv, const void* dataIn, std::size_t dataInLength, void* dataOut,
                        std::size_t dataOutAvailable, std::size_t* dataOutMoved) {
  if (op != kCCEncrypt && op != kCCDecrypt)
    return kCCParamError;
  if (alg != kCCAlgorithmAES)
    return kCCUnimplemented;
  if (options & ~static_cast<CCOptions>(kCCOptionPKCS7Padding | kCCOptionECBMode))
    return kCCUnimplemented;
  const bool ecb = (options & kCCOptionECBMode) != 0;
  const bool padding = (options & kCCOptionPKCS7Padding) != 0;
  const EVP_CIPHER* cipher = aesCipher(keyLength, ecb);
  if (!cipher)
    return kCCKeySizeError;
  if ((dataInLength > 0 && !dataIn) || !key)
    return kCCParamError;

  const bool encrypt = op == kCCEncrypt;
  const std::size_t remainder = dataInLength % kCCBlockSizeAES128;
  // Only padded encryption may take a partial last block; decryption always needs whole blocks.
  if ((!padding || !encrypt) && remainder != 0)
    return kCCAlignmentError;
  // A padded ciphertext holds at least one block, which also ensures that the pad byte read below
  // exists.
  if (!encrypt && padding && dataInLength == 0)
    return kCCDecodeError;
  // For example, 20 bytes padded give remainder 4, so 20 - 4 + 16 = 32; 32 bytes give 48, since a
  // full block of padding is added.
  const std::size_t needed = encrypt && padding ? dataInLength - remainder + kCCBlockSizeAES128 : dataInLength;
  // Checked before any context is made, so nothing is written on this path.
  if (dataOutAvailable < needed || (needed > 0 && !dataOut)) {
    if (dataOutMoved)
      *dataOutMoved = needed;
    return kCCBufferTooSmall;
  }

  static constexpr std::uint8_t kZeroIV[kCCBlockSizeAES128] = {};
  std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> context(EVP_CIPHER_CTX_new());
  if (!context)
    return kCCMemoryFailure;
  const auto* ivBytes = ecb ? nullptr : static_cast<const std::uint8_t*>(iv ? iv : kZeroIV);
  if (EVP_CipherInit_ex2(context.get(), cipher, static_cast<const std::uint8_t*>(key), ivBytes, encrypt ? 1 : 0,
                         nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
    return kCCUnspecifiedError;

  const auto* in = static_cast<const std::uint8_t*>(dataIn);
  auto* out = static_cast<std::uint8_t*>(dataOut);
  const std::size_t whole = dataInLength - remainder;
  if (!runBlocks(context.get(), in, whole, out))
    return kCCUnspecifiedError;
  std::size_t moved = whole;
  if (encrypt && padding) {
    std::uint8_t last[kCCBlockSizeAES128];
    // With 20 bytes, remainder 4 gives pad 12: four data bytes followed by twelve bytes of value
    // 12. Remainder 0 gives a whole block of sixteen bytes of value 16.
    const auto pad = static_cast<std::uint8_t>(kCCBlockSizeAES128 - remainder);
    if (remainder > 0)
      std::memcpy(last, in + whole, remainder);
    std::memset(last + remainder, pad, pad);
    if (!runBlocks(context.get(), last, kCCBlockSizeAES128, out + whole))
      return kCCUnspecifiedError;
    moved += kCCBlockSizeAES128;
  } else if (!encrypt && padding) {
    // The last decrypted byte is the pad length. For example, 5 requires the last five bytes all
    // to be 5, and those five are then dropped from the count.
    const std::uint8_t pad = out[moved - 1];
    bool valid = pad >= 1 && pad <= kCCBlockSizeAES128;
    for (std::size_t i = 0; valid && i < pad; ++i)
      valid = out[moved - 1 - i] == pad;
    if (!valid) {
      // What was decrypted under a wrong key or from damaged data is nobody's plaintext.
      std::memset(out, 0, moved);
      return kCCDecodeError;
    }
    moved -= pad;
  }
  if (dataOutMoved)
    *dataOutMoved = moved;
  return kCCSuccess;
}
