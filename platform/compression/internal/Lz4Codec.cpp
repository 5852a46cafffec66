// The block-framed LZ4 stream over liblz4: blocks of `bv41` + decoded size + encoded size + one raw LZ4 block, or
// `bv4-` + size + stored bytes, closed by `bv4$` (all sizes u32 little-endian). A block may refer back into the
// 64 KiB of output before it, stored bytes included.
//
// Both directions work straight between the caller's buffers whenever the destination has room for a whole block,
// and fall back to a buffer of their own otherwise; only the last 64 KiB of output are ever kept as history.
#include "platform/compression/internal/Codec.h"
#include "platform/compression/internal/LzfseFormat.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace cr::compression {
namespace {

constexpr std::uint32_t kBlockMagic = 0x31347662;  // "bv41"
constexpr std::uint32_t kStoredMagic = 0x2d347662; // "bv4-"
constexpr std::uint32_t kEndMagic = 0x24347662;    // "bv4$"
constexpr std::size_t kEncodeBlock = std::size_t{1} << 16;
constexpr std::size_t kHistory = std::size_t{1} << 16;
// Blocks decoding to more than this, or to more than LZ4 can expand their encoded size to, are refused.
constexpr std::uint32_t kMaxBlock = std::uint32_t{16} << 20;
constexpr std::uint64_t kMaxExpansion = 256;

const char* chars(const std::uint8_t* p) {
  return reinterpret_cast<const char*>(p);
}
char* chars(std::uint8_t* p) {
  return reinterpret_cast<char*>(p);
}

class Lz4Encoder final : public Codec {
public:
  Lz4Encoder() : stream_(LZ4_createStream()) {
    if (stream_ == nullptr)
      throw std::bad_alloc();
  }
  ~Lz4Encoder() override { LZ4_freeStream(stream_); }

  compression_status process(StreamBuffers& io, bool finalize) override {
    const compression_status status = step(io, finalize);
    // The caller may move or free its source after this call; keep what the next block may refer to.
    if (dictInSource_ && status == COMPRESSION_STATUS_OK) {
      LZ4_saveDict(stream_, dict_.get(), static_cast<int>(kHistory));
      dictInSource_ = false;
    }
    return status;
  }

private:
  compression_status step(StreamBuffers& io, bool finalize) {
    for (;;) {
      drain(io);
      if (pendingOffset_ < pendingSize_)
        return COMPRESSION_STATUS_OK;
      if (done_)
        return COMPRESSION_STATUS_END;
      if (gathered_ == 0 && io.srcSize > 0 && (io.srcSize >= kEncodeBlock || finalize)) {
        // A whole block (or the final one) is in the caller's source: code it in place.
        const std::size_t n = std::min(kEncodeBlock, io.srcSize);
        dictInSource_ = encodeBlock(io.src, n, io);
        io.consume(n);
        continue;
      }
      const std::size_t n = std::min(kEncodeBlock - gathered_, io.srcSize);
      if (n > 0) {
        if (!block_)
          block_ = std::make_unique_for_overwrite<std::uint8_t[]>(kEncodeBlock);
        std::memcpy(block_.get() + gathered_, io.src, n);
        gathered_ += n;
        io.consume(n);
      }
      if (gathered_ == kEncodeBlock || (finalize && io.srcSize == 0 && gathered_ > 0)) {
        // The block buffer is refilled next, so what it holds must be saved as history now.
        if (encodeBlock(block_.get(), gathered_, io))
          LZ4_saveDict(stream_, dict_.get(), static_cast<int>(kHistory));
        gathered_ = 0;
        continue;
      }
      if (!finalize || io.srcSize > 0)
        return COMPRESSION_STATUS_OK;
      std::uint8_t* end = reserve(io, 4);
      lzfse::store32(end, kEndMagic);
      commit(io, end, 4);
      done_ = true;
    }
  }

