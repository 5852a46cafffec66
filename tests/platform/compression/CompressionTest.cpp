#include "platform/compression/Compression.h"
#include "tests/platform/compression/CompressionTestSupport.h"

#include <gtest/gtest.h>

#include <lz4.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

using namespace cr::compression::test;

namespace {

// Streams the format's reference encoder made from the file of the same name without ".lzfse".
const std::string kVectors = std::string(CR_SOURCE_DIR) + "/tests/data/lzfse/";
const char* const kVectorNames[] = {"one-byte.bin",    "short-text.txt",   "abcabcabd-100.txt", "text-1k.txt",
                                    "text-3k.txt",     "records-1000.bin", "records-3000.bin",  "source-2000.txt",
                                    "random-4k.bin",   "letters-5000.txt", "zeros-64k.bin",     "text-100k.txt",
                                    "random-300k.bin", "mixed-700k.bin",   "text-2m.txt"};

// The file's bytes; a missing or empty file fails the test rather than letting it pass on nothing.
Bytes readVector(const std::string& name) {
  Bytes b = readFile(kVectors + name);
  EXPECT_FALSE(b.empty()) << kVectors + name << " is missing";
  return b;
}

struct Algorithm {
  compression_algorithm value;
  const char* name;
};
const Algorithm kAlgorithms[] = {
    {COMPRESSION_LZFSE, "lzfse"}, {COMPRESSION_LZ4, "lz4"}, {COMPRESSION_LZMA, "lzma"}, {COMPRESSION_ZLIB, "zlib"}};

Bytes encode(compression_algorithm a, const Bytes& in, std::size_t chunk = 65536) {
  RunResult r = runStream(COMPRESSION_STREAM_ENCODE, a, in, chunk);
  EXPECT_EQ(r.status, COMPRESSION_STATUS_END);
  return r.output;
}

std::uint32_t magicAt(const Bytes& b, std::size_t at) {
  std::uint32_t m;
  std::memcpy(&m, b.data() + at, 4);
  return m;
}

} // namespace

// The reference encoder's streams decode byte for byte, whatever size the output is taken in and however the
// input arrives.
TEST(LzfseVectors, DecodeToTheirSources) {
  for (const char* name : kVectorNames) {
    SCOPED_TRACE(name);
    const Bytes source = readVector(name);
    const Bytes stream = readVector(std::string(name) + ".lzfse");
    ASSERT_FALSE(stream.empty());
    struct Feed {
      std::size_t out, in;
    };
    // Large output chunks are written straight into the caller's buffer, with matches reaching back into the
    // output of earlier calls.
    std::vector<Feed> feeds = {{65536, SIZE_MAX}, {4096, 1000}, {7, 333}, {300007, SIZE_MAX}, {1u << 22, 4096}};
    if (source.size() <= 4096)
      feeds.push_back({1, 1});
    for (const Feed& f : feeds) {
      const RunResult r = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, stream, f.out, f.in);
      EXPECT_EQ(r.status, COMPRESSION_STATUS_END) << "out chunk " << f.out << " in chunk " << f.in;
      EXPECT_TRUE(r.output == source) << "out chunk " << f.out << " in chunk " << f.in;
    }
  }
}

// Our encoder must compress as well as the reference: within 1% of its sizes (a few bytes of slack for tiny
// inputs), and its output must decode back. Short binary records and source text, coded by the quick parse, may
// come within 3%.
TEST(LzfseVectors, EncoderMatchesReferenceSizes) {
  for (const char* name : kVectorNames) {
    SCOPED_TRACE(name);
    const Bytes source = readVector(name);
    const Bytes reference = readVector(std::string(name) + ".lzfse");
    ASSERT_FALSE(source.empty() || reference.empty());
    const Bytes ours = encode(COMPRESSION_LZFSE, source);
    const std::string n = name;
    const double slack = n.starts_with("records-") || n.starts_with("source-") ? 1.03 : 1.01;
    EXPECT_LE(static_cast<double>(ours.size()), reference.size() * slack + 4);
    const RunResult back = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, ours, 65536);
    EXPECT_EQ(back.status, COMPRESSION_STATUS_END);
    EXPECT_TRUE(back.output == source);
  }
}

