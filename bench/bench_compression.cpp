// Throughput of the compression streams, each beside the library it wraps called directly on the same data
// (zlib, liblz4, liblzma), so the cost of our stream layer shows; our LZFSE encoder against the reference
// encoder's sizes in tests/data; and, when the build is given the LZFSE reference coder's folder, our LZFSE coder
// beside it on 50 MB inputs.
#include "platform/compression/Compression.h"
#include "tests/platform/compression/CompressionTestSupport.h"

#include <benchmark/benchmark.h>

#include <lz4.h>
#include <lzma.h>
#include <zlib.h>

#if defined(CR_HAVE_LZFSE_REFERENCE)
#include <lzfse.h>
#endif

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace cr::compression::test;

namespace {

constexpr std::size_t kSize = 1u << 20;

const Bytes& input(int kind) {
  static const Bytes text = textData(kSize), random = randomData(kSize), mixed = mixedData(kSize);
  return kind == 0 ? text : kind == 1 ? random : mixed;
}
const char* kindName(int kind) {
  return kind == 0 ? "text" : kind == 1 ? "random" : "mixed";
}

// The output room every run gets, ours and the direct calls alike: enough for any of the four formats.
std::size_t encodeCapacity(const Bytes& in) {
  return in.size() + in.size() / 8 + 4096;
}

// A stream over the whole input in place, its output going into one preallocated buffer of `capacity` bytes, handed
// to the stream `chunk` bytes at a time (0: all at once). With a chunk of 16 KiB this is what the kit does, less the
// growth of its output buffer, which a direct call would need as much.
Bytes streamRun(compression_stream_operation op, compression_algorithm a, const Bytes& in, std::size_t capacity,
                std::size_t chunk = 0) {
  Bytes out(capacity);
  compression_stream s;
  compression_stream_init(&s, op, a);
  s.src_ptr = in.data();
  s.src_size = in.size();
  s.dst_ptr = out.data();
  compression_status st;
  std::size_t given = 0;
  do {
    const std::size_t n = chunk == 0 ? capacity - given : std::min(chunk, capacity - given);
    s.dst_size += n;
    given += n;
    st = compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE);
  } while (st == COMPRESSION_STATUS_OK && s.dst_size == 0 && given < capacity);
  compression_stream_destroy(&s);
  if (st != COMPRESSION_STATUS_END)
    throw std::runtime_error("stream failed");
  out.resize(given - s.dst_size);
  return out;
}

Bytes zlibDirect(bool encode, const Bytes& in, std::size_t outSize) {
  Bytes out(outSize);
  z_stream z{};
  encode ? deflateInit2(&z, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) : inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  encode ? deflate(&z, Z_FINISH) : inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  encode ? deflateEnd(&z) : inflateEnd(&z);
  return out;
}

// zlib's own streaming decoder with its output taken 16 KiB at a time, as the kit takes ours: inflate keeps its
// window across calls, so this costs zlib itself something over one call into the whole buffer.
Bytes zlibDirectChunked(bool encode, const Bytes& in, std::size_t outSize) {
  if (encode)
    return zlibDirect(true, in, outSize);
  Bytes out(outSize);
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  int rc = Z_OK;
  while (rc == Z_OK && z.total_out < outSize) {
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(16384, outSize - z.total_out));
    rc = inflate(&z, Z_NO_FLUSH);
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

Bytes lz4Direct(bool encode, const Bytes& in, std::size_t outSize) {
  Bytes out(outSize);
  const int n =
      encode ? LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                    static_cast<int>(in.size()), static_cast<int>(out.size()))
             : LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                   static_cast<int>(in.size()), static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// liblz4 coding the same 64 KiB blocks our LZ4 stream writes, each referring back into the one before, without
// the framing: the cost of coding in blocks, which the one-call baseline above does not pay.
Bytes lz4DirectBlocks(bool encode, const Bytes& in, std::size_t outSize) {
  if (!encode)
    return lz4Direct(false, in, outSize);
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  Bytes out(outSize);
  LZ4_stream_t* lz = LZ4_createStream();
  std::size_t written = 0;
  for (std::size_t at = 0; at < in.size(); at += kBlock) {
    const int n = static_cast<int>(std::min(kBlock, in.size() - at));
    written += static_cast<std::size_t>(LZ4_compress_fast_continue(lz, reinterpret_cast<const char*>(in.data() + at),
                                                                   reinterpret_cast<char*>(out.data() + written), n,
                                                                   static_cast<int>(out.size() - written), 1));
  }
  LZ4_freeStream(lz);
  out.resize(written);
  return out;
}

Bytes lzmaDirect(bool encode, const Bytes& in, std::size_t outSize) {
  Bytes out(outSize);
  std::size_t written = 0;
  lzma_ret rc;
  if (encode) {
    rc = lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &written, out.size());
  } else {
    std::uint64_t limit = UINT64_MAX;
    std::size_t inPos = 0;
    rc = lzma_stream_buffer_decode(&limit, 0, nullptr, in.data(), &inPos, in.size(), out.data(), &written, out.size());
  }
  if (rc != LZMA_OK)
    throw std::runtime_error("liblzma failed");
  out.resize(written);
  return out;
}