  // Codes one block into the destination when all of it fits there, else into the pending buffer. Returns
  // whether the block was coded (and so the stream refers to it as history), rather than stored.
  bool encodeBlock(const std::uint8_t* data, std::size_t n, StreamBuffers& io) {
    std::uint8_t* out = reserve(io, 12 + n);
    // Anything not smaller than the block itself is stored instead, so the coder may stop as soon as it is.
    const int capacity = static_cast<int>(n - 1);
    const int encoded =
        n > 1 ? LZ4_compress_fast_continue(stream_, chars(data), chars(out + 12), static_cast<int>(n), capacity, 1) : 0;
    if (encoded > 0) {
      lzfse::store32(out, kBlockMagic);
      lzfse::store32(out + 4, static_cast<std::uint32_t>(n));
      lzfse::store32(out + 8, static_cast<std::uint32_t>(encoded));
      commit(io, out, 12 + static_cast<std::size_t>(encoded));
      return true;
    }
    // Stored; the next block starts afresh rather than refer into stored bytes. A coder that ran out of room is
    // left in no defined state, so it is initialised anew.
    lzfse::store32(out, kStoredMagic);
    lzfse::store32(out + 4, static_cast<std::uint32_t>(n));
    std::memcpy(out + 8, data, n);
    commit(io, out, 8 + n);
    LZ4_initStream(stream_, sizeof(*stream_));
    return false;
  }

  // Room for `n` bytes: the caller's destination if it has that much, else the (empty) pending buffer.
  std::uint8_t* reserve(StreamBuffers& io, std::size_t n) {
    if (io.dstSize >= n)
      return io.dst;
    if (!pending_)
      pending_ = std::make_unique_for_overwrite<std::uint8_t[]>(12 + kEncodeBlock);
    return pending_.get();
  }
  void commit(StreamBuffers& io, const std::uint8_t* at, std::size_t n) {
    if (at == io.dst) {
      io.produce(n);
    } else {
      pendingOffset_ = 0;
      pendingSize_ = n;
    }
  }
  void drain(StreamBuffers& io) {
    pendingOffset_ += io.put(pending_.get() + pendingOffset_, pendingSize_ - pendingOffset_);
  }

  LZ4_stream_t* stream_;
  std::unique_ptr<char[]> dict_ = std::make_unique_for_overwrite<char[]>(kHistory);
  bool dictInSource_ = false; // the stream's history lies in the caller's source
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t gathered_ = 0;
  std::unique_ptr<std::uint8_t[]> pending_;
  std::size_t pendingOffset_ = 0, pendingSize_ = 0;
  bool done_ = false;
};

// Whether a raw LZ4 block has a match at offset 0, which the block format calls invalid. liblz4 would copy such a
// match from the bytes it is writing (output that no encoder wrote), so the block is refused before decoding. A
// block malformed otherwise is left for liblz4 to refuse.
bool hasZeroOffset(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t* const end = p + n;
  while (p < end) {
    const unsigned token = *p++;
    std::size_t literals = token >> 4;
    if (literals == 15) {
      unsigned b;
      do {
        if (p == end)
          return false;
        b = *p++;
        literals += b;
      } while (b == 255);
    }
    if (literals >= static_cast<std::size_t>(end - p))
      return false; // the last sequence, literals only (or an overrun liblz4 reports)
    p += literals;
    if (end - p < 2)
      return false;
    if ((p[0] | p[1]) == 0)
      return true;
    p += 2;
    if ((token & 15) == 15) {
      unsigned b;
      do {
        if (p == end)
          return false;
        b = *p++;
      } while (b == 255);
    }
  }
  return false;
}

// Decoded output is either written straight into the caller's destination (when a whole block fits there) or
// decoded into `buf_` and handed out from it. The history a block may refer to is always the tail of `buf_`
// followed by the bytes written straight out during this call (the "run"); the run's tail is copied into `buf_`
// before the call returns, since the caller's destination may then move.
class Lz4Decoder final : public Codec {
public:
  compression_status process(StreamBuffers& io, bool finalize) override {
    runStart_ = io.dst;
    runLength_ = 0;
    const compression_status status = step(io, finalize);
    if (status == COMPRESSION_STATUS_OK) // more is to come, which may refer back into this call's output
      keepRun(outputBeforeNextCodedBlock(io));
    return status;
  }

private:
  enum class State { Magic, StoredHeader, Stored, BlockHeader, Block, End };