// Small inputs become one LZVN block (or a stored one when that is smaller), larger ones FSE-coded blocks,
// incompressible ones stored blocks; every stream closes with the end marker.
TEST(LzfseEncoder, ChoosesBlockKindsLikeTheReference) {
  struct Case {
    Bytes input;
    std::uint32_t firstMagic;
  };
  const Case cases[] = {
      {Bytes{}, 0x24787662},            // bvx$ only
      {Bytes{'x'}, 0x2d787662},         // bvx-
      {textData(3000), 0x6e787662},     // bvxn
      {textData(5000), 0x32787662},     // bvx2
      {randomData(100000), 0x2d787662}, // bvx-
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    const Bytes out = encode(COMPRESSION_LZFSE, c.input);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(magicAt(out, 0), c.firstMagic);
    EXPECT_EQ(magicAt(out, out.size() - 4), 0x24787662u);
  }
}

// Every format round-trips every kind of data, from nothing to several MiB, through destination chunks from one
// byte to 64 KiB; one-byte chunks only for small inputs so the suite stays quick under sanitizers.
TEST(CompressionStream, RoundTripsEveryFormat) {
  struct Input {
    const char* kind;
    Bytes data;
  };
  std::vector<Input> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"short text", textData(100)},
      {"text just under 4 KiB", textData(4095)},
      {"text of 4 KiB", textData(4096)},
      {"zeros", Bytes(70000, 0)},
      {"random", randomData(70000)},
      {"mixed", mixedData(300000)},
      {"text", textData(3u << 20)},
      {"mixed large", mixedData(5u << 20)},
  };
  for (const Algorithm& a : kAlgorithms) {
    for (const Input& in : inputs) {
      if (a.value == COMPRESSION_LZMA && in.data.size() > (1u << 20))
        continue; // slow, and liblzma's own job
      for (std::size_t chunk : {std::size_t{1}, std::size_t{13}, std::size_t{4096}, std::size_t{65536}}) {
        if (chunk < 64 && in.data.size() > 5000)
          continue;
        if (chunk == 4096 && in.data.size() > (1u << 20) && a.value != COMPRESSION_LZFSE)
          continue;
        SCOPED_TRACE(std::string(a.name) + " " + in.kind + " chunk " + std::to_string(chunk));
        const RunResult enc = runStream(COMPRESSION_STREAM_ENCODE, a.value, in.data, chunk);
        ASSERT_EQ(enc.status, COMPRESSION_STATUS_END);
        const RunResult dec = runStream(COMPRESSION_STREAM_DECODE, a.value, enc.output, chunk);
        ASSERT_EQ(dec.status, COMPRESSION_STATUS_END);
        EXPECT_TRUE(dec.output == in.data);
      }
    }
  }
}

// Input may arrive in pieces of any size on both sides; the result is the same stream and the same data.
TEST(CompressionStream, AcceptsInputInPieces) {
  const Bytes data = mixedData(200000, 9);
  for (const Algorithm& a : kAlgorithms) {
    SCOPED_TRACE(a.name);
    const Bytes whole = encode(a.value, data);
    for (std::size_t piece : {std::size_t{1} << 0, std::size_t{777}, std::size_t{65536}}) {
      if (piece == 1 && a.value == COMPRESSION_LZMA)
        continue;
      const RunResult enc = runStream(COMPRESSION_STREAM_ENCODE, a.value, data, 4096, piece == 1 ? 3 : piece);
      ASSERT_EQ(enc.status, COMPRESSION_STATUS_END);
      const RunResult dec = runStream(COMPRESSION_STREAM_DECODE, a.value, whole, 4096, piece);
      ASSERT_EQ(dec.status, COMPRESSION_STATUS_END);
      EXPECT_TRUE(dec.output == data) << "piece " << piece;
      const RunResult dec2 = runStream(COMPRESSION_STREAM_DECODE, a.value, enc.output, 65536);
      EXPECT_TRUE(dec2.output == data) << "piece " << piece;
    }
  }
}

// Segments of the encoder's input are coded separately; a stream longer than one segment still decodes.
TEST(LzfseEncoder, EncodesInputsLongerThanASegment) {
  // Mostly zeros (quick to code), with text across the segment boundary.
  Bytes data(9u << 20, 0);
  const Bytes text = textData(300000, 5);
  std::copy(text.begin(), text.end(), data.begin() + (8u << 20) - 150000);
  const Bytes out = encode(COMPRESSION_LZFSE, data);
  EXPECT_LT(out.size(), text.size() / 3);
  const RunResult back = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, out, 65536);
  EXPECT_EQ(back.status, COMPRESSION_STATUS_END);
  EXPECT_TRUE(back.output == data);
}

