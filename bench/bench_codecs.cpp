// The data codecs on 1 MiB beside what a user would call instead: OpenSSL directly for AES-256-CBC, SHA-256, HMAC
// and Base64; a 256-entry table loop for hex; the bare compression stream (one call into one large buffer) for
// the chunked compression operation.
#include "CRKit/data/NSData+Compression.h"
#include "CRKit/data/NSData+Digest.h"
#include "CRKit/data/NSData+Encoding.h"
#include "CRKit/data/NSData+Encryption.h"
#include "platform/compression/Compression.h"
#include "platform/foundation/values/NSData+Base64.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// 1 MiB (1 048 576 bytes): the size of every input and the byte count each benchmark reports per
// iteration.
constexpr std::size_t kSize = 1 << 20;

const Bytes& input() {
  // The generator is seeded, so every run times the same bytes; each draw is truncated to its low
  // 8 bits.
  static const Bytes bytes = [] {
    std::mt19937 rng(1);
    Bytes b(kSize);
    for (auto& x : b)
      x = static_cast<std::uint8_t>(rng());
    return b;
  }();
  return bytes;
}
const NSData& inputData() {
  // Wraps the same bytes once, so the kit and OpenSSL benchmarks read identical input.
  static const NSData data(input());
  return data;
}
// Text that compresses like a resource file does.
const NSData& textData() {
  static const NSData data = [] {
    std::string text;
    std::mt19937 rng(2);
    static const char* const kWords[] = {"look", "before", "after", "filter", "layer", "photo", "the", "a", "of"};
    // Each step picks one of the nine words and ends it with a line feed about one time in nine.
    // The resize cuts the text to exactly kSize, so the last word may be partial.
    while (text.size() < kSize)
      text += std::string(kWords[rng() % 9]) + (rng() % 9 == 0 ? "\n" : " ");
    text.resize(kSize);
    return NSData(Bytes(text.begin(), text.end()));
  }();
  return data;
}
// A fixed 32-byte key and 16-byte IV, shared by both AES sides; the key also serves both HMAC
// benchmarks.
const NSData kKey(Bytes(32, 0x42));
const NSData kIV(Bytes(16, 0x24));

