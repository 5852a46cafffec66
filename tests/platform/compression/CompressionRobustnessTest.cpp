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

namespace {

// One LZVN block: the magic, the decoded size, the payload size, then the payload and the end-of-stream opcode.
Bytes lzvnStream(std::uint32_t rawSize, const Bytes& opcodes) {
  Bytes payload = opcodes;
  payload.insert(payload.end(), {0x06, 0, 0, 0, 0, 0, 0, 0});
  Bytes out = header({0x6e787662, rawSize, static_cast<std::uint32_t>(payload.size())});
  out.insert(out.end(), payload.begin(), payload.end());
  appendU32(out, 0x24787662);
  return out;
}

} // namespace

// LZVN opcodes 0xD0-0xDF (three literals with a match of 5 or 6 bytes) and the other undefined ones are refused;
// the defined neighbour with the same literals and a match of 4 bytes decodes.
TEST(LzfseDecoder, RefusesUndefinedLzvnOpcodes) {
  // Three literals "abc", then the opcode under test: three more literals and a match at distance 3.
  auto stream = [](std::uint8_t op) {
    const std::uint32_t l = op >> 6, m = ((op >> 3) & 7u) + 3;
    Bytes ops = {0xe3, 'a', 'b', 'c', op};
    if ((op & 7) == 7)
      ops.insert(ops.end(), {3, 0});
    else if ((op & 7) != 6)
      ops.push_back(3);
    for (std::uint32_t i = 0; i < l; ++i)
      ops.push_back(static_cast<std::uint8_t>('x' + i));
    return lzvnStream(3 + l + m, ops);
  };
  const RunResult good = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, stream(0xc8), 4096);
  EXPECT_EQ(good.status, COMPRESSION_STATUS_END);
  EXPECT_EQ(std::string(good.output.begin(), good.output.end()), "abcxyzxyzx");
  for (int op = 0xd0; op <= 0xdf; ++op) {
    SCOPED_TRACE(op);
    EXPECT_EQ(
        runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, stream(static_cast<std::uint8_t>(op)), 4096).status,
        COMPRESSION_STATUS_ERROR);
  }
  for (std::uint8_t op : {0x1e, 0x26, 0x2e, 0x36, 0x3e, 0x70, 0x77, 0x7f}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, stream(op), 4096).status,
              COMPRESSION_STATUS_ERROR);
  }
}

namespace {

// An LZFSE block in the uncompressed-header form whose tables each give every state to one symbol, so decoding
// reads no bits at all: every literal is `literal` and every triple is (L, M, D) of the chosen symbols, whose
// values are their bases (L 0-15 and M 0-15 are their own symbols; D symbol 0 is "repeat", 1 is distance 1).
struct FseBlock {
  std::uint32_t rawSize = 4;
  std::uint32_t literals = 4;
  std::uint32_t matches = 1;
  int lSymbol = 4, mSymbol = 0, dSymbol = 1;
  std::uint8_t literal = 'a';
  std::uint16_t literalFreq = 1024; // a table summing to less than its 1024 states is incomplete
  bool emptyLiteralTable = false;