// Streams our layer writes are what the libraries themselves read, and streams the libraries write (with other
// settings than ours) are what our layer reads.
TEST(CompressionStream, InteroperatesWithTheLibraries) {
  const Bytes data = mixedData(150000, 4);

  // Raw DEFLATE.
  {
    const Bytes ours = encode(COMPRESSION_ZLIB, data);
    Bytes back(data.size());
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef*>(ours.data());
    z.avail_in = static_cast<uInt>(ours.size());
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    inflateEnd(&z);
    EXPECT_TRUE(back == data);

    Bytes theirs(compressBound(static_cast<uLong>(data.size())) + 64);
    z = z_stream{};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_FILTERED), Z_OK);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = theirs.data();
    z.avail_out = static_cast<uInt>(theirs.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    theirs.resize(z.total_out);
    deflateEnd(&z);
    const RunResult dec = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_ZLIB, theirs, 1000);
    EXPECT_EQ(dec.status, COMPRESSION_STATUS_END);
    EXPECT_TRUE(dec.output == data);
  }
  // xz.
  {
    const Bytes ours = encode(COMPRESSION_LZMA, data);
    Bytes back(data.size());
    std::uint64_t limit = UINT64_MAX;
    std::size_t inPos = 0, outPos = 0;
    EXPECT_EQ(lzma_stream_buffer_decode(&limit, 0, nullptr, ours.data(), &inPos, ours.size(), back.data(), &outPos,
                                        back.size()),
              LZMA_OK);
    EXPECT_TRUE(back == data);

    Bytes theirs(lzma_stream_buffer_bound(data.size()));
    std::size_t written = 0;
    ASSERT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), theirs.data(), &written,
                                      theirs.size()),
              LZMA_OK);
    theirs.resize(written);
    const RunResult dec = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZMA, theirs, 1000);
    EXPECT_EQ(dec.status, COMPRESSION_STATUS_END);
    EXPECT_TRUE(dec.output == data);
  }
}

namespace {

void appendU32(Bytes& out, std::uint32_t v) {
  std::uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

} // namespace

// The LZ4 framing: blocks that refer back into earlier blocks decode with the earlier output as dictionary, and
// stored blocks mix with coded ones.
TEST(Lz4Stream, DecodesDependentAndStoredBlocks) {
  const Bytes first = textData(30000, 11);
  const Bytes second(first.begin() + 1000, first.begin() + 21000); // only findable in the first block
  const Bytes raw = randomData(500, 12);

  LZ4_stream_t* lz = LZ4_createStream();
  Bytes stream;
  Bytes block(LZ4_compressBound(30000));
  for (const Bytes* part : {&first, &second}) {
    const int n = LZ4_compress_fast_continue(lz, reinterpret_cast<const char*>(part->data()),
                                             reinterpret_cast<char*>(block.data()), static_cast<int>(part->size()),
                                             static_cast<int>(block.size()), 1);
    ASSERT_GT(n, 0);
    appendU32(stream, 0x31347662);
    appendU32(stream, static_cast<std::uint32_t>(part->size()));
    appendU32(stream, static_cast<std::uint32_t>(n));
    stream.insert(stream.end(), block.begin(), block.begin() + n);
  }
  LZ4_freeStream(lz);
  appendU32(stream, 0x2d347662);
  appendU32(stream, static_cast<std::uint32_t>(raw.size()));
  stream.insert(stream.end(), raw.begin(), raw.end());
  appendU32(stream, 0x24347662);

  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), raw.begin(), raw.end());
  for (std::size_t chunk : {std::size_t{100}, std::size_t{65536}}) {
    const RunResult r = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZ4, stream, chunk, 999);
    EXPECT_EQ(r.status, COMPRESSION_STATUS_END);
    EXPECT_TRUE(r.output == expected);
  }
}

