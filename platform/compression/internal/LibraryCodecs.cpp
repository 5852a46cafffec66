// ZLIB (raw DEFLATE), LZMA (xz) and the block-framed LZ4 stream, over zlib, liblzma and liblz4.
#include "platform/compression/internal/Codec.h"
#include "platform/compression/internal/LzfseFormat.h"

#include <lz4.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace cr::compression {
namespace {

// Stored data is read through these, so a short input or an unfinished stream reads as truncation.
compression_status truncatedUnlessMore(const StreamBuffers& io, bool finalize) {
  return finalize && io.srcSize == 0 && io.dstSize > 0 ? COMPRESSION_STATUS_ERROR : COMPRESSION_STATUS_OK;
}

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
        encode ? lzma_easy_encoder(&s_, 6, LZMA_CHECK_CRC64) : lzma_stream_decoder(&s_, kLzmaMemoryLimit, 0);
    if (rc != LZMA_OK)
      throw std::bad_alloc();
  }
  ~LzmaCodec() override { lzma_end(&s_); }

  compression_status process(StreamBuffers& io, bool finalize) override {
    s_.next_in = io.src;
    s_.avail_in = io.srcSize;
    s_.next_out = io.dst;
    s_.avail_out = io.dstSize;
    const lzma_ret rc = lzma_code(&s_, encode_ && finalize ? LZMA_FINISH : LZMA_RUN);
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

constexpr std::uint32_t kLz4BlockMagic = 0x31347662;  // "bv41"
constexpr std::uint32_t kLz4StoredMagic = 0x2d347662; // "bv4-"
constexpr std::uint32_t kLz4EndMagic = 0x24347662;    // "bv4$"
constexpr std::size_t kLz4EncodeBlock = std::size_t{1} << 16;
constexpr std::size_t kLz4History = std::size_t{1} << 16;
// Blocks decoding to more than this, or to more than LZ4 can expand their encoded size to, are refused.
constexpr std::uint32_t kLz4MaxBlock = std::uint32_t{16} << 20;
constexpr std::uint64_t kLz4MaxExpansion = 256;

class Lz4Encoder final : public Codec {
public:
  Lz4Encoder() : stream_(LZ4_createStream()) {
    if (stream_ == nullptr)
      throw std::bad_alloc();
    block_.reserve(kLz4EncodeBlock);
  }
  ~Lz4Encoder() override { LZ4_freeStream(stream_); }

  compression_status process(StreamBuffers& io, bool finalize) override {
    for (;;) {
      out_.drain(io);
      if (!out_.empty())
        return COMPRESSION_STATUS_OK;
      if (done_)
        return COMPRESSION_STATUS_END;
      if (block_.empty() && io.srcSize >= kLz4EncodeBlock) {
        encodeBlock(io.src, kLz4EncodeBlock);
        io.consume(kLz4EncodeBlock);
        continue;
      }
      const std::size_t n = std::min(kLz4EncodeBlock - block_.size(), io.srcSize);
      block_.insert(block_.end(), io.src, io.src + n);
      io.consume(n);
      if (block_.size() == kLz4EncodeBlock || (finalize && io.srcSize == 0 && !block_.empty())) {
        encodeBlock(block_.data(), block_.size());
        block_.clear();
        continue;
      }
      if (!finalize || io.srcSize > 0)
        return COMPRESSION_STATUS_OK;
      std::uint8_t end[4];
      lzfse::store32(end, kLz4EndMagic);
      out_.buffer().insert(out_.buffer().end(), end, end + 4);
      done_ = true;
    }
  }

private:
  void encodeBlock(const std::uint8_t* data, std::size_t n) {
    auto& out = out_.buffer();
    const std::size_t at = out.size();
    const int bound = LZ4_compressBound(static_cast<int>(n));
    out.resize(at + 12 + static_cast<std::size_t>(bound));
    const int encoded =
        LZ4_compress_fast_continue(stream_, reinterpret_cast<const char*>(data),
                                   reinterpret_cast<char*>(out.data() + at + 12), static_cast<int>(n), bound, 1);
    if (encoded > 0 && static_cast<std::size_t>(encoded) < n) {
      lzfse::store32(out.data() + at, kLz4BlockMagic);
      lzfse::store32(out.data() + at + 4, static_cast<std::uint32_t>(n));
      lzfse::store32(out.data() + at + 8, static_cast<std::uint32_t>(encoded));
      out.resize(at + 12 + static_cast<std::size_t>(encoded));
      LZ4_saveDict(stream_, dict_, static_cast<int>(kLz4History));
      return;
    }
    // Incompressible: store it, and start the next block afresh rather than refer into stored bytes.
    out.resize(at + 8 + n);
    lzfse::store32(out.data() + at, kLz4StoredMagic);
    lzfse::store32(out.data() + at + 4, static_cast<std::uint32_t>(n));
    std::memcpy(out.data() + at + 8, data, n);
    LZ4_resetStream_fast(stream_);
  }

  LZ4_stream_t* stream_;
  char dict_[kLz4History];
  std::vector<std::uint8_t> block_;
  PendingOutput out_;
  bool done_ = false;
};

class Lz4Decoder final : public Codec {
public:
  compression_status process(StreamBuffers& io, bool finalize) override {
    for (;;) {
      drain(io);
      if (delivered_ < window_.size())
        return COMPRESSION_STATUS_OK;
      switch (state_) {
      case State::End:
        return COMPRESSION_STATUS_END;
      case State::Magic: {
        if (!gather(io, 4))
          break;
        const std::uint32_t magic = lzfse::load32(in_.data());
        if (magic == kLz4EndMagic) {
          in_.clear();
          state_ = State::End;
        } else if (magic == kLz4BlockMagic) {
          state_ = State::BlockHeader;
        } else if (magic == kLz4StoredMagic) {
          state_ = State::StoredHeader;
        } else {
          return COMPRESSION_STATUS_ERROR;
        }
        continue;
      }
      case State::StoredHeader:
        if (!gather(io, 8))
          break;
        storedLeft_ = lzfse::load32(in_.data() + 4);
        in_.clear();
        state_ = State::Stored;
        continue;
      case State::Stored: {
        if (storedLeft_ == 0) {
          state_ = State::Magic;
          continue;
        }
        const std::size_t n = std::min<std::size_t>({storedLeft_, io.srcSize, kLz4EncodeBlock});
        if (n == 0)
          break;
        window_.insert(window_.end(), io.src, io.src + n);
        io.consume(n);
        storedLeft_ -= static_cast<std::uint32_t>(n);
        continue;
      }
      case State::BlockHeader: {
        if (!gather(io, 12))
          break;
        decoded_ = lzfse::load32(in_.data() + 4);
        const std::uint32_t encoded = lzfse::load32(in_.data() + 8);
        if (decoded_ > kLz4MaxBlock || decoded_ > kLz4MaxExpansion * encoded ||
            encoded > static_cast<std::uint32_t>(LZ4_compressBound(static_cast<int>(kLz4MaxBlock))))
          return COMPRESSION_STATUS_ERROR;
        in_.clear();
        blockNeed_ = encoded;
        state_ = State::Block;
        continue;
      }
      case State::Block: {
        if (!gather(io, blockNeed_))
          break;
        const std::size_t history = window_.size();
        window_.resize(history + decoded_);
        const int n = LZ4_decompress_safe_usingDict(
            reinterpret_cast<const char*>(in_.data()), reinterpret_cast<char*>(window_.data() + history),
            static_cast<int>(in_.size()), static_cast<int>(decoded_), reinterpret_cast<const char*>(window_.data()),
            static_cast<int>(history));
        if (n < 0 || static_cast<std::uint32_t>(n) != decoded_)
          return COMPRESSION_STATUS_ERROR;
        in_.clear();
        state_ = State::Magic;
        continue;
      }
      }
      return truncatedUnlessMore(io, finalize);
    }
  }

private:
  enum class State { Magic, StoredHeader, Stored, BlockHeader, Block, End };

  bool gather(StreamBuffers& io, std::size_t need) {
    const std::size_t n = std::min(need - in_.size(), io.srcSize);
    in_.insert(in_.end(), io.src, io.src + n);
    io.consume(n);
    return in_.size() == need;
  }

  // Hands out decoded bytes; once all are out, only the history later blocks may refer to is kept.
  void drain(StreamBuffers& io) {
    const std::size_t n = std::min(window_.size() - delivered_, io.dstSize);
    if (n > 0) {
      std::memcpy(io.dst, window_.data() + delivered_, n);
      io.produce(n);
      delivered_ += n;
    }
    if (delivered_ == window_.size() && window_.size() > kLz4History) {
      window_.erase(window_.begin(), window_.end() - kLz4History);
      delivered_ = window_.size();
    }
  }

  State state_ = State::Magic;
  std::vector<std::uint8_t> in_;
  std::vector<std::uint8_t> window_;
  std::size_t delivered_ = 0;
  std::uint32_t storedLeft_ = 0;
  std::uint32_t decoded_ = 0;
  std::size_t blockNeed_ = 0;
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
std::unique_ptr<Codec> makeLz4Encoder() {
  return std::make_unique<Lz4Encoder>();
}
std::unique_ptr<Codec> makeLz4Decoder() {
  return std::make_unique<Lz4Decoder>();
}

} // namespace cr::compression
