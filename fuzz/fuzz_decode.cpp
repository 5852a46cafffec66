// libFuzzer target: one decoder of the compression streams (chosen at build time by CR_FUZZ_ALGORITHM) fed
// arbitrary bytes. Any crash, sanitizer report, hang or runaway allocation is a finding; errors are expected.
#include "platform/compression/Compression.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  compression_stream s;
  if (compression_stream_init(&s, COMPRESSION_STREAM_DECODE, static_cast<compression_algorithm>(CR_FUZZ_ALGORITHM)) !=
      COMPRESSION_STATUS_OK)
    __builtin_trap();
  // The input's length picks the output chunk, so both tiny and large chunks are exercised.
  const std::size_t chunk = size % 3 == 0 ? 1 + size % 61 : 65536;
  std::vector<std::uint8_t> out(chunk);
  s.src_ptr = data;
  s.src_size = size;
  std::size_t total = 0;
  for (;;) {
    s.dst_ptr = out.data();
    s.dst_size = chunk;
    const compression_status st = compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE);
    total += chunk - s.dst_size;
    // Highly compressible streams may legitimately expand a lot; stop well before that takes long.
    if (st != COMPRESSION_STATUS_OK || total > (std::size_t{256} << 20))
      break;
    if (s.dst_size > 0 && s.src_size == 0)
      break;
  }
  compression_stream_destroy(&s);
  return 0;
}