void setCounters(benchmark::State& state, std::size_t raw, std::size_t packed) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(raw);
}

// Arguments: the kind of input, and the output chunk (0: the whole output buffer at once).
void BM_Encode(benchmark::State& state, compression_algorithm a) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  const auto chunk = static_cast<std::size_t>(state.range(1));
  state.SetLabel(std::string(kindName(static_cast<int>(state.range(0)))) + (chunk == 0 ? " whole" : " chunked"));
  std::size_t packed = 0;
  for (auto _ : state)
    packed = streamRun(COMPRESSION_STREAM_ENCODE, a, in, encodeCapacity(in), chunk).size();
  setCounters(state, in.size(), packed);
}

void BM_Decode(benchmark::State& state, compression_algorithm a) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  const auto chunk = static_cast<std::size_t>(state.range(1));
  state.SetLabel(std::string(kindName(static_cast<int>(state.range(0)))) + (chunk == 0 ? " whole" : " chunked"));
  const Bytes packed = streamRun(COMPRESSION_STREAM_ENCODE, a, in, encodeCapacity(in));
  for (auto _ : state)
    benchmark::DoNotOptimize(streamRun(COMPRESSION_STREAM_DECODE, a, packed, in.size(), chunk).size());
  setCounters(state, in.size(), packed.size());
}

using Direct = Bytes (*)(bool, const Bytes&, std::size_t);

void BM_DirectEncode(benchmark::State& state, Direct direct) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  state.SetLabel(kindName(static_cast<int>(state.range(0))));
  std::size_t packed = 0;
  for (auto _ : state)
    packed = direct(true, in, encodeCapacity(in)).size();
  setCounters(state, in.size(), packed);
}

void BM_DirectDecode(benchmark::State& state, Direct direct) {
  const Bytes& in = input(static_cast<int>(state.range(0)));
  state.SetLabel(kindName(static_cast<int>(state.range(0))));
  const Bytes packed = direct(true, in, encodeCapacity(in));
  for (auto _ : state)
    benchmark::DoNotOptimize(direct(false, packed, in.size()).size());
  setCounters(state, in.size(), packed.size());
}

