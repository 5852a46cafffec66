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
  // Destination sizes change from call to call, in a sequence the input's length picks, so tiny destinations,
  // block-sized ones and large ones all meet every decoder state.
  static std::vector<std::uint8_t> out(std::size_t{1} << 20);
  const std::size_t kSizes[] = {1 + size % 61, 4096, 65536 + size % 300, out.size()};
  std::uint32_t pick = static_cast<std::uint32_t>(size) * 2654435761u;
  s.src_ptr = data;
  s.src_size = size;
  std::size_t total = 0;
  for (;;) {
    pick = pick * 1103515245u + 12345u;
    const std::size_t chunk = kSizes[(pick >> 16) % 4];
    s.dst_ptr = out.data();
    s.dst_size = chunk;
    const compression_status st = compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE);
    total += chunk - s.dst_size;
    // Highly compressible streams may legitimately expand a lot; stop before that takes long.
    if (st != COMPRESSION_STATUS_OK || total > (std::size_t{32} << 20))
      break;
    if (s.dst_size > 0 && s.src_size == 0)
      break;
  }
  compression_stream_destroy(&s);
  return 0;
}
