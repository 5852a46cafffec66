/*
 * Decompresses a whole buffer in one pass of a compression-library decode stream, growing the
 * output 64 KiB at a time up to the caller's limit. Each failure goes through failed, which fills
 * the optional error with NSDecompressionFailedError in NSCocoaErrorDomain, the reason under the
 * debug-description key, and returns nullptr.
 */
#include "platform/foundation/values/NSData+CompressionAlgorithm.h"

#include "platform/compression/Compression.h"
#include "platform/foundation/text/NSString.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

Ref<NSData> failed(Ref<Error>* error, std::string reason) {
  setError(error, Error::errorWithDomain(NSCocoaErrorDomain, NSDecompressionFailedError,
                                         NSDictionary::dictionaryWithObjectsAndKeys(
                                             {{Str(NSDebugDescriptionErrorKey), Str(std::move(reason))}})));
  return nullptr;
}

bool algorithmFor(NSDataCompressionAlgorithm algorithm, compression_algorithm* out) {
  switch (algorithm) {
  case NSDataCompressionAlgorithmLZFSE:
    *out = COMPRESSION_LZFSE;
    return true;
  case NSDataCompressionAlgorithmLZ4:
    *out = COMPRESSION_LZ4;
    return true;
  case NSDataCompressionAlgorithmLZMA:
    *out = COMPRESSION_LZMA;
    return true;
  case NSDataCompressionAlgorithmZlib:
    *out = COMPRESSION_ZLIB;
    return true;
  }
  // Values outside the four named algorithms are refused here rather than passed to the library.
  return false;
}

struct StreamGuard {
  compression_stream* stream;
  ~StreamGuard() { compression_stream_destroy(stream); }
};

} // namespace

Ref<NSData> decompressedDataUsingAlgorithm(const NSData& data, NSDataCompressionAlgorithm algorithm, Ref<Error>* error,
                                           std::size_t outputLimit) {
  compression_algorithm codec;
  if (!algorithmFor(algorithm, &codec))
    return failed(error, "unknown compression algorithm " + std::to_string(static_cast<std::int64_t>(algorithm)));
  compression_stream stream;
  if (compression_stream_init(&stream, COMPRESSION_STREAM_DECODE, codec) != COMPRESSION_STATUS_OK)
    return failed(error, "the decompression stream could not be created");
  // Made only after init succeeds, so every later return and the bad_alloc path below destroy the
  // stream once.
  StreamGuard guard{&stream};
  try {
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<std::uint8_t> out;
    stream.src_ptr = data.bytes();
    stream.src_size = data.length();
    for (;;) {
      // Output of exactly outputLimit bytes is still allowed.
      if (out.size() > outputLimit)
        return failed(error, "the decompressed data passes the limit of " + std::to_string(outputLimit) + " bytes");
      const std::size_t used = out.size();
      // Grow by whole chunks, never reserving beyond what the limit allows.
      if (out.capacity() - used < kChunk)
        out.reserve(std::max(used + kChunk, std::min(2 * out.capacity(), outputLimit + kChunk)));
      out.resize(used + kChunk);
      stream.dst_ptr = out.data() + used;
      stream.dst_size = kChunk;
      const std::size_t sourceBefore = stream.src_size;
      // FINALIZE tells the stream that all input is present.
      const compression_status status = compression_stream_process(&stream, COMPRESSION_STREAM_FINALIZE);
      const std::size_t produced = kChunk - stream.dst_size;
      out.resize(used + produced);
      if (status == COMPRESSION_STATUS_END) {
        // The last chunk can carry the output past the limit.
        if (out.size() > outputLimit)
          return failed(error, "the decompressed data passes the limit of " + std::to_string(outputLimit) + " bytes");
        return std::make_shared<NSData>(std::move(out));
      }
      if (status != COMPRESSION_STATUS_OK)
        return failed(error, "the compressed data is corrupt or truncated");
      // Neither output made nor input consumed means the input ran out before the stream's end.
      if (produced == 0 && stream.src_size == sourceBefore)
        return failed(error, "the compressed data ends before its stream does");
    }
  } catch (const std::bad_alloc&) {
    return failed(error, "not enough memory to decompress the data");
  }
}
