// NSData+Compression: whole-buffer compression and decompression of byte buffers in the platform's four stream
// formats, driven chunk by chunk over the compression streams of platform/compression.
//
//   Ref<Error> error;
//   Ref<NSData> packed = cr_compressWithCompressionType(*data, CRCompressionTypeZLIB, &error);  // raw DEFLATE
//   Ref<NSData> plain = cr_decompressWithCompressionType(*packed, CRCompressionTypeZLIB, &error);
//   // A caller that knows its sizes caps the output lower than the process-wide limit:
//   Ref<NSData> small = cr_decompressWithCompressionType(*packed, CRCompressionTypeZLIB, &error, 64 * 1024);
//
// Contract:
// - A type outside 0-3 codes LZFSE, but its chunk size is chosen from the raw value. An operation other than 1
//   (decompress) compresses.
// - Failures give nullptr and, when `error` is given, a kit error CRErrorCodeCompressionFailed whose description
//   is "Error creating compression stream", "Error while decompressing" (a codec error in either direction, input
//   that ends early, a step that makes no progress, running out of memory, or decompressed output passing the
//   limit), "Error while destroying compression stream" or "Output data is empty" (nothing came out at all:
//   empty input to decompress, a stream of nothing, or input cut short inside the first working chunk). Of
//   several, the last check to fail is reported, in that order. A status the stream layer never returns raises
//   NSInternalInconsistencyException.
// - Decompressed output never passes the limit: the lower of the process-wide setting
//   (`cr_setDecompressionOutputLimit`, 1 GiB unless set) and the call's `maxOutputLength`. Memory stays within the
//   limit plus one working chunk whatever the input claims.
// - The receiver is never modified or copied; every call owns its stream and buffers, so calls may run on any
//   thread at once. The setting may be changed from any thread; a running call keeps the value it started with.
#pragma once

#include "platform/foundation/values/Error.h"
#include "platform/foundation/values/NSData.h"

#include <cstddef>
#include <cstdint>
#include <limits>

using CRCompressionType = std::uint64_t;
enum : CRCompressionType {
  CRCompressionTypeLZFSE = 0,
  CRCompressionTypeLZ4 = 1,
  CRCompressionTypeLZMA = 2,
  CRCompressionTypeZLIB = 3,
};

using CRCompressionOperation = std::uint64_t;
enum : CRCompressionOperation {
  CRCompressionOperationCompress = 0,
  CRCompressionOperationDecompress = 1,
};

inline constexpr std::size_t CRDecompressionDefaultOutputLimit = std::size_t(1) << 30;
inline constexpr std::size_t CRNoOutputLimit = std::numeric_limits<std::size_t>::max();

// The process-wide ceiling of decompressed output, in bytes.
void cr_setDecompressionOutputLimit(std::size_t limit);
std::size_t cr_decompressionOutputLimit();

// The general streaming operation: compresses for any operation but 1, decompresses for 1.
Ref<NSData> cr_dataUsingCompressionType(const NSData& data, CRCompressionType type, CRCompressionOperation operation,
                                        Ref<Error>* error = nullptr, std::size_t maxOutputLength = CRNoOutputLimit);
Ref<NSData> cr_compressWithCompressionType(const NSData& data, CRCompressionType type, Ref<Error>* error = nullptr);
Ref<NSData> cr_decompressWithCompressionType(const NSData& data, CRCompressionType type, Ref<Error>* error = nullptr,
                                             std::size_t maxOutputLength = CRNoOutputLimit);

// The stream layer's algorithm constant of a type (LZFSE for values outside 0-3).
std::uint32_t cr_algorithmForCompressionType(CRCompressionType type);
// The working chunk in bytes: 64 KiB for LZFSE compression and ZLIB decompression (raw values 0/0 and 3/1) of
// inputs of 512 KiB or more, 16 KiB otherwise.
std::size_t cr_chunkSizeForCompressionType(const NSData& data, CRCompressionType type,
                                           CRCompressionOperation operation);