namespace {

// Runs a stream with the input in pieces and the destination in sizes drawn at random, so one stream switches many
// times between output that fits the destination whole and output that does not.
RunResult runWithRandomSizes(compression_stream_operation op, compression_algorithm a, const Bytes& in,
                             std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto draw = [&rng] {
    switch (rng() % 4) {
    case 0:
      return std::size_t{1} + rng() % 16;
    case 1:
      return std::size_t{1} + rng() % 5000;
    case 2:
      return std::size_t{60000} + rng() % 10000;
    default:
      return std::size_t{100000} + rng() % 200000;
    }
  };
  RunResult r;
  compression_stream s;
  if (compression_stream_init(&s, op, a) != COMPRESSION_STATUS_OK)
    return r;
  std::size_t fed = 0;
  s.src_ptr = in.data();
  s.src_size = 0;
  // Each piece of input is a copy, scrambled (but kept) once consumed, and each destination is overwritten once
  // read: a codec may rely on neither after its call returns.
  std::vector<Bytes> pieces;
  Bytes buf;
  for (int steps = 0; steps < 1000000; ++steps) {
    if (s.src_size == 0 && fed < in.size()) {
      const std::size_t n = std::min(draw(), in.size() - fed);
      if (!pieces.empty()) // with other bytes of the same kind, so a stale reference would find matches in them
        std::rotate(pieces.back().begin(), pieces.back().begin() + pieces.back().size() / 3, pieces.back().end());
      pieces.emplace_back(in.begin() + static_cast<std::ptrdiff_t>(fed),
                          in.begin() + static_cast<std::ptrdiff_t>(fed + n));
      s.src_ptr = pieces.back().data();
      s.src_size = n;
      fed += n;
    }
    std::fill(buf.begin(), buf.end(), 0xEE);
    buf.assign(draw(), 0xEE);
    s.dst_ptr = buf.data();
    s.dst_size = buf.size();
    r.status = compression_stream_process(&s, fed == in.size() ? COMPRESSION_STREAM_FINALIZE : 0);
    r.output.insert(r.output.end(), buf.data(), buf.data() + (buf.size() - s.dst_size));
    if (r.status != COMPRESSION_STATUS_OK)
      break;
  }
  compression_stream_destroy(&s);
  return r;
}

} // namespace

// LZ4 blocks of all sizes, each referring up to 64 KiB back across earlier blocks and into stored ones, decode the
// same whatever the destination sizes; and our own encoder's output does too.
TEST(Lz4Stream, DecodesAcrossChangingDestinationSizes) {
  const Bytes data = mixedData(1u << 20, 21);
  std::mt19937 rng(22);
  LZ4_stream_t* lz = LZ4_createStream();
  Bytes stream, block(LZ4_compressBound(40000));
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % 40000, data.size() - at);
    // The input lies in one piece, so the coder's history covers stored blocks too.
    const int coded = LZ4_compress_fast_continue(lz, reinterpret_cast<const char*>(data.data() + at),
                                                 reinterpret_cast<char*>(block.data()), static_cast<int>(n),
                                                 static_cast<int>(block.size()), 1);
    ASSERT_GT(coded, 0);
    if (rng() % 5 == 0) {
      appendU32(stream, 0x2d347662);
      appendU32(stream, static_cast<std::uint32_t>(n));
      stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(at + n));
    } else {
      appendU32(stream, 0x31347662);
      appendU32(stream, static_cast<std::uint32_t>(n));
      appendU32(stream, static_cast<std::uint32_t>(coded));
      stream.insert(stream.end(), block.begin(), block.begin() + coded);
    }
    at += n;
  }
  LZ4_freeStream(lz);
  appendU32(stream, 0x24347662);

  const Bytes ours = encode(COMPRESSION_LZ4, data);
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    RunResult r = runWithRandomSizes(COMPRESSION_STREAM_DECODE, COMPRESSION_LZ4, stream, seed);
    EXPECT_EQ(r.status, COMPRESSION_STATUS_END);
    EXPECT_TRUE(r.output == data);
    r = runWithRandomSizes(COMPRESSION_STREAM_DECODE, COMPRESSION_LZ4, ours, seed);
    EXPECT_EQ(r.status, COMPRESSION_STATUS_END);
    EXPECT_TRUE(r.output == data);
  }
}