  compression_status step(StreamBuffers& io, bool finalize) {
    for (;;) {
      drain(io);
      if (delivered_ < size_)
        return COMPRESSION_STATUS_OK;
      switch (state_) {
      case State::End:
        return COMPRESSION_STATUS_END;
      case State::Magic: {
        if (!gather(io, 4))
          break;
        // The magic stays gathered: the block headers below are read whole, magic included.
        const std::uint32_t magic = lzfse::load32(header_);
        if (magic == kEndMagic)
          state_ = State::End;
        else if (magic == kBlockMagic)
          state_ = State::BlockHeader;
        else if (magic == kStoredMagic)
          state_ = State::StoredHeader;
        else
          return COMPRESSION_STATUS_ERROR;
        continue;
      }
      case State::StoredHeader:
        if (!gather(io, 8))
          break;
        storedLeft_ = lzfse::load32(header_ + 4);
        gathered_ = 0;
        state_ = State::Stored;
        continue;
      case State::Stored: {
        if (storedLeft_ == 0) {
          state_ = State::Magic;
          continue;
        }
        if (io.dstSize == 0)
          return COMPRESSION_STATUS_OK;
        const std::size_t n = std::min<std::size_t>({storedLeft_, io.srcSize, io.dstSize});
        if (n == 0)
          break;
        std::memcpy(io.dst, io.src, n);
        io.consume(n);
        io.produce(n);
        runLength_ += n;
        decodeStreamValid_ = false; // the decode stream does not know these bytes
        storedLeft_ -= static_cast<std::uint32_t>(n);
        continue;
      }
      case State::BlockHeader: {
        if (!gather(io, 12))
          break;
        decoded_ = lzfse::load32(header_ + 4);
        encoded_ = lzfse::load32(header_ + 8);
        gathered_ = 0;
        if (decoded_ > kMaxBlock || decoded_ > kMaxExpansion * encoded_ ||
            encoded_ > static_cast<std::uint32_t>(LZ4_compressBound(static_cast<int>(kMaxBlock))))
          return COMPRESSION_STATUS_ERROR;
        state_ = State::Block;
        continue;
      }
      case State::Block: {
        if (io.dstSize == 0)
          return COMPRESSION_STATUS_OK;
        const std::uint8_t* block;
        if (encodedIn_.empty() && io.srcSize >= encoded_) {
          block = io.src;
          io.consume(encoded_);
        } else {
          const std::size_t n = std::min<std::size_t>(encoded_ - encodedIn_.size(), io.srcSize);
          encodedIn_.insert(encodedIn_.end(), io.src, io.src + n);
          io.consume(n);
          if (encodedIn_.size() < encoded_)
            break;
          block = encodedIn_.data();
        }
        if (hasZeroOffset(block, encoded_))
          return COMPRESSION_STATUS_ERROR;
        const bool ok = io.dstSize >= decoded_ ? decodeIntoDestination(block, io) : decodeIntoBuffer(block);
        if (!ok)
          return COMPRESSION_STATUS_ERROR;
        encodedIn_.clear();
        state_ = State::Magic;
        continue;
      }
      }
      return truncatedUnlessMore(io, finalize);
    }
  }

  bool decodeIntoDestination(const std::uint8_t* block, StreamBuffers& io) {
    if (!decodeStreamValid_) {
      keepRun();
      const std::size_t history = std::min(size_, kHistory);
      LZ4_setStreamDecode(&decodeStream_, chars(buf_.get() + size_ - history), static_cast<int>(history));
      decodeStreamValid_ = true;
    }
    // Consecutive blocks land back to back, so the decode stream sees them as one growing prefix.
    const int n = LZ4_decompress_safe_continue(&decodeStream_, chars(block), chars(io.dst), static_cast<int>(encoded_),
                                               static_cast<int>(decoded_));
    if (n < 0 || static_cast<std::uint32_t>(n) != decoded_)
      return false;
    io.produce(decoded_);
    runLength_ += decoded_;
    return true;
  }

  bool decodeIntoBuffer(const std::uint8_t* block) {
    keepRun();
    decodeStreamValid_ = false;
    reserveBuffer(decoded_);
    const std::size_t history = std::min(size_, kHistory);
    const int n = LZ4_decompress_safe_usingDict(chars(block), chars(buf_.get() + size_), static_cast<int>(encoded_),
                                                static_cast<int>(decoded_), chars(buf_.get() + size_ - history),
                                                static_cast<int>(history));
    if (n < 0 || static_cast<std::uint32_t>(n) != decoded_)
      return false;
    size_ += decoded_;
    return true;
  }

