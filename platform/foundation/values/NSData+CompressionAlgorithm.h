// NSData+CompressionAlgorithm: whole-buffer decompression by algorithm, the platform's
// `decompressedDataUsingAlgorithm:error:`, over the compression streams of platform/compression.
//
//   Ref<Error> error;
//   Ref<NSData> plain = decompressedDataUsingAlgorithm(*data, NSDataCompressionAlgorithmZlib, &error);
//   if (!plain) Format("%@", error);  // Error Domain=NSCocoaErrorDomain Code=5377 ...
//
// Contract:
// - The algorithms are the platform's: LZFSE, the block-framed LZ4 stream, LZMA2 in the xz container, raw DEFLATE
//   (zlib without header or trailer).
// - The input must be one whole stream. Corrupt, truncated or empty input (no format has an empty stream), an
//   unknown algorithm, output that would pass `outputLimit` bytes, or memory running out all give nullptr and the
//   error NSCocoaErrorDomain / NSDecompressionFailedError (5377), whose NSDebugDescription says which. Memory stays
//   within the limit plus one working chunk, whatever the input claims.
// - Stateless; safe from any thread.
#pragma once

#include "platform/foundation/values/Error.h"
#include "platform/foundation/values/NSData.h"

#include <cstddef>
#include <cstdint>

enum NSDataCompressionAlgorithm : std::int64_t {
  NSDataCompressionAlgorithmLZFSE = 0,
  NSDataCompressionAlgorithmLZ4 = 1,
  NSDataCompressionAlgorithmLZMA = 2,
  NSDataCompressionAlgorithmZlib = 3,
};

// NSCocoaErrorDomain codes of the compression calls.
inline constexpr std::int64_t NSCompressionFailedError = 5376;
inline constexpr std::int64_t NSDecompressionFailedError = 5377;

// The default output limit: more than any resource the platform's callers decompress whole.
inline constexpr std::size_t NSDataDecompressionDefaultLimit = std::size_t(1) << 30;

Ref<NSData> decompressedDataUsingAlgorithm(const NSData& data, NSDataCompressionAlgorithm algorithm,
                                           Ref<Error>* error = nullptr,
                                           std::size_t outputLimit = NSDataDecompressionDefaultLimit);
