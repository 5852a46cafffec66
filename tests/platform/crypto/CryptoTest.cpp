// The platform's cipher call and its statuses, strict Base64, and decompression by algorithm.
#include "platform/compression/Compression.h"
#include "platform/crypto/CommonCryptor.h"
#include "platform/crypto/CommonDigest.h"
#include "platform/crypto/CommonHMAC.h"
#include "platform/foundation/values/NSData+Base64.h"
#include "platform/foundation/values/NSData+CompressionAlgorithm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits at a time; a trailing odd digit is ignored, and `stoul` throws on non-hex
// text.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// 32 bytes select AES-256; `kBlock` is a single 16-byte block.
const Bytes kKey = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const Bytes kBlock = fromHex("6bc1bee22e409f96e93d7e117393172a");

TEST(CommonCryptorTest, NistEcbAndCbcVectors) {
  Bytes out(16);
  std::size_t moved = 0;
  // SP 800-38A F.1.5 (ECB-AES256) and F.2.5 (CBC-AES256), first block, no padding.
  ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionECBMode, kKey.data(), 32, nullptr, kBlock.data(), 16,
                    out.data(), out.size(), &moved),
            kCCSuccess);
  EXPECT_EQ(moved, 16u);
  EXPECT_EQ(out, fromHex("f3eed1bdb5d2a03c064b5a7e3db181f8"));
  const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
  // Options 0 means CBC without padding, with the IV chaining the block.
  ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, 0, kKey.data(), 32, iv.data(), kBlock.data(), 16, out.data(),
                    out.size(), &moved),
            kCCSuccess);
  EXPECT_EQ(out, fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd6"));
  Bytes back(16);
  // Decrypting with the same key and IV must restore `kBlock`.
  ASSERT_EQ(
      CCCrypt(kCCDecrypt, kCCAlgorithmAES, 0, kKey.data(), 32, iv.data(), out.data(), 16, back.data(), 16, &moved),
      kCCSuccess);
  EXPECT_EQ(back, kBlock);
}

TEST(CommonCryptorTest, Statuses) {
  Bytes out(64);
  std::size_t moved = 0;
  const Bytes iv(16, 0);
  // A key of no AES size.
  for (std::size_t size : {0, 8, 17, 31, 33})
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, kKey.data(), size, iv.data(), kBlock.data(),
                      16, out.data(), out.size(), &moved),
              kCCKeySizeError)
        << size;
  // Too little room: nothing written, the needed size reported.
  EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, kKey.data(), 32, iv.data(), kBlock.data(), 16,
                    out.data(), 31, &moved),
            kCCBufferTooSmall);
  EXPECT_EQ(moved, 32u);
  // Without padding the input must be whole blocks.
  EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, 0, kKey.data(), 32, iv.data(), kBlock.data(), 15, out.data(),
                    out.size(), &moved),
            kCCAlignmentError);
  // Padding that does not check out.
  Bytes sealed(32);
  // Encrypts 32 bytes of 0x11 without padding; decrypted with padding, the last byte reads as a
  // pad length of 17, which exceeds the block size.
  ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, 0, kKey.data(), 32, iv.data(), Bytes(32, 0x11).data(), 32,
                    sealed.data(), 32, &moved),
            kCCSuccess);
  EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, kKey.data(), 32, iv.data(), sealed.data(), 32,
                    out.data(), out.size(), &moved),
            kCCDecodeError);
  // Empty ciphertext holds no pad block to check.
  EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, kKey.data(), 32, iv.data(), sealed.data(), 0,
                    out.data(), out.size(), &moved),
            kCCDecodeError);
  // 7 is neither encrypt nor decrypt, and algorithm 5 is not implemented.
  EXPECT_EQ(
      CCCrypt(7, kCCAlgorithmAES, 0, kKey.data(), 32, iv.data(), kBlock.data(), 16, out.data(), out.size(), &moved),
      kCCParamError);
  EXPECT_EQ(CCCrypt(kCCEncrypt, 5, 0, kKey.data(), 32, iv.data(), kBlock.data(), 16, out.data(), out.size(), &moved),
            kCCUnimplemented);
}

TEST(CommonCryptorTest, PaddingOfEveryRemainder) {
  const Bytes iv(16, 9);
  // Lengths 0 through 33 cover every remainder mod 16, and 0, 16 and 32 each receive a whole pad
  // block.
  for (std::size_t length = 0; length <= 33; ++length) {
    Bytes plain(length, 0x5A);
    Bytes sealed(length + 16);
    std::size_t moved = 0;
    ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, kKey.data(), 16, iv.data(), plain.data(),
                      length, sealed.data(), sealed.size(), &moved),
              kCCSuccess);
    // For example, length 15 gives 16, length 16 gives 32 and length 33 gives 48.
    EXPECT_EQ(moved, (length / 16 + 1) * 16);
    Bytes opened(moved);
    std::size_t openedLength = 0;
    ASSERT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, kKey.data(), 16, iv.data(), sealed.data(),
                      moved, opened.data(), opened.size(), &openedLength),
              kCCSuccess);
    opened.resize(openedLength);
    EXPECT_EQ(opened, plain) << length;
  }
}