// Runs of stored blocks of every length around 64 KiB, the coded block after them copying from as far back as LZ4
// reaches (65535 bytes, into the stored bytes and past them into coded ones), decode the same whatever the sizes
// of destination and source: the decoder reads ahead in the source to skip keeping stored bytes as history that
// later ones supersede, and must keep every byte that a coded block can still reach.
TEST(Lz4Stream, KeepsHistoryAcrossRunsOfStoredBlocks) {
  const std::vector<std::vector<std::size_t>> runs = {
      {100000}, {70000, 1}, {30000, 40000}, {65535}, {65536}, {1000, 64535}, {1000, 64536}, {5}, {65536, 65536, 7}};
  for (const auto& run : runs) {
    SCOPED_TRACE(::testing::PrintToString(run));
    // Coded text, then the stored run, then a coded block of copies from 65535 and 40000 bytes back, then a short
    // stored tail (so the stream's end is read ahead too), with everything coded in one piece for its history.
    Bytes data = textData(50000, 31);
    std::vector<std::pair<bool, std::size_t>> blocks = {{true, data.size()}};
    std::uint32_t seed = 32;
    for (std::size_t n : run) {
      const Bytes r = randomData(n, seed++);
      data.insert(data.end(), r.begin(), r.end());
      blocks.push_back({false, n});
    }
    const std::size_t copyFrom = data.size();
    for (std::size_t back : {std::size_t{65535}, std::size_t{40000}})
      for (std::size_t i = 0; i < 3000; ++i) {
        const std::uint8_t b = data[data.size() - std::min(back, copyFrom)]; // short runs: from the very start
        data.push_back(b);
      }
    blocks.push_back({true, data.size() - copyFrom});
    const Bytes tail = randomData(300, 99);
    data.insert(data.end(), tail.begin(), tail.end());
    blocks.push_back({false, tail.size()});

    LZ4_stream_t* lz = LZ4_createStream();
    Bytes stream, block(LZ4_compressBound(100000));
    std::size_t at = 0;
    for (const auto& [coded, n] : blocks) {
      if (coded) {
        const int size = LZ4_compress_fast_continue(lz, reinterpret_cast<const char*>(data.data() + at),
                                                    reinterpret_cast<char*>(block.data()), static_cast<int>(n),
                                                    static_cast<int>(block.size()), 1);
        ASSERT_GT(size, 0);
        appendU32(stream, 0x31347662);
        appendU32(stream, static_cast<std::uint32_t>(n));
        appendU32(stream, static_cast<std::uint32_t>(size));
        stream.insert(stream.end(), block.begin(), block.begin() + size);
      } else {
        // Stored, yet the coder still sees the bytes as history for the next coded block.
        LZ4_compress_fast_continue(lz, reinterpret_cast<const char*>(data.data() + at),
                                   reinterpret_cast<char*>(block.data()), static_cast<int>(n),
                                   static_cast<int>(block.size()), 1);
        appendU32(stream, 0x2d347662);
        appendU32(stream, static_cast<std::uint32_t>(n));
        stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + n));
      }
      at += n;
    }
    LZ4_freeStream(lz);
    appendU32(stream, 0x24347662);

    for (std::size_t outChunk : {std::size_t{7}, std::size_t{4096}, std::size_t{16384}, std::size_t{65535},
                                 std::size_t{65536}, std::size_t{200000}}) {
      for (std::size_t inChunk : {SIZE_MAX, std::size_t{9}, std::size_t{70001}}) {
        SCOPED_TRACE(::testing::Message() << "out " << outChunk << " in " << inChunk);
        const RunResult r = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZ4, stream, outChunk, inChunk);
        EXPECT_EQ(r.status, COMPRESSION_STATUS_END);
        ASSERT_TRUE(r.output == data);
      }
    }
  }
}

// Every encoder gives a stream that decodes to its input whatever sizes its input and output come in.
TEST(CompressionStream, EncodesThroughChangingSizes) {
  const Bytes data = mixedData(600000, 23);
  for (const Algorithm& a : kAlgorithms) {
    SCOPED_TRACE(a.name);
    const RunResult enc = runWithRandomSizes(COMPRESSION_STREAM_ENCODE, a.value, data, 4);
    ASSERT_EQ(enc.status, COMPRESSION_STATUS_END);
    const RunResult dec = runWithRandomSizes(COMPRESSION_STREAM_DECODE, a.value, enc.output, 5);
    EXPECT_EQ(dec.status, COMPRESSION_STATUS_END);
    EXPECT_TRUE(dec.output == data);
  }
}

