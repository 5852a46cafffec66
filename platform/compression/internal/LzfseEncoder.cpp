// LZFSE stream encoder. Like the format's reference encoder it writes one LZVN block for inputs under 4 KiB
// and FSE-coded blocks for larger ones, falling back to a stored block wherever coding would not pay. Input is
// encoded in segments of a few MiB so memory stays bounded for streams of any length.
#include "platform/compression/internal/Codec.h"
#include "platform/compression/internal/LzfseFormat.h"

#include <algorithm>
#include <cstring>

namespace cr::compression {
namespace {

using namespace lzfse;

constexpr std::size_t kLzvnThreshold = 4096;
constexpr std::size_t kSegment = std::size_t{8} << 20;
constexpr std::uint32_t kMatchesPerBlock = 9992;
constexpr std::uint32_t kLiteralsPerBlock = 40000 - kMaxL - 4;

// Hash chains over the last 256 KiB, enough for LZFSE's farthest distance. Matches found at a position are
// extended backwards over bytes not yet emitted, so a match starting a little later can still cover them.
class MatchFinder {
public:
  struct Match {
    std::size_t start = 0;
    std::size_t length = 0;
    std::uint32_t distance = 0;
    std::size_t end() const { return start + length; }
  };

  MatchFinder(const std::uint8_t* base, std::size_t size, std::uint32_t maxDistance, int depth)
      : base_(base), size_(size), maxDistance_(maxDistance), depth_(depth), head_(kHashSize, 0), prev_(kWindow, 0) {}

  void insert(std::size_t i) {
    if (i + 4 > size_)
      return;
    const std::uint32_t h = hash(i);
    prev_[i & (kWindow - 1)] = head_[h];
    head_[h] = static_cast<std::uint32_t>(i + 1);
  }

  // The best match covering position i, reaching back no further than `floor`.
  Match find(std::size_t i, std::size_t floor) const {
    Match best;
    if (i + 4 > size_)
      return best;
    std::uint32_t candidate = head_[hash(i)];
    const std::uint8_t* cur = base_ + i;
    const std::size_t maxForward = size_ - i;
    for (int n = depth_; n > 0 && candidate != 0; --n) {
      const std::size_t c = candidate - 1;
      if (c >= i || i - c > maxDistance_)
        break;
      const std::uint8_t* ref = base_ + c;
      if (load32(ref) == load32(cur)) {
        std::size_t len = 4;
        while (len < maxForward && ref[len] == cur[len])
          ++len;
        std::size_t back = 0;
        while (i - back > floor && c > back && base_[i - back - 1] == base_[c - back - 1])
          ++back;
        // Longer is better, but each doubling of the distance costs a bit more: weigh the two.
        if (score(len + back, i - c) > score(best.length, best.distance)) {
          best.start = i - back;
          best.length = len + back;
          best.distance = static_cast<std::uint32_t>(i - c);
          if (len == maxForward)
            break;
        }
      }
      const std::uint32_t next = prev_[c & (kWindow - 1)];
      if (next == 0 || next - 1 >= c)
        break;
      candidate = next;
    }
    return best;
  }

private:
  static constexpr int kHashBits = 17;
  static constexpr std::size_t kHashSize = std::size_t{1} << kHashBits;
  static constexpr std::size_t kWindow = std::size_t{1} << 18;

  static long score(std::size_t length, std::size_t distance) {
    return length == 0 ? -1 : 2 * static_cast<long>(length) - log2Floor(static_cast<std::uint32_t>(distance));
  }

  std::uint32_t hash(std::size_t i) const { return (load32(base_ + i) * 2654435761u) >> (32 - kHashBits); }

