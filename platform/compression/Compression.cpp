/*
 * Implements the C stream interface over one Codec object per stream. Init builds the codec for
 * the operation and algorithm and stores it, with a sticky final status, behind the stream's
 * opaque state pointer. Each process step copies the caller's four buffer fields into a
 * StreamBuffers, lets the codec advance it, then writes the advanced values back. Destroy frees
 * the state. The one-shot buffer helpers run a single finalized step on a fresh stream.
 */
#include "platform/compression/Compression.h"

#include "platform/compression/internal/Codec.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cr::compression {

// Hands out as much of the pending bytes as the destination takes, resuming at offset_. Once
// everything is handed out, the buffer is cleared and offset_ reset, so the next batch starts at
// zero. With 10 bytes pending and 4 bytes of room, offset_ becomes 4.
void PendingOutput::drain(StreamBuffers& io) {
  offset_ += io.put(bytes_.data() + offset_, bytes_.size() - offset_);
  if (offset_ == bytes_.size()) {
    bytes_.clear();
    offset_ = 0;
  }
}

namespace {

// What a stream's state pointer holds: the codec and the sticky final status.
struct StreamState {
  std::unique_ptr<Codec> codec;
  // Stays OK until a step returns END or ERROR, then holds that status so later steps repeat it
  // without calling the codec.
  compression_status finished = COMPRESSION_STATUS_OK;
};

std::unique_ptr<Codec> makeCodec(compression_stream_operation operation, compression_algorithm algorithm) {
  const bool encode = operation == COMPRESSION_STREAM_ENCODE;
  switch (algorithm) {
  case COMPRESSION_LZFSE:
    return encode ? makeLzfseEncoder() : makeLzfseDecoder();
  case COMPRESSION_LZ4:
    return encode ? makeLz4Encoder() : makeLz4Decoder();
  case COMPRESSION_LZMA:
    return encode ? makeLzmaEncoder() : makeLzmaDecoder();
  case COMPRESSION_ZLIB:
    return encode ? makeZlibEncoder() : makeZlibDecoder();
  }
  // Reached for a value outside the four enumerators; init reports that as ERROR.
  return nullptr;
}

} // namespace
} // namespace cr::compression

using cr::compression::StreamState;

compression_status compression_stream_init(compression_stream* stream, compression_stream_operation operation,
                                           compression_algorithm algorithm) {
  if (stream == nullptr)
    return COMPRESSION_STATUS_ERROR;
  *stream = compression_stream{};
  // The stream is already cleared at this point, so a refused init leaves a null state, which
  // destroy then refuses.
  if (operation != COMPRESSION_STREAM_ENCODE && operation != COMPRESSION_STREAM_DECODE)
    return COMPRESSION_STATUS_ERROR;
  // A failing codec constructor throws bad_alloc, as the library codecs do; it is caught here so
  // no exception crosses the C interface.
  try {
    auto codec = cr::compression::makeCodec(operation, algorithm);
    if (!codec)
      return COMPRESSION_STATUS_ERROR;
    stream->state = new StreamState{std::move(codec)};
  } catch (const std::bad_alloc&) {
    return COMPRESSION_STATUS_ERROR;
  }
  return COMPRESSION_STATUS_OK;
}

compression_status compression_stream_process(compression_stream* stream, int flags) {
  if (stream == nullptr || stream->state == nullptr)
    return COMPRESSION_STATUS_ERROR;
  auto* state = static_cast<StreamState*>(stream->state);
  // After END or ERROR, the stream keeps returning that status.
  if (state->finished != COMPRESSION_STATUS_OK)
    return state->finished;
  // A null pointer is accepted only together with a zero size.
  if ((stream->src_ptr == nullptr && stream->src_size > 0) || (stream->dst_ptr == nullptr && stream->dst_size > 0))
    return COMPRESSION_STATUS_ERROR;
  cr::compression::StreamBuffers io{stream->src_ptr, stream->src_size, stream->dst_ptr, stream->dst_size};
  compression_status status;
  try {
    status = state->codec->process(io, (flags & COMPRESSION_STREAM_FINALIZE) != 0);
  } catch (const std::bad_alloc&) {
    status = COMPRESSION_STATUS_ERROR;
  }
  // The advanced fields are written back even on ERROR, so the caller sees how far the codec got.
  stream->src_ptr = io.src;
  stream->src_size = io.srcSize;
  stream->dst_ptr = io.dst;
  stream->dst_size = io.dstSize;
  if (status != COMPRESSION_STATUS_OK)
    state->finished = status;
  return status;
}

compression_status compression_stream_destroy(compression_stream* stream) {
  if (stream == nullptr || stream->state == nullptr)
    return COMPRESSION_STATUS_ERROR;
  delete static_cast<StreamState*>(stream->state);
  // Clearing the pointer makes a second destroy return ERROR instead of deleting twice.
  stream->state = nullptr;
  return COMPRESSION_STATUS_OK;
}

namespace {

// Runs one finalized step over the whole source and destination. Destroy runs before the result is
// chosen, so no return path leaves the stream allocated.
std::size_t runBuffer(compression_stream_operation operation, std::uint8_t* dst, std::size_t dstSize,
                      const std::uint8_t* src, std::size_t srcSize, compression_algorithm algorithm) {
  compression_stream s;
  if (compression_stream_init(&s, operation, algorithm) != COMPRESSION_STATUS_OK)
    return 0;
  s.src_ptr = src;
  s.src_size = srcSize;
  s.dst_ptr = dst;
  s.dst_size = dstSize;
  const compression_status status = compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE);
  // The bytes written are the destination size minus the room left.
  const std::size_t written = dstSize - s.dst_size;
  compression_stream_destroy(&s);
  // END means the whole output fit.
  if (status == COMPRESSION_STATUS_END)
    return written;
  // Decoding into a buffer that is too small yields the output that fits, as on the platform.
  return operation == COMPRESSION_STREAM_DECODE && status == COMPRESSION_STATUS_OK && written == dstSize ? written : 0;
}

} // namespace

std::size_t compression_encode_buffer(std::uint8_t* dst_buffer, std::size_t dst_size, const std::uint8_t* src_buffer,
                                      std::size_t src_size, void*, compression_algorithm algorithm) {
  return runBuffer(COMPRESSION_STREAM_ENCODE, dst_buffer, dst_size, src_buffer, src_size, algorithm);
}

std::size_t compression_decode_buffer(std::uint8_t* dst_buffer, std::size_t dst_size, const std::uint8_t* src_buffer,
                                      std::size_t src_size, void*, compression_algorithm algorithm) {
  return runBuffer(COMPRESSION_STREAM_DECODE, dst_buffer, dst_size, src_buffer, src_size, algorithm);
}