  Bytes bytes() const {
    Bytes out = header({0x31787662, rawSize, 0, literals, matches, 0, 0, 0});
    auto u16 = [&](std::uint32_t v) {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    for (int i = 0; i < 4; ++i)
      u16(0);               // literal states
    appendU32(out, 0);      // lmd bits
    u16(0), u16(0), u16(0); // l, m, d states
    for (int s = 0; s < 20; ++s)
      u16(s == lSymbol ? 64 : 0);
    for (int s = 0; s < 20; ++s)
      u16(s == mSymbol ? 64 : 0);
    for (int s = 0; s < 64; ++s)
      u16(s == dSymbol ? 256 : 0);
    for (int s = 0; s < 256; ++s)
      u16(s == literal && !emptyLiteralTable ? literalFreq : 0);
    out.resize(out.size() + 2, 0); // padding to 772 bytes
    return out;
  }
};

Bytes lzfseStream(std::initializer_list<Bytes> blocks) {
  Bytes out;
  for (const Bytes& b : blocks)
    out.insert(out.end(), b.begin(), b.end());
  appendU32(out, 0x24787662);
  return out;
}

Bytes storedBlock(const std::string& text) {
  Bytes out = header({0x2d787662, static_cast<std::uint32_t>(text.size())});
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

} // namespace

// A block's headers are checked whole and its first triple has no previous distance to repeat, even one that
// copies nothing; the well-formed variant of each case decodes.
TEST(LzfseDecoder, ChecksBlockHeadersAndDistances) {
  ASSERT_EQ(FseBlock{}.bytes().size(), 772u);
  const FseBlock literalsOnly;                              // "aaaa", literal-only triple at distance 1
  const FseBlock repeatFirst{.dSymbol = 0};                 // the same, distance coded as "repeat"
  const FseBlock aaaaThenMatch{.rawSize = 8, .mSymbol = 4}; // "aaaa" + 4 bytes at distance 1
  const FseBlock repeatMatch{.rawSize = 8, .mSymbol = 4, .dSymbol = 0};
  const FseBlock manyMatches{.rawSize = 0, .matches = 10000, .lSymbol = 0};
  const FseBlock tooManyMatches{.rawSize = 0, .matches = 10001, .lSymbol = 0};
  const FseBlock manyLiterals{.literals = 40000};
  const FseBlock tooManyLiterals{.literals = 40004};
  const FseBlock shortLiteralTable{.literalFreq = 1000};
  const FseBlock noLiteralsNoTable{.rawSize = 4, .literals = 0, .lSymbol = 0, .mSymbol = 4, .emptyLiteralTable = true};
  const FseBlock literalsWithoutTable{.emptyLiteralTable = true};
  struct Case {
    const char* what;
    Bytes stream;
    const char* expected; // nullptr: an error
  };
  const Case cases[] = {
      {"literal-only first triple at distance 1", lzfseStream({literalsOnly.bytes()}), "aaaa"},
      {"literal-only first triple repeating no distance", lzfseStream({repeatFirst.bytes()}), nullptr},
      {"match at distance 1", lzfseStream({aaaaThenMatch.bytes()}), "aaaaaaaa"},
      {"repeat of a distance from the previous block", lzfseStream({aaaaThenMatch.bytes(), repeatMatch.bytes()}),
       nullptr},
      {"10,000 matches", lzfseStream({storedBlock("x"), manyMatches.bytes()}), "x"},
      {"10,001 matches", lzfseStream({storedBlock("x"), tooManyMatches.bytes()}), nullptr},
      {"40,000 literals", lzfseStream({manyLiterals.bytes()}), "aaaa"},
      {"40,004 literals", lzfseStream({tooManyLiterals.bytes()}), nullptr},
      {"literal table short of its states", lzfseStream({shortLiteralTable.bytes()}), nullptr},
      {"no literals and no literal table", lzfseStream({storedBlock("xyzw"), noLiteralsNoTable.bytes()}), "xyzwwwww"},
      {"literals without a literal table", lzfseStream({literalsOnly.bytes(), literalsWithoutTable.bytes()}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, c.stream, 4096);
    if (c.expected == nullptr) {
      EXPECT_EQ(r.status, COMPRESSION_STATUS_ERROR);
    } else {
      EXPECT_EQ(r.status, COMPRESSION_STATUS_END);
      EXPECT_EQ(std::string(r.output.begin(), r.output.end()), c.expected);
    }
  }
}

// LZ4 blocks: a match offset of 0 is invalid in the block format and refused; the same block with offset 1 decodes.
TEST(Lz4Stream, RefusesMatchOffsetZero) {
  auto stream = [](std::uint8_t offset) {
    // 8 literals, a match of 4 bytes, then the 12 literals a block must end with.
    Bytes block = {0x80, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', offset, 0x00, 0xc0};
    for (int i = 0; i < 12; ++i)
      block.push_back(static_cast<std::uint8_t>('m' + i));
    Bytes out = header({0x31347662, 24, static_cast<std::uint32_t>(block.size())});
    out.insert(out.end(), block.begin(), block.end());
    appendU32(out, 0x24347662);
    return out;
  };
  const RunResult good = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZ4, stream(1), 4096);
  EXPECT_EQ(good.status, COMPRESSION_STATUS_END);
  EXPECT_EQ(std::string(good.output.begin(), good.output.end()), "abcdefghhhhhmnopqrstuvwx");
  for (std::size_t chunk : {std::size_t{7}, std::size_t{4096}}) {
    EXPECT_EQ(runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZ4, stream(0), chunk).status, COMPRESSION_STATUS_ERROR);
  }
}