void setBytes(benchmark::State& state) {
  // Every benchmark counts kSize bytes per iteration, whatever the length of the timed input (2
  // MiB of hex text, or the shorter compressed data). This keeps the encoder and decoder rates
  // comparable.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

Bytes opensslEncrypt(const Bytes& plain) {
  // Room for the 16-byte IV prefix plus up to one block of padding. For a 1 MiB input, written is
  // 1 048 576 and final is 16, so the total is 16 + 1 048 576 + 16 = plain + 32.
  Bytes out(plain.size() + 32);
  // The IV goes first and the ciphertext follows; this IV-prefixed envelope is what both decrypt
  // benchmarks take.
  std::copy(kIV.bytes(), kIV.bytes() + 16, out.begin());
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex2(context, EVP_aes_256_cbc(), kKey.bytes(), kIV.bytes(), nullptr);
  int written = 0, final = 0;
  EVP_EncryptUpdate(context, out.data() + 16, &written, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(context, out.data() + 16 + written, &final);
  EVP_CIPHER_CTX_free(context);
  out.resize(16 + written + final);
  return out;
}

void BM_AesEncrypt_Kit(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_encryptWithKey(inputData(), kKey, kIV));
  setBytes(state);
}
void BM_AesEncrypt_OpenSSL(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(opensslEncrypt(input()));
  setBytes(state);
}
void BM_AesDecrypt_Kit(benchmark::State& state) {
  // Encrypted once with OpenSSL outside the loop, so only decryption is timed.
  const NSData envelope(opensslEncrypt(input()));
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_decryptWithKey(envelope, kKey));
  setBytes(state);
}
void BM_AesDecrypt_OpenSSL(benchmark::State& state) {
  const Bytes envelope = opensslEncrypt(input());
  for (auto _ : state) {
    // The ciphertext length plus one block, enough for the decrypted output before the padding is
    // removed.
    Bytes out(envelope.size() - 16 + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // The IV is read from the envelope's first 16 bytes, and decryption starts after them.
    EVP_DecryptInit_ex2(context, EVP_aes_256_cbc(), kKey.bytes(), envelope.data(), nullptr);
    int written = 0, final = 0;
    EVP_DecryptUpdate(context, out.data(), &written, envelope.data() + 16, static_cast<int>(envelope.size() - 16));
    EVP_DecryptFinal_ex(context, out.data() + written, &final);
    EVP_CIPHER_CTX_free(context);
    out.resize(written + final);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state);
}
void BM_SHA256_Kit(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_SHA256(inputData()));
  setBytes(state);
}
void BM_SHA256_OpenSSL(benchmark::State& state) {
  for (auto _ : state) {
    Bytes digest(32);
    // A one-shot digest of the whole buffer, with no context kept between iterations.
    EVP_Digest(input().data(), input().size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  setBytes(state);
}
void BM_HMAC_Kit(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_HMACSHA256WithKey(inputData(), kKey));
  setBytes(state);
}
void BM_HMAC_OpenSSL(benchmark::State& state) {
  for (auto _ : state) {
    Bytes mac(32);
    unsigned int length = 0;
    HMAC(EVP_sha256(), kKey.bytes(), 32, input().data(), input().size(), mac.data(), &length);
    benchmark::DoNotOptimize(mac);
  }
  setBytes(state);
}

// The loop a user would write: one lookup of two characters per byte, and two nibble lookups per pair.
const std::array<std::array<char, 2>, 256> kHexPairs = [] {
  std::array<std::array<char, 2>, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[b] = {"0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]};
  return table;
}();
const std::array<std::int8_t, 256> kNibbles = [] {
  std::array<std::int8_t, 256> table{};
  // -1 marks every character that is not a hex digit; both cases of A to F map to 10 to 15.
  table.fill(-1);
  for (int c = 0; c < 10; ++c)
    table['0' + c] = static_cast<std::int8_t>(c);
  for (int c = 0; c < 6; ++c)
    table['A' + c] = table['a' + c] = static_cast<std::int8_t>(10 + c);
  return table;
}();

void BM_HexEncode_Kit(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_hexString(inputData()));
  setBytes(state);
}
void BM_HexEncode_TableLoop(benchmark::State& state) {
  for (auto _ : state) {
    // Two characters per input byte, 2 MiB in all, allocated inside the timed loop.
    std::string out(2 * kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i) {
      out[2 * i] = kHexPairs[input()[i]][0];
      out[2 * i + 1] = kHexPairs[input()[i]][1];
    }
    benchmark::DoNotOptimize(out);
  }
  setBytes(state);
}
void BM_HexDecode_Kit(benchmark::State& state) {
  // Decodes the kit's own hex text, 2 MiB long, which is built once outside the loop.
  const std::string text = cr_hexString(inputData());
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_dataWithHexString(text));
  setBytes(state);
}
void BM_HexDecode_TableLoop(benchmark::State& state) {
  const std::string text = cr_hexString(inputData());
  for (auto _ : state) {
    Bytes out(text.size() / 2);
    bool valid = true;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const int high = kNibbles[static_cast<unsigned char>(text[2 * i])];
      const int low = kNibbles[static_cast<unsigned char>(text[2 * i + 1])];
      // Validity is folded in without branching, and every pair is decoded regardless.
      valid = valid && high >= 0 && low >= 0;
      out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    benchmark::DoNotOptimize(valid);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state);
}

void BM_Base64Encode_Kit(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_base64(inputData()));
  setBytes(state);
}
void BM_Base64Encode_OpenSSL(benchmark::State& state) {
  for (auto _ : state) {
    // (1 048 576 + 2) / 3 × 4 = 1 398 104 characters: four for each started group of three bytes.
    std::string out((kSize + 2) / 3 * 4, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), input().data(), static_cast<int>(kSize));
    benchmark::DoNotOptimize(out);
  }
  setBytes(state);
}
void BM_Base64Decode_Kit(benchmark::State& state) {
  const std::string text = cr_base64(inputData());
  for (auto _ : state)
    benchmark::DoNotOptimize(dataWithBase64EncodedString(text));
  setBytes(state);
}
// The URL-safe reader decodes the kit's URL-safe text; this one is timed without an OpenSSL twin.
void BM_UrlSafeBase64Decode_Kit(benchmark::State& state) {
  const std::string text = cr_urlSafeBase64(inputData());
  for (auto _ : state)
    benchmark::DoNotOptimize(initWithURLSafeBase64EncodedString(text));
  setBytes(state);
}
void BM_Base64Decode_OpenSSL(benchmark::State& state) {
  const std::string text = cr_base64(inputData());
  for (auto _ : state) {
    // Three bytes per four characters. EVP_DecodeBlock's count n also includes the bytes that come
    // from padding, so out keeps its full size.
    Bytes out(text.size() / 4 * 3);
    const int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state);
}

