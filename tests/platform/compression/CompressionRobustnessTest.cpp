// Corrupt, truncated and hostile streams: an error (or at worst wrong bytes), never a crash, a hang, a read
// outside the input or a huge allocation. Run under AddressSanitizer to make the last two visible.
#include "platform/compression/Compression.h"
#include "tests/platform/compression/CompressionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

using namespace cr::compression::test;

namespace {

struct Algorithm {
  compression_algorithm value;
  const char* name;
};
const Algorithm kAlgorithms[] = {
    {COMPRESSION_LZFSE, "lzfse"}, {COMPRESSION_LZ4, "lz4"}, {COMPRESSION_LZMA, "lzma"}, {COMPRESSION_ZLIB, "zlib"}};

Bytes encode(compression_algorithm a, const Bytes& in) {
  return runStream(COMPRESSION_STREAM_ENCODE, a, in, 65536).output;
}

void appendU32(Bytes& out, std::uint32_t v) {
  std::uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

Bytes header(std::initializer_list<std::uint32_t> words) {
  Bytes out;
  for (std::uint32_t w : words)
    appendU32(out, w);
  return out;
}

} // namespace

// Every proper prefix of a stream is truncated: decoding it must fail, through any chunk size.
TEST(CompressionRobustness, TruncatedStreamsFail) {
  // Small inputs of each block kind, so that every prefix can be tried.
  const std::vector<Bytes> inputs = {textData(1500), mixedData(9000, 7), randomData(600)};
  for (const Algorithm& a : kAlgorithms) {
    for (const Bytes& input : inputs) {
      const Bytes stream = encode(a.value, input);
      SCOPED_TRACE(std::string(a.name) + " stream of " + std::to_string(stream.size()));
      // Every prefix through the block headers, then a few hundred spread over the payload.
      const std::size_t step = std::max<std::size_t>(1, stream.size() / 300);
      for (std::size_t len = 0; len < stream.size(); len += len < 64 ? 1 : step) {
        const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(len));
        const RunResult r = runStream(COMPRESSION_STREAM_DECODE, a.value, prefix, len % 2 ? 4096 : 97);
        ASSERT_EQ(r.status, COMPRESSION_STATUS_ERROR) << "prefix " << len;
      }
    }
  }
}

// Flipped bits may go unnoticed where the format has no checksum, but decoding always terminates with bounded
// output; xz's check catches every flip, and a damaged block magic is always refused.
TEST(CompressionRobustness, BitFlipsNeverCrashOrHang) {
  const Bytes input = mixedData(20000, 8);
  std::mt19937 rng(42);
  for (const Algorithm& a : kAlgorithms) {
    const Bytes stream = encode(a.value, input);
    SCOPED_TRACE(a.name);
    for (int trial = 0; trial < 300; ++trial) {
      Bytes damaged = stream;
      const std::size_t bit = rng() % (damaged.size() * 8);
      damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      const RunResult r = runStream(COMPRESSION_STREAM_DECODE, a.value, damaged, 4096, SIZE_MAX, 64u << 20);
      ASSERT_NE(r.status, COMPRESSION_STATUS_OK) << "bit " << bit;
      if (r.status == COMPRESSION_STATUS_END) {
        EXPECT_NE(a.value, COMPRESSION_LZMA) << "bit " << bit;
        EXPECT_LE(r.output.size(), 64u << 20);
      }
    }
    if (a.value == COMPRESSION_LZFSE || a.value == COMPRESSION_LZ4) {
      Bytes damaged = stream;
      damaged[2] ^= 0x20;
      EXPECT_EQ(runStream(COMPRESSION_STREAM_DECODE, a.value, damaged, 4096).status, COMPRESSION_STATUS_ERROR);
    }
  }
}

