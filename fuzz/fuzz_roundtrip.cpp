// libFuzzer target: one of our encoders (chosen at build time by CR_FUZZ_ALGORITHM) on arbitrary data; the decoder
// must give the data back exactly, whatever sizes the output is taken in.
#include "platform/compression/Compression.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The loop matches a fixed-chunk driver, but the destination size changes every step among a tiny
// size, 4096, just over 64 KiB and the full 256 KiB chunk.
std::vector<std::uint8_t> run(compression_stream_operation op, const std::uint8_t* data, std::size_t size) {
  compression_stream s;
  if (compression_stream_init(&s, op, static_cast<compression_algorithm>(CR_FUZZ_ALGORITHM)) != COMPRESSION_STATUS_OK)
    __builtin_trap();
  std::vector<std::uint8_t> result, chunk(std::size_t{1} << 18);
  // For an input of 100 bytes, the tiny size is 1 + 100 % 61 = 40 and the third is 65536 + 100 =
  // 65636.
  const std::size_t kSizes[] = {1 + size % 61, 4096, 65536 + size % 300, chunk.size()};
  // Seeding from the input size and the operation gives encode and decode different size
  // sequences. The sequence still repeats exactly for a given input, so a finding reproduces.
  std::uint32_t pick = static_cast<std::uint32_t>(size) * 2654435761u + static_cast<std::uint32_t>(op);
  s.src_ptr = data;
  s.src_size = size;
  compression_status st;
  do {
    // This is a linear congruential step. Its higher bits choose the size because the low bits of
    // such a generator cycle quickly.
    pick = pick * 1103515245u + 12345u;
    s.dst_ptr = chunk.data();
    s.dst_size = kSizes[(pick >> 16) % 4];
    const std::size_t given = s.dst_size;
    st = compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE);
    // Only what this step produced is appended: the size given minus the room left.
    result.insert(result.end(), chunk.data(), chunk.data() + (given - s.dst_size));
  } while (st == COMPRESSION_STATUS_OK);
  compression_stream_destroy(&s);
  // An ERROR in either direction is a finding here, not an expected outcome.
  if (st != COMPRESSION_STATUS_END)
    __builtin_trap();
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> encoded = run(COMPRESSION_STREAM_ENCODE, data, size);
  const std::vector<std::uint8_t> decoded = run(COMPRESSION_STREAM_DECODE, encoded.data(), encoded.size());
  if (decoded.size() != size || (size > 0 && std::memcmp(decoded.data(), data, size) != 0))
    __builtin_trap();
  return 0;
}