TEST(CommonDigestTest, MillionAs) {
  // FIPS 180 and RFC 1321 long-message vectors, through the platform's call names.
  const Bytes million(1000000, 'a');
  // Sized for SHA-256 and reused for the 20-byte SHA-1 and 16-byte MD5 results.
  unsigned char digest[CC_SHA256_DIGEST_LENGTH];
  CC_SHA256(million.data(), million.size(), digest);
  EXPECT_EQ(Bytes(digest, digest + 32), fromHex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
  CC_SHA1(million.data(), million.size(), digest);
  EXPECT_EQ(Bytes(digest, digest + 20), fromHex("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));
  // A null pointer with length 0 hashes the empty message.
  CC_MD5(nullptr, 0, digest);
  EXPECT_EQ(Bytes(digest, digest + 16), fromHex("d41d8cd98f00b204e9800998ecf8427e"));
  unsigned char mac[32];
  // The 32-byte buffer leaves room for any algorithm; HMAC-SHA1 fills the first 20 bytes.
  CCHmac(kCCHmacAlgSHA1, "key", 3, "The quick brown fox jumps over the lazy dog", 43, mac);
  EXPECT_EQ(Bytes(mac, mac + 20), fromHex("de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"));
}

TEST(Base64Test, StrictDecoding) {
  const std::pair<const char*, Bytes> valid[] = {
      {"", {}},        {"Zg==", {'f'}}, {"Zm8=", {'f', 'o'}}, {"Zm9v", {'f', 'o', 'o'}}, {"+/8=", {0xFB, 0xFF}},
      {"QR==", {'A'}}, // bits left over by padding are not checked
  };
  for (const auto& [text, bytes] : valid) {
    auto decoded = dataWithBase64EncodedString(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(decoded->vector(), bytes) << text;
  }
  // Rejects missing or extra padding, whitespace, the URL-safe characters `-` and `_`, non-ASCII
  // bytes and padded groups followed by more text.
  for (const char* text : {"Zg=", "Zg", "Z", "Zg== ", " Zg==", "Zm9v\n", "Zm 9v", "Z===", "====", "Zg=a",
                           "Zm9v====", "Zg==Zg==", "Zm9-", "Zm9_", "Zm9\x80", "Zm9\0"})
    EXPECT_FALSE(dataWithBase64EncodedString(text)) << text;
  // As a C string `"Zm9\0"` ends after 3 characters; this view passes all 4 bytes, including the
  // NUL.
  EXPECT_FALSE(dataWithBase64EncodedString(std::string_view("Zm9\0", 4)));
}

TEST(Base64Test, EncodesEveryByteValue) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i)
    all[i] = static_cast<std::uint8_t>(255 - i);
  // n takes the values 0, 37, 74, 111, 148, 185 and 222, whose remainders mod 3 cycle 0, 1, 2, so
  // every tail length occurs.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const Bytes part(all.begin(), all.begin() + n);
    const std::string text = base64EncodedString(part);
    // Four characters per started group of three bytes, so 37 bytes give 52 characters.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    auto back = dataWithBase64EncodedString(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->vector(), part);
  }
  EXPECT_EQ(base64EncodedString(all).substr(0, 8), "//79/Pv6");
}

Bytes encoded(const Bytes& plain, compression_algorithm algorithm) {
  // Twice the input plus 1024 bytes of room; an encoder failure leaves the result empty, which the
  // caller asserts against.
  Bytes out(plain.size() * 2 + 1024);
  out.resize(compression_encode_buffer(out.data(), out.size(), plain.data(), plain.size(), nullptr, algorithm));
  return out;
}

TEST(DecompressionByAlgorithmTest, EveryAlgorithmAndItsFailures) {
  std::string text;
  while (text.size() < 300000)
    text += "before and after, look " + std::to_string(text.size() % 1013) + "\n";
  const Bytes plain(text.begin(), text.end());
  const std::pair<NSDataCompressionAlgorithm, compression_algorithm> algorithms[] = {
      {NSDataCompressionAlgorithmLZFSE, COMPRESSION_LZFSE},
      {NSDataCompressionAlgorithmLZ4, COMPRESSION_LZ4},
      {NSDataCompressionAlgorithmLZMA, COMPRESSION_LZMA},
      {NSDataCompressionAlgorithmZlib, COMPRESSION_ZLIB}};
  for (const auto& [algorithm, codec] : algorithms) {
    const Bytes packed = encoded(plain, codec);
    ASSERT_FALSE(packed.empty());
    Ref<Error> error;
    auto unpacked = decompressedDataUsingAlgorithm(NSData(packed), algorithm, &error);
    ASSERT_TRUE(unpacked) << algorithm;
    EXPECT_EQ(unpacked->vector(), plain);
    // A limit exactly equal to the decoded size succeeds, while one byte less fails.
    EXPECT_TRUE(decompressedDataUsingAlgorithm(NSData(packed), algorithm, nullptr, plain.size()));
    const std::vector<std::pair<const char*, std::function<Ref<NSData>()>>> failures = {
        {"truncated",
         [&] {
           // Cutting the last 5 bytes removes the end of the stream.
           return decompressedDataUsingAlgorithm(NSData(Bytes(packed.begin(), packed.end() - 5)), algorithm, &error);
         }},
        {"empty", [&] { return decompressedDataUsingAlgorithm(NSData(), algorithm, &error); }},
        {"over the limit",
         [&] { return decompressedDataUsingAlgorithm(NSData(packed), algorithm, &error, plain.size() - 1); }},
    };
    for (const auto& [name, call] : failures) {
      // Cleared first so that each failure must set the error itself.
      error = nullptr;
      EXPECT_FALSE(call()) << algorithm << " " << name;
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
      EXPECT_EQ(error->code(), NSDecompressionFailedError);
    }
  }
  Ref<Error> error;
  // 9 matches none of the algorithms mapped above, yet the failure still uses the decompression
  // error code.
  EXPECT_FALSE(decompressedDataUsingAlgorithm(NSData(Bytes{1, 2}), static_cast<NSDataCompressionAlgorithm>(9), &error));
  EXPECT_EQ(error->code(), NSDecompressionFailedError);
}

} // namespace