  // Makes room for `n` more bytes after the buffer's content; only its last 64 KiB are history worth keeping.
  void reserveBuffer(std::size_t n) {
    if (size_ + n <= capacity_)
      return;
    const std::size_t keep = std::min(size_, kHistory);
    if (keep + n > capacity_) {
      // Room for many blocks, so that moving the history to the front stays rare.
      const std::size_t capacity = std::max(kHistory + n, std::size_t{16} * kHistory);
      auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
      if (keep > 0)
        std::memcpy(bigger.get(), buf_.get() + size_ - keep, keep);
      buf_ = std::move(bigger);
      capacity_ = capacity;
    } else if (keep > 0) {
      std::memmove(buf_.get(), buf_.get() + size_ - keep, keep);
    }
    size_ = delivered_ = keep;
  }

  // A lower bound on how many bytes of output are still to come before the next coded block starts (the only kind
  // that refers back), read ahead from the stored blocks visible in the source; SIZE_MAX when the stream visibly ends
  // first. Stored data through small destinations would otherwise be copied twice: out, and again as history that
  // later stored bytes supersede before anything refers to it.
  std::size_t outputBeforeNextCodedBlock(const StreamBuffers& io) const {
    if (state_ != State::Stored)
      return 0;
    std::size_t ahead = storedLeft_;
    std::size_t at = storedLeft_; // offset in the source of the next block's magic
    while (ahead < kHistory && at <= io.srcSize && io.srcSize - at >= 4) {
      const std::uint32_t magic = lzfse::load32(io.src + at);
      if (magic == kEndMagic)
        return SIZE_MAX;
      if (magic != kStoredMagic || io.srcSize - at < 8)
        break;
      const std::uint32_t size = lzfse::load32(io.src + at + 4);
      ahead += size;
      at += 8 + std::size_t{size};
    }
    return ahead;
  }

  // Moves the tail of the bytes written straight out this call into the buffer, as history. Bytes that `ahead`
  // more bytes of output will push beyond the reach of any reference before a coded block can start are skipped.
  void keepRun(std::size_t ahead = 0) {
    if (runLength_ == 0)
      return;
    const std::size_t n = ahead >= kHistory ? 0 : std::min(runLength_, kHistory - ahead);
    if (n > 0) {
      reserveBuffer(n);
      std::memcpy(buf_.get() + size_, runStart_ + runLength_ - n, n);
      size_ += n;
    }
    delivered_ = size_;
    runStart_ += runLength_;
    runLength_ = 0;
    decodeStreamValid_ = false;
  }

  void drain(StreamBuffers& io) {
    if (delivered_ == size_)
      return;
    delivered_ += io.put(buf_.get() + delivered_, size_ - delivered_);
    runStart_ = io.dst; // these bytes are history in the buffer already
  }

  bool gather(StreamBuffers& io, std::size_t need) {
    const std::size_t n = std::min(need - gathered_, io.srcSize);
    if (n > 0) { // an empty source may have no address at all
      std::memcpy(header_ + gathered_, io.src, n);
      gathered_ += n;
      io.consume(n);
    }
    return gathered_ == need;
  }

  State state_ = State::Magic;
  std::uint8_t header_[12];
  std::size_t gathered_ = 0;
  std::uint32_t storedLeft_ = 0;
  std::uint32_t decoded_ = 0;
  std::uint32_t encoded_ = 0;
  std::vector<std::uint8_t> encodedIn_; // a block's encoded bytes, when they arrive in pieces

  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t capacity_ = 0, size_ = 0, delivered_ = 0;
  std::uint8_t* runStart_ = nullptr;
  std::size_t runLength_ = 0;
  LZ4_streamDecode_t decodeStream_{};
  bool decodeStreamValid_ = false;
};

} // namespace

std::unique_ptr<Codec> makeLz4Encoder() {
  return std::make_unique<Lz4Encoder>();
}
std::unique_ptr<Codec> makeLz4Decoder() {
  return std::make_unique<Lz4Decoder>();
}

} // namespace cr::compression
