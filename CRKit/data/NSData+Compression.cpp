#include "CRKit/data/NSData+Compression.h"

#include "CRKit/errors/NSError+CRKit.h"
#include "platform/compression/Compression.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr const char* kMethod = "-[NSData(Compression) cr_dataUsingCompressionType:compressionOperation:error:]";
constexpr const char* kFile = "NSData+Compression";

std::atomic<std::size_t>& outputLimitSetting() {
  static std::atomic<std::size_t> limit{CRDecompressionDefaultOutputLimit};
  return limit;
}

void report(Ref<Error>* error, const char* description) {
  setError(error, cr_errorWithCodeDescription(CRErrorCodeCompressionFailed, description));
}

// Makes room for one more working chunk at the end of the output and returns where it starts. The chunk lives in
// the output's own storage, so a filled chunk is kept without copying it; the reservation grows by doubling but
// never past what the ceiling allows, so a bomb cannot make it claim memory it will never be allowed to fill.
std::uint8_t* openChunk(std::vector<std::uint8_t>& output, std::size_t committed, std::size_t chunk,
                        std::size_t ceiling) {
  const std::size_t needed = committed + chunk;
  if (needed > output.capacity()) {
    std::size_t grown = std::max(needed, output.capacity() * 2);
    if (ceiling != CRNoOutputLimit)
      grown = std::max(needed, std::min(grown, ceiling + chunk));
    output.reserve(grown);
  }
  output.resize(needed); // zero-filled, as a fresh working buffer is
  return output.data() + committed;
}

} // namespace

void cr_setDecompressionOutputLimit(std::size_t limit) {
  outputLimitSetting().store(limit, std::memory_order_relaxed);
}

std::size_t cr_decompressionOutputLimit() {
  return outputLimitSetting().load(std::memory_order_relaxed);
}

std::uint32_t cr_algorithmForCompressionType(CRCompressionType type) {
  switch (type) {
  case CRCompressionTypeLZ4:
    return COMPRESSION_LZ4;
  case CRCompressionTypeLZMA:
    return COMPRESSION_LZMA;
  case CRCompressionTypeZLIB:
    return COMPRESSION_ZLIB;
  default:
    return COMPRESSION_LZFSE;
  }
}

std::size_t cr_chunkSizeForCompressionType(const NSData& data, CRCompressionType type,
                                           CRCompressionOperation operation) {
  const bool large = (type == CRCompressionTypeLZFSE && operation == CRCompressionOperationCompress) ||
                     (type == CRCompressionTypeZLIB && operation == CRCompressionOperationDecompress);
  return large && data.length() >= 0x80000 ? 0x10000 : 0x4000;
}

Ref<NSData> cr_dataUsingCompressionType(const NSData& data, CRCompressionType type, CRCompressionOperation operation,
                                        Ref<Error>* error, std::size_t maxOutputLength) {
  const bool decode = operation == CRCompressionOperationDecompress;
  const std::size_t ceiling = decode ? std::min(cr_decompressionOutputLimit(), maxOutputLength) : CRNoOutputLimit;
  compression_stream stream;
  if (compression_stream_init(&stream, decode ? COMPRESSION_STREAM_DECODE : COMPRESSION_STREAM_ENCODE,
                              static_cast<compression_algorithm>(cr_algorithmForCompressionType(type))) !=
      COMPRESSION_STATUS_OK) {
    report(error, "Error creating compression stream");
    return nullptr;
  }

  bool succeeded = false;
  // Set when the output passed the ceiling or memory ran out: that failure stands even with no output kept.
  bool keepsItsFailure = false;
  std::vector<std::uint8_t> output;
  try {
    // The stream must be destroyed on every path, also when an impossible status raises below.
    struct Destroyer {
      compression_stream* stream;
      bool done = false;
      compression_status destroy() {
        done = true;
        return compression_stream_destroy(stream);
      }
      ~Destroyer() {
        if (!done)
          compression_stream_destroy(stream);
      }
    } destroyer{&stream};

    const std::size_t chunk = cr_chunkSizeForCompressionType(data, type, operation);
    // The working buffer is the output's last chunk: `committed` bytes before it are the output proper.
    std::size_t committed = 0;
    try {
      stream.src_ptr = data.bytes();
      stream.src_size = data.length();
      stream.dst_ptr = openChunk(output, committed, chunk, ceiling);
      stream.dst_size = chunk;
      for (;;) {
        const std::size_t sourceBefore = stream.src_size;
        const std::size_t roomBefore = stream.dst_size;
        auto status = compression_stream_process(&stream, COMPRESSION_STREAM_FINALIZE);
        const std::size_t room = stream.dst_size;
        // The codec stopped short of the stream's end (truncated input), or took nothing and gave nothing: going
        // round again would never end.
        if (status == COMPRESSION_STATUS_OK &&
            ((room != 0 && stream.src_size == 0) || (room == roomBefore && stream.src_size == sourceBefore)))
          status = COMPRESSION_STATUS_ERROR;
        if (status == COMPRESSION_STATUS_OK) {
          if (room != 0)
            continue;
          if (committed + chunk > ceiling) {
            keepsItsFailure = true;
            report(error, "Error while decompressing");
            break;
          }
          committed += chunk;
          stream.dst_ptr = openChunk(output, committed, chunk, ceiling);
          stream.dst_size = chunk;
        } else if (status == COMPRESSION_STATUS_END) {
          if (committed + (chunk - room) > ceiling) {
            keepsItsFailure = true;
            report(error, "Error while decompressing");
            break;
          }
          committed += chunk - room;
          succeeded = true;
          break;
        } else if (status == COMPRESSION_STATUS_ERROR) {
          report(error, "Error while decompressing");
          break;
        } else {
          raiseInternalAssertion(kAssertionAlwaysFails, kMethod, kFile, __LINE__,
                                 Format("Invalid status while decompressing: %d", static_cast<int>(status)));
        }
      }
      // A partly filled chunk is never part of a failed run's output.
      output.resize(committed);
    } catch (const std::bad_alloc&) {
      // Running out of memory is the codec's failure to deliver, not the process's.
      succeeded = false;
      keepsItsFailure = true;
      report(error, "Error while decompressing");
    }
    if (destroyer.destroy() != COMPRESSION_STATUS_OK) {
      report(error, "Error while destroying compression stream");
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    report(error, "Error while decompressing");
    return nullptr;
  }
  if (output.empty() && !keepsItsFailure) {
    report(error, "Output data is empty");
    return nullptr;
  }
  if (!succeeded)
    return nullptr;
  return std::make_shared<NSData>(std::move(output));
}

Ref<NSData> cr_compressWithCompressionType(const NSData& data, CRCompressionType type, Ref<Error>* error) {
  return cr_dataUsingCompressionType(data, type, CRCompressionOperationCompress, error);
}

Ref<NSData> cr_decompressWithCompressionType(const NSData& data, CRCompressionType type, Ref<Error>* error,
                                             std::size_t maxOutputLength) {
  return cr_dataUsingCompressionType(data, type, CRCompressionOperationDecompress, error, maxOutputLength);
}