const std::string& vectorDir() {
  static const std::string dir =
      (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/data/lzfse/").string();
  return dir;
}

// Our LZFSE encoder on the reference encoder's inputs (kept in tests/data): throughput, and size relative to the
// reference's stream.
void BM_LzfseVector(benchmark::State& state, const char* name) {
  const Bytes in = readFile(vectorDir() + name), reference = readFile(vectorDir() + name + ".lzfse");
  if (in.empty() || reference.empty()) {
    state.SkipWithError("tests/data/lzfse not found");
    return;
  }
  std::size_t packed = 0;
  for (auto _ : state)
    packed = streamRun(COMPRESSION_STREAM_ENCODE, COMPRESSION_LZFSE, in, encodeCapacity(in)).size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["ours"] = static_cast<double>(packed);
  state.counters["reference"] = static_cast<double>(reference.size());
  state.counters["vs_reference"] = static_cast<double>(packed) / static_cast<double>(reference.size());
}

void BM_LzfseVectorDecode(benchmark::State& state, const char* name) {
  const Bytes reference = readFile(vectorDir() + name + ".lzfse");
  const Bytes source = readFile(vectorDir() + name);
  if (reference.empty() || source.empty()) {
    state.SkipWithError("tests/data/lzfse not found");
    return;
  }
  std::size_t n = 0;
  for (auto _ : state)
    n = streamRun(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, reference, source.size()).size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

#if defined(CR_HAVE_LZFSE_REFERENCE)
// Our LZFSE coder beside the format's reference coder, built from its public source at the same optimisation
// (configure with -DCR_LZFSE_REFERENCE_DIR=...): 50 MB of text and 50 MB of binaries, each coder encoding, and
// each decoding both its own streams and the other's. Ours runs as the kit runs it, through a stream.
constexpr std::size_t kLargeSize = std::size_t{50} << 20;

// Shared libraries and programs of this machine, in a fixed order, up to `n` bytes; generated mixed data where
// the machine has fewer.
Bytes systemBinaries(std::size_t n) {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/bin"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.is_regular_file(ec) && !e.is_symlink(ec) && e.file_size(ec) > 4096)
        files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  Bytes out;
  out.reserve(n);
  for (const auto& f : files) {
    const Bytes b = readFile(f.string());
    out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), n - out.size())));
    if (out.size() == n)
      return out;
  }
  const Bytes rest = mixedData(n - out.size(), 77);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

const Bytes& largeInput(int kind) {
  static const Bytes text = textData(kLargeSize, 41), binaries = systemBinaries(kLargeSize);
  return kind == 0 ? text : binaries;
}

Bytes referenceEncode(const Bytes& in) {
  static std::vector<std::uint8_t> scratch(lzfse_encode_scratch_size());
  Bytes out(in.size() + in.size() / 8 + 4096);
  const std::size_t n = lzfse_encode_buffer(out.data(), out.size(), in.data(), in.size(), scratch.data());
  if (n == 0)
    throw std::runtime_error("reference encoder failed");
  out.resize(n);
  return out;
}

Bytes referenceDecode(const Bytes& in, std::size_t size) {
  static std::vector<std::uint8_t> scratch(lzfse_decode_scratch_size());
  Bytes out(size + 1);
  const std::size_t n = lzfse_decode_buffer(out.data(), out.size(), in.data(), in.size(), scratch.data());
  out.resize(n);
  return out;
}

const char* largeName(int kind) {
  return kind == 0 ? "text 50MB" : "binaries 50MB";
}

// Argument: the kind of input (0 text, 1 binaries).
void BM_LzfseLargeEncode(benchmark::State& state, bool ours) {
  const Bytes& in = largeInput(static_cast<int>(state.range(0)));
  state.SetLabel(largeName(static_cast<int>(state.range(0))));
  std::size_t packed = 0;
  for (auto _ : state)
    packed = ours ? streamRun(COMPRESSION_STREAM_ENCODE, COMPRESSION_LZFSE, in, encodeCapacity(in)).size()
                  : referenceEncode(in).size();
  setCounters(state, in.size(), packed);
}

// Arguments: the kind of input, and whose stream is decoded (0 ours, 1 the reference's).
void BM_LzfseLargeDecode(benchmark::State& state, bool ours) {
  const Bytes& in = largeInput(static_cast<int>(state.range(0)));
  const bool referenceStream = state.range(1) != 0;
  state.SetLabel(std::string(largeName(static_cast<int>(state.range(0)))) +
                 (referenceStream ? ", reference's stream" : ", our stream"));
  const Bytes packed = referenceStream
                           ? referenceEncode(in)
                           : streamRun(COMPRESSION_STREAM_ENCODE, COMPRESSION_LZFSE, in, encodeCapacity(in));
  for (auto _ : state) {
    const std::size_t n = ours ? streamRun(COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE, packed, in.size()).size()
                               : referenceDecode(packed, in.size()).size();
    if (n != in.size())
      throw std::runtime_error("decoding failed");
  }
  setCounters(state, in.size(), packed.size());
}