// The stream contract callers rely on.
TEST(CompressionStream, FollowsTheStreamContract) {
  compression_stream s;
  EXPECT_EQ(compression_stream_init(&s, COMPRESSION_STREAM_ENCODE, static_cast<compression_algorithm>(0x999)),
            COMPRESSION_STATUS_ERROR);
  EXPECT_EQ(s.state, nullptr);
  EXPECT_EQ(compression_stream_init(&s, static_cast<compression_stream_operation>(5), COMPRESSION_LZFSE),
            COMPRESSION_STATUS_ERROR);
  EXPECT_EQ(compression_stream_process(&s, 0), COMPRESSION_STATUS_ERROR);
  EXPECT_EQ(compression_stream_destroy(&s), COMPRESSION_STATUS_ERROR);

  const Bytes data = textData(50000);
  for (const Algorithm& a : kAlgorithms) {
    SCOPED_TRACE(a.name);
    const Bytes encoded = encode(a.value, data);
    ASSERT_EQ(compression_stream_init(&s, COMPRESSION_STREAM_DECODE, a.value), COMPRESSION_STATUS_OK);
    s.src_ptr = encoded.data();
    s.src_size = encoded.size();
    // A full destination gives OK and the next call continues where this one stopped.
    Bytes out(data.size());
    s.dst_ptr = out.data();
    s.dst_size = 1000;
    EXPECT_EQ(compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE), COMPRESSION_STATUS_OK);
    EXPECT_EQ(s.dst_size, 0u);
    EXPECT_EQ(s.dst_ptr, out.data() + 1000);
    s.dst_size = out.size() - 1000;
    EXPECT_EQ(compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE), COMPRESSION_STATUS_END);
    EXPECT_EQ(s.dst_size, 0u);
    EXPECT_TRUE(out == data);
    // Once ended, the stream stays ended.
    EXPECT_EQ(compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE), COMPRESSION_STATUS_END);
    EXPECT_EQ(compression_stream_destroy(&s), COMPRESSION_STATUS_OK);
    EXPECT_EQ(compression_stream_destroy(&s), COMPRESSION_STATUS_ERROR);
  }
}

TEST(CompressionBuffers, EncodeAndDecodeInOneCall) {
  const Bytes data = textData(20000);
  for (const Algorithm& a : kAlgorithms) {
    SCOPED_TRACE(a.name);
    Bytes enc(data.size() + 1024);
    const std::size_t n = compression_encode_buffer(enc.data(), enc.size(), data.data(), data.size(), nullptr, a.value);
    ASSERT_GT(n, 0u);
    Bytes dec(data.size());
    EXPECT_EQ(compression_decode_buffer(dec.data(), dec.size(), enc.data(), n, nullptr, a.value), data.size());
    EXPECT_TRUE(dec == data);
    // Output that does not fit: encoding fails, decoding hands back what fits.
    EXPECT_EQ(compression_encode_buffer(enc.data(), 10, data.data(), data.size(), nullptr, a.value), 0u);
    Bytes part(100);
    EXPECT_EQ(compression_decode_buffer(part.data(), part.size(), enc.data(), n, nullptr, a.value), 100u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin()));
  }
}

namespace {

// The opcodes of an LZVN payload as the format defines them; false at the first undefined opcode or one that
// runs past the payload. Fills `opcodes` with every opcode met.
bool walkLzvn(const Bytes& payload, std::vector<std::uint8_t>& opcodes) {
  std::size_t pos = 0;
  while (pos < payload.size()) {
    const std::uint8_t op = payload[pos];
    opcodes.push_back(op);
    std::size_t len = 1, literals = 0;
    if (op == 0x06)
      return pos + 8 == payload.size(); // end of stream, then padding
    if (op == 0x0e || op == 0x16) {
      len = 1; // no operation
    } else if (op == 0xe0 || op == 0xf0) {
      if (pos + 1 >= payload.size())
        return false;
      len = 2;
      literals = op == 0xe0 ? payload[pos + 1] + 16u : 0;
    } else if (op > 0xe0) {
      literals = op < 0xf0 ? op & 15u : 0;
    } else if (op >= 0xa0 && op < 0xc0) {
      len = 3;
      literals = (op >> 3) & 3u;
    } else if ((op >= 0x70 && op < 0x80) || (op >= 0xd0 && op < 0xe0) || ((op & 7) == 6 && op < 0x40)) {
      return false;
    } else {
      len = (op & 7) == 7 ? 3 : (op & 7) == 6 ? 1 : 2;
      literals = op >> 6;
    }
    pos += len + literals;
  }
  return false;
}

} // namespace