  const std::uint8_t* base_;
  std::size_t size_;
  std::uint32_t maxDistance_;
  int depth_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> prev_;
};

// Scans every position, keeping one pending match: a later match that reaches further replaces it (the pending
// one shortened to where the newcomer starts, when enough of it is left). A match of `good` bytes is taken at
// once: on the data we measured, holding out for a longer one cost more in dropped literals than it gained. Calls
// emit(literalStart, literalCount, matchLength, distance) for every match and once more for the trailing literals with
// a zero match length.
template <typename Emit>
void parse(const std::uint8_t* src, std::size_t n, std::uint32_t maxDistance, std::size_t minLength, int depth,
           std::size_t good, Emit&& emit) {
  MatchFinder finder(src, n, maxDistance, depth);
  std::size_t literalStart = 0;
  MatchFinder::Match pending;
  auto flush = [&](const MatchFinder::Match& m) {
    emit(literalStart, m.start - literalStart, m.length, m.distance);
    literalStart = m.end();
  };
  std::size_t i = 0;
  while (i < n) {
    if (pending.length > 0 && i >= pending.end()) {
      flush(pending);
      pending = {};
    }
    const MatchFinder::Match m = finder.find(i, literalStart);
    finder.insert(i);
    if (m.length >= minLength) {
      if (pending.length == 0) {
        pending = m;
      } else if (m.end() > pending.end() && m.length > pending.length) {
        if (m.start >= pending.start + minLength) {
          pending.length = m.start - pending.start;
          flush(pending);
        }
        pending = m;
      }
      if (pending.length >= good) {
        const std::size_t end = pending.end();
        for (std::size_t j = i + 1; j < end; ++j)
          finder.insert(j);
        flush(pending);
        pending = {};
        i = end;
        continue;
      }
    }
    ++i;
  }
  if (pending.length > 0)
    flush(pending);
  emit(literalStart, n - literalStart, 0, 0);
}

// Writes FSE bits so that a reader starting from the last byte meets them in reverse order of writing.
class ForwardBits {
public:
  explicit ForwardBits(std::vector<std::uint8_t>& out) : out_(out) {}
  void push(std::uint64_t value, int n) {
    acc_ |= value << bits_;
    bits_ += n;
    while (bits_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  // Flushes the last partial byte; returns the (non-positive) count of unused bits in it.
  int finish() {
    if (bits_ == 0)
      return 0;
    out_.push_back(static_cast<std::uint8_t>(acc_));
    const int unused = bits_ - 8;
    acc_ = 0;
    bits_ = 0;
    return unused;
  }

private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
};

void normalize(const std::uint32_t* counts, int nsymbols, int nstates, std::uint16_t* freq) {
  std::uint64_t total = 0;
  for (int s = 0; s < nsymbols; ++s)
    total += counts[s];
  if (total == 0) {
    std::fill(freq, freq + nsymbols, std::uint16_t{0});
    return;
  }
  int remaining = nstates, maxFreq = 0, maxSymbol = 0;
  for (int s = 0; s < nsymbols; ++s) {
    int f = static_cast<int>((std::uint64_t{counts[s]} * nstates * 2 / total + 1) / 2);
    if (f == 0 && counts[s] != 0)
      f = 1;
    freq[s] = static_cast<std::uint16_t>(f);
    remaining -= f;
    if (f > maxFreq) {
      maxFreq = f;
      maxSymbol = s;
    }
  }
  if (remaining >= 0 || -remaining < (maxFreq >> 2)) {
    freq[maxSymbol] = static_cast<std::uint16_t>(freq[maxSymbol] + remaining);
    return;
  }
  int overrun = -remaining;
  for (int shift = 3; overrun > 0 && shift >= 0; --shift) {
    for (int s = 0; s < nsymbols && overrun > 0; ++s) {
      if (freq[s] <= 1)
        continue;
      const int n = std::min((freq[s] - 1) >> shift, overrun);
      freq[s] = static_cast<std::uint16_t>(freq[s] - n);
      overrun -= n;
    }
  }
}

template <std::size_t N> int symbolOf(const std::array<std::uint32_t, N>& base, std::uint32_t value) {
  int s = static_cast<int>(N) - 1;
  while (base[s] > value)
    --s;
  return s;
}

inline void encodeSymbol(std::uint32_t& state, const EncoderEntry& e, ForwardBits& out, std::uint32_t extra,
                         int extraBits) {
  int nb;
  std::uint32_t next;
  if (static_cast<std::int32_t>(state) < e.s0) {
    nb = e.k - 1;
    next = static_cast<std::uint32_t>(e.delta1 + static_cast<int>(state >> nb));
  } else {
    nb = e.k;
    next = static_cast<std::uint32_t>(e.delta0 + static_cast<int>(state >> nb));
  }
  const std::uint32_t bits = state & ((1u << nb) - 1);
  out.push((std::uint64_t{bits} << extraBits) | extra, nb + extraBits);
  state = next;
}

struct Triple {
  std::uint16_t l;
  std::uint16_t m;
  std::uint32_t d; // 0 repeats the previous distance
};

void appendMagicAndSize(std::vector<std::uint8_t>& out, std::uint32_t magic, std::uint32_t size) {
  std::uint8_t h[8];
  store32(h, magic);
  store32(h + 4, size);
  out.insert(out.end(), h, h + 8);
}

// Collects the literals and L/M/D triples of consecutive source bytes and codes them block by block.
class FseBlockWriter {
public:
  FseBlockWriter(const std::uint8_t* src, std::vector<std::uint8_t>& out) : src_(src), out_(out) {}

  // `l` literals then a match of `m` bytes at distance `d`; long runs are split across triples and blocks.
  void add(std::size_t l, std::size_t m, std::uint32_t d) {
    while (l > kMaxL) {
      push(kMaxL, 0, 0);
      l -= kMaxL;
    }
    if (m == 0) {
      if (l > 0)
        push(l, 0, 0);
      return;
    }
    std::size_t chunk = std::min<std::size_t>(m, kMaxM);
    push(l, chunk, d);
    m -= chunk;
    while (m > 0) {
      chunk = std::min<std::size_t>(m, kMaxM);
      push(0, chunk, d);
      m -= chunk;
    }
  }

  void flush() {
    if (!triples_.empty())
      writeBlock();
  }

private:
  void push(std::size_t l, std::size_t m, std::uint32_t d) {
    const std::uint8_t* lit = src_ + blockStart_ + blockSize_;
    literals_.insert(literals_.end(), lit, lit + l);
    std::uint32_t coded = 0;
    if (m > 0) {
      coded = d == prevD_ ? 0 : d;
      prevD_ = d;
    }
    triples_.push_back(Triple{static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(m), coded});
    blockSize_ += l + m;
    if (triples_.size() >= kMatchesPerBlock || literals_.size() >= kLiteralsPerBlock)
      writeBlock();
  }

  void writeBlock();

  const std::uint8_t* src_;
  std::vector<std::uint8_t>& out_;
  std::size_t blockStart_ = 0;
  std::size_t blockSize_ = 0;
  std::vector<std::uint8_t> literals_;
  std::vector<Triple> triples_;
  std::uint32_t prevD_ = 0;
  std::vector<std::uint8_t> lmd_;
};

void FseBlockWriter::writeBlock() {
  const std::uint32_t nLiterals = static_cast<std::uint32_t>((literals_.size() + 3) & ~std::size_t{3});
  const std::uint8_t pad = literals_.empty() ? 0 : literals_.back();
  literals_.resize(nLiterals, pad);

  std::uint32_t litCount[kLiteralSymbols] = {}, lCount[kLSymbols] = {}, mCount[kMSymbols] = {}, dCount[kDSymbols] = {};
  for (std::uint8_t c : literals_)
    ++litCount[c];
  for (const Triple& t : triples_) {
    ++lCount[symbolOf(kLBase, t.l)];
    ++mCount[symbolOf(kMBase, t.m)];
    ++dCount[symbolOf(kDBase, t.d)];
  }
  std::uint16_t freq[kFreqCount];
  std::uint16_t* lFreq = freq;
  std::uint16_t* mFreq = lFreq + kLSymbols;
  std::uint16_t* dFreq = mFreq + kMSymbols;
  std::uint16_t* litFreq = dFreq + kDSymbols;
  normalize(lCount, kLSymbols, kLStates, lFreq);
  normalize(mCount, kMSymbols, kMStates, mFreq);
  normalize(dCount, kDSymbols, kDStates, dFreq);
  normalize(litCount, kLiteralSymbols, kLiteralStates, litFreq);
  EncoderEntry lEnc[kLSymbols], mEnc[kMSymbols], dEnc[kDSymbols], litEnc[kLiteralSymbols];
  buildEncoderTable(kLStates, kLSymbols, lFreq, lEnc);
  buildEncoderTable(kMStates, kMSymbols, mFreq, mEnc);
  buildEncoderTable(kDStates, kDSymbols, dFreq, dEnc);
  buildEncoderTable(kLiteralStates, kLiteralSymbols, litFreq, litEnc);

  const std::size_t blockAt = out_.size();
  out_.resize(blockAt + kV2HeaderFixedSize);
  {
    std::uint32_t accum = 0;
    int accumBits = 0;
    for (int i = 0; i < kFreqCount; ++i) {
      int nbits;
      const std::uint32_t code = encodeFreqValue(freq[i], nbits);
      accum |= code << accumBits;
      accumBits += nbits;
      while (accumBits >= 8) {
        out_.push_back(static_cast<std::uint8_t>(accum));
        accum >>= 8;
        accumBits -= 8;
      }
    }
    if (accumBits > 0)
      out_.push_back(static_cast<std::uint8_t>(accum));
  }
  const std::size_t headerSize = out_.size() - blockAt;

  std::uint32_t litState[4] = {0, 0, 0, 0};
  const std::size_t litAt = out_.size();
  int literalBits;
  {
    ForwardBits bits(out_);
    for (std::size_t i = nLiterals; i > 0; i -= 4) {
      for (int j = 3; j >= 0; --j)
        encodeSymbol(litState[j], litEnc[literals_[i - 4 + j]], bits, 0, 0);
    }
    literalBits = bits.finish();
  }
  const std::size_t nLiteralPayload = out_.size() - litAt;

  // The LMD stream opens with eight zero bytes, as the reference encoder writes it.
  const std::size_t lmdAt = out_.size();
  out_.resize(lmdAt + 8, 0);
  std::uint32_t lState = 0, mState = 0, dState = 0;
  int lmdBits;
  {
    ForwardBits bits(out_);
    for (std::size_t i = triples_.size(); i > 0; --i) {
      const Triple& t = triples_[i - 1];
      const int ds = symbolOf(kDBase, t.d), ms = symbolOf(kMBase, t.m), ls = symbolOf(kLBase, t.l);
      encodeSymbol(dState, dEnc[ds], bits, t.d - kDBase[ds], kDExtraBits[ds]);
      encodeSymbol(mState, mEnc[ms], bits, t.m - kMBase[ms], kMExtraBits[ms]);
      encodeSymbol(lState, lEnc[ls], bits, t.l - kLBase[ls], kLExtraBits[ls]);
    }
    lmdBits = bits.finish();
  }
  const std::size_t nLmdPayload = out_.size() - lmdAt;

  if (out_.size() - blockAt >= blockSize_ + 8) {
    // Coding did not pay: store the block's bytes instead.
    out_.resize(blockAt);
    appendMagicAndSize(out_, kUncompressedMagic, static_cast<std::uint32_t>(blockSize_));
    out_.insert(out_.end(), src_ + blockStart_, src_ + blockStart_ + blockSize_);
  } else {
    std::uint8_t* h = out_.data() + blockAt;
    store32(h, kCompressedV2Magic);
    store32(h + 4, static_cast<std::uint32_t>(blockSize_));
    const std::uint64_t f0 = std::uint64_t{nLiterals} | (std::uint64_t{nLiteralPayload} << 20) |
                             (std::uint64_t{triples_.size()} << 40) | (std::uint64_t(literalBits + 7) << 60);
    const std::uint64_t f1 = std::uint64_t{litState[0]} | (std::uint64_t{litState[1]} << 10) |
                             (std::uint64_t{litState[2]} << 20) | (std::uint64_t{litState[3]} << 30) |
                             (std::uint64_t{nLmdPayload} << 40) | (std::uint64_t(lmdBits + 7) << 60);
    const std::uint64_t f2 = std::uint64_t{headerSize} | (std::uint64_t{lState} << 32) | (std::uint64_t{mState} << 42) |
                             (std::uint64_t{dState} << 52);
    store64(h + 8, f0);
    store64(h + 16, f1);
    store64(h + 24, f2);
  }
  blockStart_ += blockSize_;
  blockSize_ = 0;
  literals_.clear();
  triples_.clear();
  prevD_ = 0;
}

// LZVN opcodes for `l` literals at `lit` followed by a match of `m` bytes at distance `d`.
void emitLzvn(std::vector<std::uint8_t>& out, const std::uint8_t* lit, std::size_t l, std::size_t m, std::uint32_t d,
              std::uint32_t& prevD) {
  const std::size_t carried = m > 0 ? std::min<std::size_t>(l, 3) : 0;
  std::size_t loose = l - carried;
  while (loose > 0) {
    const std::size_t n = std::min<std::size_t>(loose, 271);
    if (n < 16) {
      out.push_back(static_cast<std::uint8_t>(0xe0 | n));
    } else {
      out.push_back(0xe0);
      out.push_back(static_cast<std::uint8_t>(n - 16));
    }
    out.insert(out.end(), lit, lit + n);
    lit += n;
    loose -= n;
  }
  if (m == 0)
    return;
  const auto c = static_cast<std::uint8_t>(carried);
  if (d == prevD && carried == 0) {
    // Matches at the previous distance need no distance opcode at all.
  } else {
    // Opcodes carrying 1 to 3 literals leave fewer match lengths free: the others encode other opcodes.
    static constexpr std::size_t kMaxFirst[4] = {10, 8, 6, 6};
    std::size_t first = std::min<std::size_t>(m, kMaxFirst[carried]);
    if (d == prevD) {
      out.push_back(static_cast<std::uint8_t>((c << 6) | ((first - 3) << 3) | 6));
    } else if (d < 1536 && (m <= first || d >= 16384)) {
      out.push_back(static_cast<std::uint8_t>((c << 6) | ((first - 3) << 3) | (d >> 8)));
      out.push_back(static_cast<std::uint8_t>(d));
    } else if (d < 16384) {
      first = std::min<std::size_t>(m, 34);
      const std::size_t mm = first - 3;
      out.push_back(static_cast<std::uint8_t>(0xa0 | (c << 3) | (mm >> 2)));
      out.push_back(static_cast<std::uint8_t>(((d << 2) | (mm & 3)) & 0xff));
      out.push_back(static_cast<std::uint8_t>(d >> 6));
    } else {
      out.push_back(static_cast<std::uint8_t>((c << 6) | ((first - 3) << 3) | 7));
      out.push_back(static_cast<std::uint8_t>(d));
      out.push_back(static_cast<std::uint8_t>(d >> 8));
    }
    out.insert(out.end(), lit, lit + carried);
    m -= first;
  }
  while (m > 0) {
    const std::size_t n = std::min<std::size_t>(m, 271);
    if (n < 16) {
      out.push_back(static_cast<std::uint8_t>(0xf0 | n));
    } else {
      out.push_back(0xf0);
      out.push_back(static_cast<std::uint8_t>(n - 16));
    }
    m -= n;
  }
  prevD = d;
}

// One block for a small input: LZVN when it pays, stored otherwise.
void writeSmall(const std::uint8_t* src, std::size_t n, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> payload;
  std::uint32_t prevD = 0;
  parse(src, n, 65535, 3, 64, 6, [&](std::size_t at, std::size_t l, std::size_t m, std::uint32_t d) {
    emitLzvn(payload, src + at, l, m, d, prevD);
  });
  static constexpr std::uint8_t kEnd[8] = {0x06, 0, 0, 0, 0, 0, 0, 0};
  payload.insert(payload.end(), kEnd, kEnd + 8);
  if (payload.size() + 12 < n + 8) {
    appendMagicAndSize(out, kLzvnMagic, static_cast<std::uint32_t>(n));
    std::uint8_t size[4];
    store32(size, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), size, size + 4);
    out.insert(out.end(), payload.begin(), payload.end());
  } else {
    appendMagicAndSize(out, kUncompressedMagic, static_cast<std::uint32_t>(n));
    out.insert(out.end(), src, src + n);
  }
}

void writeSegment(const std::uint8_t* src, std::size_t n, std::vector<std::uint8_t>& out) {
  FseBlockWriter writer(src, out);
  parse(src, n, kMaxD, 4, 16, 10,
        [&](std::size_t, std::size_t l, std::size_t m, std::uint32_t d) { writer.add(l, m, d); });
  writer.flush();
}

class LzfseEncoder final : public Codec {
public:
  compression_status process(StreamBuffers& io, bool finalize) override {
    for (;;) {
      out_.drain(io);
      if (!out_.empty())
        return COMPRESSION_STATUS_OK;
      if (done_)
        return COMPRESSION_STATUS_END;
      const std::size_t n = std::min(kSegment - in_.size(), io.srcSize);
      in_.insert(in_.end(), io.src, io.src + n);
      io.consume(n);
      if (in_.size() == kSegment) {
        writeSegment(in_.data(), in_.size(), out_.buffer());
        in_.clear();
        wroteSegment_ = true;
        continue;
      }
      if (!finalize || io.srcSize > 0)
        return COMPRESSION_STATUS_OK;
      if (!wroteSegment_ && in_.size() < kLzvnThreshold) {
        if (!in_.empty())
          writeSmall(in_.data(), in_.size(), out_.buffer());
      } else if (!in_.empty()) {
        writeSegment(in_.data(), in_.size(), out_.buffer());
      }
      in_.clear();
      std::uint8_t end[4];
      store32(end, kEndOfStreamMagic);
      out_.buffer().insert(out_.buffer().end(), end, end + 4);
      done_ = true;
    }
  }

private:
  std::vector<std::uint8_t> in_;
  PendingOutput out_;
  bool wroteSegment_ = false;
  bool done_ = false;
};

} // namespace

std::unique_ptr<Codec> makeLzfseEncoder() {
  return std::make_unique<LzfseEncoder>();
}

} // namespace cr::compression
