// Streaming compression in the four stream formats that the app's stored data uses: LZFSE, the block-framed LZ4
// stream, LZMA2 in the xz container and raw DEFLATE. The names and semantics follow the phone platform's
// streaming compression library, so code written against it works unchanged here.
//
//   compression_stream s;
//   compression_stream_init(&s, COMPRESSION_STREAM_DECODE, COMPRESSION_LZFSE);
//   s.src_ptr = in; s.src_size = inSize;
//   do {
//     s.dst_ptr = chunk; s.dst_size = sizeof chunk;
//     status = compression_stream_process(&s, COMPRESSION_STREAM_FINALIZE);
//     out.append(chunk, sizeof chunk - s.dst_size);
//   } while (status == COMPRESSION_STATUS_OK);
//   compression_stream_destroy(&s);
//
// Contract:
// - The caller owns both buffers and moves src_ptr/src_size and dst_ptr/dst_size between calls; each process step
//   advances them past what it consumed and produced. Output may be taken in any chunk size: a step that fills the
//   destination returns OK and continues where it stopped on the next call.
// - Without COMPRESSION_STREAM_FINALIZE the stream consumes what it is given and returns OK, waiting for more.
//   With it, the source is the last of the input: the step returns END once every output byte has been handed
//   out, OK while the destination keeps filling up, or ERROR.
// - Corrupt, truncated or hostile input gives ERROR; memory stays bounded whatever sizes the input claims.
// - A stream is used by one thread at a time; distinct streams are independent. compression_stream_destroy
//   releases everything that init allocated and must be called once for every successful init.
#pragma once

#include <cstddef>
#include <cstdint>

enum compression_algorithm : std::uint32_t {
  COMPRESSION_LZ4 = 0x100,
  COMPRESSION_ZLIB = 0x205,
  COMPRESSION_LZMA = 0x306,
  COMPRESSION_LZFSE = 0x801,
};

enum compression_stream_operation : int {
  COMPRESSION_STREAM_ENCODE = 0,
  COMPRESSION_STREAM_DECODE = 1,
};

enum compression_stream_flags : int {
  COMPRESSION_STREAM_FINALIZE = 0x0001,
};

enum compression_status : int {
  COMPRESSION_STATUS_OK = 0,
  COMPRESSION_STATUS_ERROR = -1,
  COMPRESSION_STATUS_END = 1,
};

struct compression_stream {
  std::uint8_t* dst_ptr = nullptr;
  std::size_t dst_size = 0;
  const std::uint8_t* src_ptr = nullptr;
  std::size_t src_size = 0;
  // Codec state owned by the stream between init and destroy.
  void* state = nullptr;
};

// Prepares `stream` for `operation` with `algorithm`; clears its buffer fields. Returns ERROR for an unknown
// operation or algorithm, or when the codec cannot allocate its state (nothing is then left to destroy).
compression_status compression_stream_init(compression_stream* stream, compression_stream_operation operation,
                                           compression_algorithm algorithm);

// One step: consumes from the source and produces into the destination. `flags` is 0 or
// COMPRESSION_STREAM_FINALIZE. After END or ERROR further steps return the same status.
compression_status compression_stream_process(compression_stream* stream, int flags);

// Releases the codec state. Returns ERROR for a stream that was never initialised (or destroyed twice).
compression_status compression_stream_destroy(compression_stream* stream);

// One-shot helpers: the whole of `src` in, at most `dst_size` bytes out. They return the number of bytes written,
// or 0 on invalid input (so empty output is indistinguishable from failure, as on the platform). Encoding output
// that does not fit gives 0; decoding output that does not fit gives its first `dst_size` bytes.
// `scratch_buffer` is accepted for compatibility and unused.
std::size_t compression_encode_buffer(std::uint8_t* dst_buffer, std::size_t dst_size, const std::uint8_t* src_buffer,
                                      std::size_t src_size, void* scratch_buffer, compression_algorithm algorithm);
std::size_t compression_decode_buffer(std::uint8_t* dst_buffer, std::size_t dst_size, const std::uint8_t* src_buffer,
                                      std::size_t src_size, void* scratch_buffer, compression_algorithm algorithm);