// Small repetitive inputs, where many candidate matches share distances and run to the end of the input, code to
// one LZVN block that decodes back exactly (the parse carries known match lengths from one byte to the next).
TEST(LzfseEncoder, CodesRepetitiveSmallInputsExactly) {
  for (std::size_t n : {std::size_t{5}, std::size_t{100}, std::size_t{1000}, std::size_t{4095}}) {
    for (std::size_t period : {std::size_t{1}, std::size_t{3}, std::size_t{31}, std::size_t{33}, std::size_t{500}}) {
      SCOPED_TRACE(::testing::Message() << n << " bytes, period " << period);
      Bytes in(n);
      for (std::size_t i = 0; i < n; ++i)
        in[i] = static_cast<std::uint8_t>((i % period) * 37 + 11);
      // A break in the pattern a third of the way in, so a run of long matches ends early for some distances.
      if (n > 10)
        in[n / 3] ^= 0x5a;
      const Bytes packed = encode(COMPRESSION_LZFSE, in);
      ASSERT_GE(packed.size(), 12u);
      if (n >= 1000) {
        EXPECT_EQ(magicAt(packed, 0), 0x6e787662u); // "bvxn", an LZVN block
      }
      const RunResult back = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, packed, 65536);
      EXPECT_EQ(back.status, COMPRESSION_STATUS_END);
      EXPECT_TRUE(back.output == in);
    }
  }
}

// Matches at every short distance, where the decoder copies a repeating pattern that overlaps its source, decode
// exactly from FSE blocks; the patterns change period now and then, so matches start at each phase, and the output
// is taken in chunks that end inside matches.
TEST(LzfseEncoder, DecodesShortDistanceMatchesExactly) {
  Bytes in;
  std::mt19937 rng(5);
  while (in.size() < 200000) {
    const std::size_t period = 1 + rng() % 17;
    const std::size_t length = 3 + rng() % 300;
    Bytes pattern(period);
    for (auto& b : pattern)
      b = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < length; ++i)
      in.push_back(pattern[i % period]);
  }
  const Bytes packed = encode(COMPRESSION_LZFSE, in);
  ASSERT_EQ(magicAt(packed, 0), 0x32787662u); // "bvx2"
  for (std::size_t chunk : {std::size_t{65536}, std::size_t{999}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    const RunResult back = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, packed, chunk);
    EXPECT_EQ(back.status, COMPRESSION_STATUS_END);
    EXPECT_TRUE(back.output == in);
  }
}

// Input the decoder has consumed is the caller's again once a call returns: here every call gets the unconsumed
// input in a fresh buffer and the old one is overwritten, and the output (taken a few KiB at a time, so blocks
// span many calls) must still come out exact.
TEST(LzfseDecoder, KeepsNothingOfConsumedInputAcrossCalls) {
  const Bytes source = readVector("text-2m.txt");
  const Bytes stream = readVector("text-2m.txt.lzfse");
  for (std::size_t outChunk : {std::size_t{4093}, std::size_t{70000}}) {
    SCOPED_TRACE(outChunk);
    compression_stream s;
    ASSERT_EQ(compression_stream_init(&s, COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE), COMPRESSION_STATUS_OK);
    auto input = std::make_unique<Bytes>(stream);
    Bytes out, buf(outChunk);
    s.src_ptr = input->data();
    s.src_size = input->size();
    compression_status st = COMPRESSION_STATUS_OK;
    while (st == COMPRESSION_STATUS_OK && out.size() <= source.size()) {
      s.dst_ptr = buf.data();
      s.dst_size = buf.size();
      st = compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - s.dst_size));
      auto moved = std::make_unique<Bytes>(s.src_ptr, s.src_ptr + s.src_size);
      std::fill(input->begin(), input->end(), std::uint8_t{0xaa});
      input = std::move(moved);
      s.src_ptr = input->data();
    }
    compression_stream_destroy(&s);
    EXPECT_EQ(st, COMPRESSION_STATUS_END);
    EXPECT_TRUE(out == source);
  }
}

