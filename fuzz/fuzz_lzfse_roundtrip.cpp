// libFuzzer target: our LZFSE encoder on arbitrary data; the decoder must give the data back exactly.
#include "platform/compression/Compression.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Drives the stream in fixed 4096-byte destination chunks until a step returns something other
// than OK, appending what each chunk received. Anything but END traps, so callers only ever get a
// complete result.
std::vector<std::uint8_t> run(compression_stream_operation op, const std::uint8_t* data, std::size_t size) {
  compression_stream s;
  if (compression_stream_init(&s, op, COMPRESSION_LZFSE) != COMPRESSION_STATUS_OK)
    __builtin_trap();
  std::vector<std::uint8_t> result, chunk(4096);
  s.src_ptr = data;
  s.src_size = size;
  compression_status st;
  do {
    s.dst_ptr = chunk.data();
    s.dst_size = chunk.size();
    // Each step is finalized because the whole input is already in the source, so OK here means
    // the chunk filled up.
    st = compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE);
    // The bytes produced are the chunk size minus the room left.
    result.insert(result.end(), chunk.data(), chunk.data() + chunk.size() - s.dst_size);
  } while (st == COMPRESSION_STATUS_OK);
  compression_stream_destroy(&s);
  if (st != COMPRESSION_STATUS_END)
    __builtin_trap();
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> encoded = run(COMPRESSION_STREAM_ENCODE, data, size);
  const std::vector<std::uint8_t> decoded = run(COMPRESSION_STREAM_DECODE, encoded.data(), encoded.size());
  // The size check also covers empty input; memcmp is skipped there because an empty vector's data
  // may be null.
  if (decoded.size() != size || (size > 0 && std::memcmp(decoded.data(), data, size) != 0))
    __builtin_trap();
  return 0;
}
