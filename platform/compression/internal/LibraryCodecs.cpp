// ZLIB (raw DEFLATE) and LZMA (xz), over zlib and liblzma.
#include "platform/compression/internal/Codec.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace cr::compression {
namespace {

class ZlibCodec final : public Codec {
public:
  explicit ZlibCodec(bool encode) : encode_(encode) {
    // Level 5, as the platform uses; negative window bits select raw DEFLATE without header or trailer.
    const int rc = encode ? deflateInit2(&z_, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) : inflateInit2(&z_, -15);
    if (rc != Z_OK)
      throw std::bad_alloc();
  }
  ~ZlibCodec() override { encode_ ? deflateEnd(&z_) : inflateEnd(&z_); }

  compression_status process(StreamBuffers& io, bool finalize) override {
    for (;;) {
      const uInt inChunk = static_cast<uInt>(std::min<std::size_t>(io.srcSize, UINT_MAX));
      const uInt outChunk = static_cast<uInt>(std::min<std::size_t>(io.dstSize, UINT_MAX));
      z_.next_in = const_cast<Bytef*>(io.src);
      z_.avail_in = inChunk;
      z_.next_out = io.dst;
      z_.avail_out = outChunk;
      const bool lastInput = finalize && inChunk == io.srcSize;
      const int rc = encode_ ? deflate(&z_, lastInput ? Z_FINISH : Z_NO_FLUSH) : inflate(&z_, Z_NO_FLUSH);
      const std::size_t consumed = inChunk - z_.avail_in, produced = outChunk - z_.avail_out;
      io.consume(consumed);
      io.produce(produced);
      if (rc == Z_STREAM_END)
        return COMPRESSION_STATUS_END;
      if (rc != Z_OK && rc != Z_BUF_ERROR)
        return COMPRESSION_STATUS_ERROR;
      if (io.srcSize > 0 && io.dstSize > 0 && (consumed > 0 || produced > 0))
        continue;
      return encode_ ? COMPRESSION_STATUS_OK : truncatedUnlessMore(io, finalize);
    }
  }

private:
  bool encode_;
  z_stream z_{};
};

// Enough for any preset's dictionary; a stream asking for more is refused rather than served.
constexpr std::uint64_t kLzmaMemoryLimit = std::uint64_t{160} << 20;

class LzmaCodec final : public Codec {
public:
  explicit LzmaCodec(bool encode) : encode_(encode) {
    const lzma_ret rc =
        // A file may hold several xz streams back to back (as `cat a.xz b.xz` makes), each optionally followed
        // by stream padding: the decoder reads them all, so nothing after the first is silently dropped.
        encode ? lzma_easy_encoder(&s_, 6, LZMA_CHECK_CRC64)
               : lzma_stream_decoder(&s_, kLzmaMemoryLimit, LZMA_CONCATENATED);
    if (rc != LZMA_OK)
      throw std::bad_alloc();
  }
  ~LzmaCodec() override { lzma_end(&s_); }

  compression_status process(StreamBuffers& io, bool finalize) override {
    s_.next_in = io.src;
    s_.avail_in = io.srcSize;
    s_.next_out = io.dst;
    s_.avail_out = io.dstSize;
    // With concatenated streams only LZMA_FINISH tells the decoder that no further stream follows.
    const lzma_ret rc = lzma_code(&s_, finalize ? LZMA_FINISH : LZMA_RUN);
    io.consume(io.srcSize - s_.avail_in);
    io.produce(io.dstSize - s_.avail_out);
    if (rc == LZMA_STREAM_END)
      return COMPRESSION_STATUS_END;
    if (rc != LZMA_OK && rc != LZMA_BUF_ERROR)
      return COMPRESSION_STATUS_ERROR;
    return encode_ ? COMPRESSION_STATUS_OK : truncatedUnlessMore(io, finalize);
  }

private:
  bool encode_;
  lzma_stream s_ = LZMA_STREAM_INIT;
};

} // namespace

std::unique_ptr<Codec> makeZlibEncoder() {
  return std::make_unique<ZlibCodec>(true);
}
std::unique_ptr<Codec> makeZlibDecoder() {
  return std::make_unique<ZlibCodec>(false);
}
std::unique_ptr<Codec> makeLzmaEncoder() {
  return std::make_unique<LzmaCodec>(true);
}
std::unique_ptr<Codec> makeLzmaDecoder() {
  return std::make_unique<LzmaCodec>(false);
}

} // namespace cr::compression