// Small inputs become LZVN blocks made of defined opcodes only. Among them the fixture whose three-literal matches
// of 5 and 6 bytes once came out as 0xD0-0xDF, and patterns whose periods give every count of carried literals.
TEST(LzfseEncoder, WritesOnlyDefinedLzvnOpcodes) {
  std::vector<Bytes> inputs = {readVector("abcabcabd-100.txt"), readVector("text-1k.txt"), textData(3000, 8)};
  for (const char* pattern : {"abcabcabd", "abcdabcdabcdx", "xyzxyzxyzxyzw", "aaaaaab", "0123456789"}) {
    Bytes in;
    for (std::size_t i = 0; in.size() < 2000; ++i)
      in.insert(in.end(), pattern, pattern + std::strlen(pattern) - (i % 3 == 0 ? 1 : 0));
    inputs.push_back(in);
  }
  for (const Bytes& in : inputs) {
    SCOPED_TRACE(std::string(in.begin(), in.begin() + 20));
    const Bytes out = encode(COMPRESSION_LZFSE, in);
    ASSERT_GE(out.size(), 12u + 4u);
    ASSERT_EQ(magicAt(out, 0), 0x6e787662u);
    const Bytes payload(out.begin() + 12, out.end() - 4);
    ASSERT_EQ(magicAt(out, 8), payload.size());
    std::vector<std::uint8_t> opcodes;
    EXPECT_TRUE(walkLzvn(payload, opcodes)) << "opcode 0x" << std::hex << int(opcodes.back());
    const RunResult back = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, out, 4096);
    EXPECT_EQ(back.status, COMPRESSION_STATUS_END);
    EXPECT_TRUE(back.output == in);
  }
}

// Blocks that open with literals only (random letters find no match for a while) code a real distance for that
// triple: the decoder, strict like the reference, would refuse the "repeat" of a distance the block never had.
TEST(LzfseEncoder, OpensBlocksWithoutRepeatingADistance) {
  for (const Bytes& in : {readVector("letters-5000.txt"), textData(2000000, 6), mixedData(1u << 20, 7)}) {
    SCOPED_TRACE(in.size());
    const Bytes out = encode(COMPRESSION_LZFSE, in);
    ASSERT_EQ(magicAt(out, 0), 0x32787662u);
    const RunResult back = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, out, 4096);
    EXPECT_EQ(back.status, COMPRESSION_STATUS_END);
    EXPECT_TRUE(back.output == in);
  }
}

// Files of several xz streams back to back (with stream padding between them) decode to all of their streams;
// anything else after a stream is an error, never a quiet stop after the first.
TEST(XzStream, DecodesConcatenatedStreams) {
  auto xz = [](const Bytes& data) {
    Bytes out(lzma_stream_buffer_bound(data.size()));
    std::size_t written = 0;
    EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(), &written,
                                      out.size()),
              LZMA_OK);
    out.resize(written);
    return out;
  };
  const Bytes first = textData(30000, 1), second = mixedData(70000, 2);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  const Bytes a = xz(first), b = xz(second);
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
      out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* what;
    Bytes stream;
    const Bytes* expected; // nullptr: an error
  };
  const Case cases[] = {
      {"two streams", join({a, b}), &both},
      {"two streams with padding", join({a, Bytes(8, 0), b, Bytes(4, 0)}), &both},
      {"a stream and garbage", join({a, Bytes{'j', 'u', 'n', 'k'}}), nullptr},
      {"a stream and a truncated one", join({a, Bytes(b.begin(), b.end() - 10)}), nullptr},
      {"padding not a multiple of four", join({a, Bytes(3, 0)}), nullptr},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1000}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.what) + " chunk " + std::to_string(chunk));
      const RunResult r = runStream(COMPRESSION_STREAM_DECODE, COMPRESSION_LZMA, c.stream, chunk, 5000);
      if (c.expected == nullptr) {
        EXPECT_EQ(r.status, COMPRESSION_STATUS_ERROR);
      } else {
        EXPECT_EQ(r.status, COMPRESSION_STATUS_END);
        EXPECT_TRUE(r.output == *c.expected);
      }
    }
  }
}
