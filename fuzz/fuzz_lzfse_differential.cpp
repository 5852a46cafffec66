// libFuzzer targets comparing our LZFSE coder with the format's reference coder (built from its public source
// when the fuzz build is given its folder), chosen at build time by CR_FUZZ_DIRECTION:
// - 0, encode: both encoders code the input; the reference decoder must read our stream back exactly, and ours
//   must read the reference encoder's stream back exactly.
// - 1, decode: the input is a stream; whatever our (strict) decoder accepts, the reference decoder accepts too and
//   decodes to the same bytes.
// A disagreement traps, and libFuzzer keeps the input.
#include "platform/compression/Compression.h"

#include <lzfse.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Our coder through the stream interface, the output taken in sizes that change from call to call. False on an
// error, or when the output passes `limit`.
bool ours(compression_stream_operation op, const std::uint8_t* data, std::size_t size, std::size_t limit,
          Bytes& result) {
  compression_stream s;
  if (compression_stream_init(&s, op, COMPRESSION_LZFSE) != COMPRESSION_STATUS_OK)
    __builtin_trap();
  static Bytes chunk(std::size_t{1} << 18);
  const std::size_t kSizes[] = {1 + size % 61, 4096, 65536 + size % 300, chunk.size()};
  std::uint32_t pick = static_cast<std::uint32_t>(size) * 2654435761u;
  s.src_ptr = data;
  s.src_size = size;
  compression_status st;
  do {
    pick = pick * 1103515245u + 12345u;
    s.dst_ptr = chunk.data();
    s.dst_size = kSizes[(pick >> 16) % 4];
    const std::size_t given = s.dst_size;
    st = compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE);
    result.insert(result.end(), chunk.data(), chunk.data() + (given - s.dst_size));
    if (st == COMPRESSION_STATUS_OK && s.dst_size > 0 && s.src_size == 0)
      st = COMPRESSION_STATUS_ERROR; // stopped short of the stream's end
  } while (st == COMPRESSION_STATUS_OK && result.size() <= limit);
  compression_stream_destroy(&s);
  return st == COMPRESSION_STATUS_END;
}

[[maybe_unused]] Bytes referenceEncode(const std::uint8_t* data, std::size_t size) {
  static Bytes scratch(lzfse_encode_scratch_size());
  Bytes out(size + size / 8 + 4096);
  out.resize(lzfse_encode_buffer(out.data(), out.size(), data, size, scratch.data()));
  if (out.empty())
    __builtin_trap();
  return out;
}

// The reference decoder's output into a buffer one byte larger than `expected` (so that more output shows).
Bytes referenceDecode(const Bytes& stream, std::size_t expected) {
  static Bytes scratch(lzfse_decode_scratch_size());
  static Bytes buffer;
  if (buffer.size() < expected + 1)
    buffer.resize(expected + 1);
  const std::size_t n = lzfse_decode_buffer(buffer.data(), expected + 1, stream.data(), stream.size(), scratch.data());
  return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

bool same(const Bytes& a, const std::uint8_t* b, std::size_t n) {
  return a.size() == n && (n == 0 || std::memcmp(a.data(), b, n) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if CR_FUZZ_DIRECTION == 0
  Bytes encoded;
  if (!ours(COMPRESSION_STREAM_ENCODE, data, size, SIZE_MAX, encoded))
    __builtin_trap();
  if (!same(referenceDecode(encoded, size), data, size))
    __builtin_trap();
  const Bytes theirs = referenceEncode(data, size);
  Bytes decoded;
  if (!ours(COMPRESSION_STREAM_DECODE, theirs.data(), theirs.size(), SIZE_MAX, decoded) || !same(decoded, data, size))
    __builtin_trap();
#else
  Bytes decoded;
  if (!ours(COMPRESSION_STREAM_DECODE, data, size, std::size_t{16} << 20, decoded))
    return 0;
  const Bytes stream(data, data + size);
  // The reference decoder stops at the first end-of-stream block; ours too, so any bytes after it are ignored by
  // both.
  if (!same(referenceDecode(stream, decoded.size()), decoded.data(), decoded.size()))
    __builtin_trap();
#endif
  return 0;
}
