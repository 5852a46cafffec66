// CommonCryptor: one-shot symmetric encryption and decryption with the platform's CCCrypt call, here over OpenSSL
// 3's EVP interface. AES is the one algorithm; CBC with PKCS#7 padding is the mode the kit uses (ECB when
// kCCOptionECBMode is given).
//
//   std::size_t moved = 0;
//   CCCryptorStatus status = CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key, 32, iv,
//                                    plain, plainLength, out, plainLength + kCCBlockSizeAES128, &moved);
//
// Contract:
// - The key's length picks AES-128, AES-192 or AES-256 (16, 24 or 32 bytes); any other length gives
//   kCCKeySizeError. A missing IV in CBC mode means an IV of zeros, as on the platform.
// - Without kCCOptionPKCS7Padding the input must be a whole number of blocks (kCCAlignmentError otherwise).
//   Decryption with padding checks it and gives kCCDecodeError when it is malformed (a wrong key, as a rule).
// - When `dataOut` is too small for the result, nothing is written, kCCBufferTooSmall is returned and
//   `dataOutMoved` receives the size that is needed.
// - `dataOutMoved` (optional) receives the number of bytes written on success. Stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

using CCCryptorStatus = std::int32_t;
using CCOperation = std::uint32_t;
using CCAlgorithm = std::uint32_t;
using CCOptions = std::uint32_t;

// The platform's status values.
enum : CCCryptorStatus {
  kCCSuccess = 0,
  kCCParamError = -4300,
  kCCBufferTooSmall = -4301,
  kCCMemoryFailure = -4302,
  kCCAlignmentError = -4303,
  kCCDecodeError = -4304,
  kCCUnimplemented = -4305,
  kCCOverflow = -4306,
  kCCRNGFailure = -4307,
  kCCUnspecifiedError = -4308,
  kCCCallSequenceError = -4309,
  kCCKeySizeError = -4310,
  kCCInvalidKey = -4311,
};

enum : CCOperation { kCCEncrypt = 0, kCCDecrypt = 1 };
enum : CCAlgorithm { kCCAlgorithmAES = 0, kCCAlgorithmAES128 = 0 };
enum : CCOptions { kCCOptionPKCS7Padding = 0x0001, kCCOptionECBMode = 0x0002 };

inline constexpr std::size_t kCCBlockSizeAES128 = 16;
inline constexpr std::size_t kCCKeySizeAES128 = 16;
inline constexpr std::size_t kCCKeySizeAES192 = 24;
inline constexpr std::size_t kCCKeySizeAES256 = 32;

CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key, std::size_t keyLength,
                        const void* iv, const void* dataIn, std::size_t dataInLength, void* dataOut,
                        std::size_t dataOutAvailable, std::size_t* dataOutMoved);