Bytes bareStream(const NSData& data, compression_stream_operation operation, compression_algorithm algorithm,
                 std::size_t capacity) {
  // A single FINALIZE call into a buffer of the given capacity, with no refill loop; this is what
  // the chunked kit operation is compared against.
  compression_stream stream;
  compression_stream_init(&stream, operation, algorithm);
  Bytes out(capacity);
  stream.src_ptr = data.bytes();
  stream.src_size = data.length();
  stream.dst_ptr = out.data();
  stream.dst_size = out.size();
  compression_stream_process(&stream, COMPRESSION_STREAM_FINALIZE);
  // dst_size counts the space left, so capacity minus it is the number of bytes written. For
  // example, 700 000 bytes written into 2 097 152 leaves a dst_size of 1 397 152.
  out.resize(capacity - stream.dst_size);
  compression_stream_destroy(&stream);
  return out;
}

template <CRCompressionType Type> void BM_Compress_Kit(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_compressWithCompressionType(textData(), Type));
  setBytes(state);
}
template <compression_algorithm Algorithm> void BM_Compress_Stream(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(bareStream(textData(), COMPRESSION_STREAM_ENCODE, Algorithm, 2 * kSize));
  setBytes(state);
}
template <CRCompressionType Type> void BM_Decompress_Kit(benchmark::State& state) {
  // Compressed once by the kit outside the loop, so only decompression is timed.
  const auto packed = cr_compressWithCompressionType(textData(), Type);
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_decompressWithCompressionType(*packed, Type));
  setBytes(state);
}
// The algorithm and the kit type are passed separately; the registrations below pair ZLIB with
// ZLIB and LZFSE with LZFSE.
template <compression_algorithm Algorithm, CRCompressionType Type> void BM_Decompress_Stream(benchmark::State& state) {
  const auto packed = cr_compressWithCompressionType(textData(), Type);
  for (auto _ : state)
    benchmark::DoNotOptimize(bareStream(*packed, COMPRESSION_STREAM_DECODE, Algorithm, kSize + 1));
  setBytes(state);
}

} // namespace

// Each kit benchmark is registered beside its counterpart, so their rates appear next to each
// other.
BENCHMARK(BM_AesEncrypt_Kit);
BENCHMARK(BM_AesEncrypt_OpenSSL);
BENCHMARK(BM_AesDecrypt_Kit);
BENCHMARK(BM_AesDecrypt_OpenSSL);
BENCHMARK(BM_SHA256_Kit);
BENCHMARK(BM_SHA256_OpenSSL);
BENCHMARK(BM_HMAC_Kit);
BENCHMARK(BM_HMAC_OpenSSL);
BENCHMARK(BM_HexEncode_Kit);
BENCHMARK(BM_HexEncode_TableLoop);
BENCHMARK(BM_HexDecode_Kit);
BENCHMARK(BM_HexDecode_TableLoop);
BENCHMARK(BM_Base64Encode_Kit);
BENCHMARK(BM_Base64Encode_OpenSSL);
BENCHMARK(BM_Base64Decode_Kit);
BENCHMARK(BM_UrlSafeBase64Decode_Kit);
BENCHMARK(BM_Base64Decode_OpenSSL);
// Compression runs on textData rather than on the random bytes, which would barely shrink.
BENCHMARK(BM_Compress_Kit<CRCompressionTypeZLIB>);
BENCHMARK(BM_Compress_Stream<COMPRESSION_ZLIB>);
BENCHMARK(BM_Compress_Kit<CRCompressionTypeLZFSE>);
BENCHMARK(BM_Compress_Stream<COMPRESSION_LZFSE>);
BENCHMARK(BM_Decompress_Kit<CRCompressionTypeZLIB>);
BENCHMARK(BM_Decompress_Stream<COMPRESSION_ZLIB, CRCompressionTypeZLIB>);
BENCHMARK(BM_Decompress_Kit<CRCompressionTypeLZFSE>);
BENCHMARK(BM_Decompress_Stream<COMPRESSION_LZFSE, CRCompressionTypeLZFSE>);