// Headers that claim huge or impossible sizes are refused or fail on the missing bytes, without allocating what
// they claim.
TEST(CompressionRobustness, HostileHeadersAreRefused) {
  struct Case {
    const char* what;
    compression_algorithm algorithm;
    Bytes stream;
  };
  Bytes v2 = header({0x32787662, 0xffffffffu});
  v2.resize(32 + 8, 0xff); // every packed field at its maximum
  Bytes v2HugeRaw = encode(COMPRESSION_LZFSE, Bytes(8000, 'a'));
  v2HugeRaw[4] = 0xff, v2HugeRaw[5] = 0xff, v2HugeRaw[6] = 0xff, v2HugeRaw[7] = 0x7f;
  Bytes lzvnBadOpcode = header({0x6e787662, 10, 9});
  lzvnBadOpcode.insert(lzvnBadOpcode.end(), {0x70, 6, 0, 0, 0, 0, 0, 0, 0});
  Bytes lzvnFarMatch = header({0x6e787662, 12, 12});
  lzvnFarMatch.insert(lzvnFarMatch.end(), {0xe1, 'a', 0x3f, 0xff, 0xff, 6, 0, 0, 0, 0, 0, 0});
  Bytes lzvnMissingEnd = header({0x6e787662, 1, 2});
  lzvnMissingEnd.insert(lzvnMissingEnd.end(), {0xe1, 'a'});
  const Case cases[] = {
      {"unknown LZFSE magic", COMPRESSION_LZFSE, header({0x33787662, 0, 0})},
      {"stored block claiming 4 GiB", COMPRESSION_LZFSE, header({0x2d787662, 0xffffffffu, 0})},
      {"LZVN block claiming a 4 GiB payload", COMPRESSION_LZFSE, header({0x6e787662, 0xffffffffu, 0xffffffffu})},
      {"LZVN undefined opcode", COMPRESSION_LZFSE, lzvnBadOpcode},
      {"LZVN match before the start", COMPRESSION_LZFSE, lzvnFarMatch},
      {"LZVN payload without end opcode", COMPRESSION_LZFSE, lzvnMissingEnd},
      {"LZFSE header fields at their maximum", COMPRESSION_LZFSE, v2},
      {"LZFSE block whose raw size disagrees with its matches", COMPRESSION_LZFSE, v2HugeRaw},
      {"uncompressed-header block claiming 4 GiB payloads", COMPRESSION_LZFSE,
       header({0x31787662, 100, 0xfffffffeu, 4, 1, 0x7fffffffu, 0x7fffffffu})},
      {"LZ4 block claiming 4 GiB", COMPRESSION_LZ4, header({0x31347662, 0xffffffffu, 16})},
      {"LZ4 block expanding beyond what LZ4 can", COMPRESSION_LZ4, header({0x31347662, 1u << 22, 4, 0})},
      {"LZ4 stored block claiming 4 GiB", COMPRESSION_LZ4, header({0x2d347662, 0xffffffffu, 1, 2, 3})},
      {"unknown LZ4 magic", COMPRESSION_LZ4, header({0x32347662, 1, 1})},
      {"xz with garbage", COMPRESSION_LZMA, Bytes{0xfd, '7', 'z', 'X', 'Z', 0, 0, 0, 0, 0, 0, 0}},
      {"DEFLATE reserved block type", COMPRESSION_ZLIB, Bytes{0x07, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{65536}}) {
      EXPECT_EQ(runStream(COMPRESSION_STREAM_DECODE, c.algorithm, c.stream, chunk).status, COMPRESSION_STATUS_ERROR);
    }
  }
}

// A block whose header is rewritten into the uncompressed-header form decodes to the same bytes.
TEST(LzfseDecoder, ReadsUncompressedHeaderBlocks) {
  const Bytes input = textData(20000, 21);
  const Bytes stream = encode(COMPRESSION_LZFSE, input);
  std::uint32_t magic;
  std::memcpy(&magic, stream.data(), 4);
  ASSERT_EQ(magic, 0x32787662u);
  std::uint64_t f[3];
  std::memcpy(f, stream.data() + 8, 24);
  const std::uint32_t headerSize = static_cast<std::uint32_t>(f[2]);
  const std::uint32_t nLitPayload = (f[0] >> 20) & 0xfffff, nLmdPayload = (f[1] >> 40) & 0xfffff;

  // Frequencies of the compressed header, decoded with the same prefix code the format defines.
  std::vector<std::uint16_t> freq;
  std::uint32_t accum = 0;
  int bits = 0;
  std::size_t pos = 32;
  while (freq.size() < 360) {
    while (pos < headerSize && bits <= 24)
      accum |= std::uint32_t{stream[pos++]} << bits, bits += 8;
    std::uint32_t v;
    int n;
    if ((accum & 3) == 0)
      v = 0, n = 2;
    else if ((accum & 3) == 2)
      v = 1, n = 2;
    else if ((accum & 7) == 1)
      v = 2, n = 3;
    else if ((accum & 7) == 5)
      v = 3, n = 3;
    else if ((accum & 15) == 7)
      v = 8 + ((accum >> 4) & 15), n = 8;
    else if ((accum & 15) == 15)
      v = 24 + ((accum >> 4) & 0x3ff), n = 14;
    else
      v = 4 + ((accum >> 3) & 3), n = 5;
    freq.push_back(static_cast<std::uint16_t>(v));
    accum >>= n;
    bits -= n;
  }
  Bytes v1 =
      header({0x31787662, static_cast<std::uint32_t>(stream[4] | stream[5] << 8 | stream[6] << 16 | stream[7] << 24),
              nLitPayload + nLmdPayload, static_cast<std::uint32_t>(f[0] & 0xfffff),
              static_cast<std::uint32_t>((f[0] >> 40) & 0xfffff), nLitPayload, nLmdPayload,
              static_cast<std::uint32_t>(static_cast<int>((f[0] >> 60) & 7) - 7)});
  auto u16 = [&](std::uint64_t v) { v1.push_back(v & 0xff), v1.push_back((v >> 8) & 0xff); };
  for (int i = 0; i < 4; ++i)
    u16((f[1] >> (10 * i)) & 0x3ff);
  appendU32(v1, static_cast<std::uint32_t>(static_cast<int>((f[1] >> 60) & 7) - 7));
  u16((f[2] >> 32) & 0x3ff), u16((f[2] >> 42) & 0x3ff), u16((f[2] >> 52) & 0x3ff);
  for (std::uint16_t x : freq)
    u16(x);
  v1.resize(772, 0);
  v1.insert(v1.end(), stream.begin() + headerSize, stream.end());

  const RunResult r = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, v1, 4096);
  EXPECT_EQ(r.status, COMPRESSION_STATUS_END);
  EXPECT_TRUE(r.output == input);
}