// Short texts, coded as one LZVN block: the size the kit's small property lists and notes have. Argument: bytes.
void BM_LzfseShortEncode(benchmark::State& state, bool ours) {
  const Bytes in = textData(static_cast<std::size_t>(state.range(0)), 43);
  std::size_t packed = 0;
  for (auto _ : state)
    packed = ours ? streamRun(COMPRESSION_STREAM_ENCODE, COMPRESSION_LZFSE, in, encodeCapacity(in)).size()
                  : referenceEncode(in).size();
  setCounters(state, in.size(), packed);
}

BENCHMARK_CAPTURE(BM_LzfseShortEncode, ours, true)->Arg(300)->Arg(1000)->Arg(4000);
BENCHMARK_CAPTURE(BM_LzfseShortEncode, reference, false)->Arg(300)->Arg(1000)->Arg(4000);
BENCHMARK_CAPTURE(BM_LzfseLargeEncode, ours, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzfseLargeEncode, reference, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzfseLargeDecode, ours, true)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzfseLargeDecode, reference, false)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
#endif

#define CR_KINDS ->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)
// Each kind of input through the whole buffer at once and through the kit's 16 KiB chunks.
#define CR_KINDS_AND_CHUNKS ->ArgsProduct({{0, 1, 2}, {0, 16384}})->Unit(benchmark::kMillisecond)

BENCHMARK_CAPTURE(BM_Encode, zlib, COMPRESSION_ZLIB) CR_KINDS_AND_CHUNKS;
BENCHMARK_CAPTURE(BM_DirectEncode, zlib, zlibDirect) CR_KINDS;
BENCHMARK_CAPTURE(BM_Decode, zlib, COMPRESSION_ZLIB) CR_KINDS_AND_CHUNKS;
BENCHMARK_CAPTURE(BM_DirectDecode, zlib, zlibDirect) CR_KINDS;
BENCHMARK_CAPTURE(BM_DirectDecode, zlib_chunked, zlibDirectChunked) CR_KINDS;
BENCHMARK_CAPTURE(BM_Encode, lz4, COMPRESSION_LZ4) CR_KINDS_AND_CHUNKS;
BENCHMARK_CAPTURE(BM_DirectEncode, lz4, lz4Direct) CR_KINDS;
BENCHMARK_CAPTURE(BM_DirectEncode, lz4_blocks, lz4DirectBlocks) CR_KINDS;
BENCHMARK_CAPTURE(BM_Decode, lz4, COMPRESSION_LZ4) CR_KINDS_AND_CHUNKS;
BENCHMARK_CAPTURE(BM_DirectDecode, lz4, lz4Direct) CR_KINDS;
BENCHMARK_CAPTURE(BM_Encode, lzma, COMPRESSION_LZMA) CR_KINDS_AND_CHUNKS;
BENCHMARK_CAPTURE(BM_DirectEncode, lzma, lzmaDirect) CR_KINDS;
BENCHMARK_CAPTURE(BM_Decode, lzma, COMPRESSION_LZMA) CR_KINDS_AND_CHUNKS;
BENCHMARK_CAPTURE(BM_DirectDecode, lzma, lzmaDirect) CR_KINDS;
BENCHMARK_CAPTURE(BM_Encode, lzfse, COMPRESSION_LZFSE) CR_KINDS_AND_CHUNKS;
BENCHMARK_CAPTURE(BM_Decode, lzfse, COMPRESSION_LZFSE) CR_KINDS_AND_CHUNKS;
BENCHMARK_CAPTURE(BM_LzfseVector, text_2m, "text-2m.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzfseVector, mixed_700k, "mixed-700k.bin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzfseVector, random_300k, "random-300k.bin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzfseVector, text_100k, "text-100k.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzfseVectorDecode, text_2m, "text-2m.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzfseVectorDecode, mixed_700k, "mixed-700k.bin")->Unit(benchmark::kMillisecond);

} // namespace
