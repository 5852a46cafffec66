// The codec behind a compression_stream: one per algorithm and direction.
#pragma once

#include "platform/compression/Compression.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace cr::compression {

// Source and destination of one process step; codecs advance them as they consume and produce.
struct StreamBuffers {
  const std::uint8_t* src;
  std::size_t srcSize;
  std::uint8_t* dst;
  std::size_t dstSize;

  void consume(std::size_t n) {
    src += n;
    srcSize -= n;
  }
  void produce(std::size_t n) {
    dst += n;
    dstSize -= n;
  }
  // Copies as much of `n` bytes as the destination has room for; returns how many.
  std::size_t put(const std::uint8_t* from, std::size_t n) {
    n = n < dstSize ? n : dstSize;
    if (n > 0) {
      std::memcpy(dst, from, n);
      produce(n);
    }
    return n;
  }
};

// What a decoder returns when it needs more input: a finalized stream whose input ran out while output room
// remains is truncated.
inline compression_status truncatedUnlessMore(const StreamBuffers& io, bool finalize) {
  return finalize && io.srcSize == 0 && io.dstSize > 0 ? COMPRESSION_STATUS_ERROR : COMPRESSION_STATUS_OK;
}

class Codec {
public:
  virtual ~Codec() = default;
  // OK while more input is awaited or the destination is full, END once the stream is complete and every output
  // byte was handed out, ERROR on invalid input.
  virtual compression_status process(StreamBuffers& io, bool finalize) = 0;
};

std::unique_ptr<Codec> makeLzfseEncoder();
std::unique_ptr<Codec> makeLzfseDecoder();
std::unique_ptr<Codec> makeLz4Encoder();
std::unique_ptr<Codec> makeLz4Decoder();
std::unique_ptr<Codec> makeLzmaEncoder();
std::unique_ptr<Codec> makeLzmaDecoder();
std::unique_ptr<Codec> makeZlibEncoder();
std::unique_ptr<Codec> makeZlibDecoder();

// Bytes produced ahead of the caller's destination, handed out in order.
class PendingOutput {
public:
  std::vector<std::uint8_t>& buffer() { return bytes_; }
  bool empty() const { return offset_ == bytes_.size(); }
  void drain(StreamBuffers& io);

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

} // namespace cr::compression
