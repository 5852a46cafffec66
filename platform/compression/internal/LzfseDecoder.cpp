// LZFSE stream decoder. Blocks are gathered whole (their sizes are bounded below) and decoded into a sliding
// window that keeps the history later matches may reach and the bytes not yet handed to the caller, so memory
// stays bounded however large the stream is and output can be taken in any chunk size.
#include "platform/compression/internal/Codec.h"
#include "platform/compression/internal/LzfseFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

namespace cr::compression {
namespace {

using namespace lzfse;

// A block claiming more payload than this is rejected: the format's own fields cap a compressed block near 2 MiB,
// and the reference encoder only writes small LZVN blocks.
constexpr std::size_t kMaxLzvnPayload = std::size_t{1} << 24;
constexpr std::size_t kMaxFsePayload = std::size_t{1} << 22;
// The format's per-block limits. Without them one block of a few KB could ask for a million matches, each up to
// 2359 bytes long, or spin through them producing nothing.
constexpr std::uint32_t kMaxLiterals = 40000;
constexpr std::uint32_t kMaxMatches = 10000;

class Window {
public:
  static constexpr std::size_t kHistory = std::size_t{1} << 18;
  static constexpr std::size_t kPendingLimit = std::size_t{1} << 16;
  static constexpr std::size_t kCapacity = (std::size_t{4} << 20) + (std::size_t{1} << 17);

  Window() : buf_(new std::uint8_t[kCapacity]) {}

  std::size_t size() const { return size_; }
  std::size_t pending() const { return size_ - delivered_; }
  bool full() const { return pending() >= kPendingLimit; }

  // Where the next `n` bytes go (n is at most a few KiB); call commit(n) once they are written.
  std::uint8_t* reserve(std::size_t n) {
    if (size_ + n > kCapacity)
      compact();
    return buf_.get() + size_;
  }
  void commit(std::size_t n) { size_ += n; }
  // Takes in `n` bytes of output that went to the caller by another way, as history only. When they reach further
  // back than any distance, they stand for all the output before them.
  void keepDelivered(const std::uint8_t* from, std::size_t n) {
    if (n >= kHistory) {
      size_ = delivered_ = 0;
      from += n - kHistory;
      n = kHistory;
    }
    std::memcpy(reserve(n), from, n);
    size_ += n;
    delivered_ = size_;
  }
  // The start of the kept output; distances never reach before it.
  std::uint8_t* data() { return buf_.get(); }
  // Where output not yet handed to the caller starts, from data().
  std::size_t delivered() const { return delivered_; }

  void drain(StreamBuffers& io) {
    const std::size_t n = std::min(pending(), io.dstSize);
    if (n == 0)
      return;
    std::memcpy(io.dst, buf_.get() + delivered_, n);
    io.produce(n);
    delivered_ += n;
  }

private:
  void compact() {
    const std::size_t keepFrom = std::min(delivered_, size_ > kHistory ? size_ - kHistory : 0);
    std::memmove(buf_.get(), buf_.get() + keepFrom, size_ - keepFrom);
    size_ -= keepFrom;
    delivered_ -= keepFrom;
  }

  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t size_ = 0;
  std::size_t delivered_ = 0;
};

// Both copies below may write up to kSlack bytes past their end (the window and the literal buffer leave room):
// whole 16-byte moves are much cheaper than a copy of the exact, ever-changing length.
constexpr std::size_t kSlack = 32;

inline void copy16(std::uint8_t* out, const std::uint8_t* from) {
  std::uint8_t t[16];
  std::memcpy(t, from, 16);
  std::memcpy(out, t, 16);
}

// Copies `l` bytes that do not overlap their destination.
// Most runs are short: their first 16 bytes are copied whatever the length, with no branch to mispredict.
inline void copyLiterals(std::uint8_t* out, const std::uint8_t* from, std::size_t l) {
  copy16(out, from);
  for (std::size_t i = 16; i < l; i += 16)
    copy16(out + i, from + i);
}

// Copies a match of `m` bytes from `d` bytes back.
inline void copyMatch(std::uint8_t* out, std::size_t d, std::size_t m) {
  const std::uint8_t* from = out - d;
  if (d >= 16) {
    copy16(out, from);
    for (std::size_t i = 16; i < m; i += 16)
      copy16(out + i, from + i);
  } else if (d >= 8) {
    for (std::size_t i = 0; i < m; i += 8)
      std::memcpy(out + i, from + i, 8);
  } else {
    // The bytes repeat with period d, so with every multiple of it too: copy one byte at a time until the
    // period's first multiple of at least 8, then eight at a time from that far back.
    static constexpr std::uint8_t kStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    const std::size_t stride = kStride[d];
    const std::size_t head = std::min(m, stride);
    for (std::size_t i = 0; i < head; ++i)
      out[i] = from[i];
    for (std::size_t i = stride; i < m; i += 8)
      std::memcpy(out + i, out + i - stride, 8);
  }
}

// Reads an FSE bit stream from its last byte towards its first, most significant bit first. Pulling more bits
// than the stream holds sets `overrun` instead of reading outside it.
struct BackwardBits {
  const std::uint8_t* start = nullptr;
  const std::uint8_t* p = nullptr;
  std::uint64_t acc = 0;
  int accBits = 0;
  bool overrun = false;

  bool init(const std::uint8_t* begin, const std::uint8_t* end, int extraBits) {
    start = begin;
    p = end;
    acc = 0;
    accBits = 0;
    overrun = false;
    if (extraBits < -7 || extraBits > 0)
      return false;
    if (begin == end)
      return extraBits == 0;
    const std::uint8_t last = *--p;
    const int used = 8 + extraBits;
    if (used < 8 && (last >> used) != 0)
      return false;
    acc = last;
    accBits = used;
    return true;
  }

  void refill() {
    const int nbytes = (63 - accBits) >> 3;
    if (nbytes == 0)
      return;
    if (p - start >= 8) {
      const std::uint64_t v = load64(p - 8);
      acc = (acc << (nbytes * 8)) | (v >> (64 - nbytes * 8));
      p -= nbytes;
      accBits += nbytes * 8;
      return;
    }
    while (accBits <= 55 && p > start) {
      acc = (acc << 8) | *--p;
      accBits += 8;
    }
  }

  // For callers that made sure, after a refill, that the accumulator holds n bits.
  std::uint32_t pullFast(int n) {
    accBits -= n;
    return static_cast<std::uint32_t>((acc >> accBits) & ((std::uint64_t{1} << n) - 1));
  }

  std::uint32_t pull(int n) {
    if (n > accBits) {
      overrun = true;
      return 0;
    }
    accBits -= n;
    return static_cast<std::uint32_t>((acc >> accBits) & ((std::uint64_t{1} << n) - 1));
  }
};

class LzfseDecoder final : public Codec {
public:
  compression_status process(StreamBuffers& io, bool finalize) override;

private:
  enum class State {
    Magic,
    StoredHeader,
    Stored,
    LzvnHeader,
    LzvnPayload,
    LzvnRun,
    FseHeader,
    FsePayload,
    FseRun,
    End
  };

  // Gathers bytes into in_ until it holds `need_`; false when the source ran dry first.
  bool gather(StreamBuffers& io) {
    const std::size_t n = std::min(need_ - in_.size(), io.srcSize);
    in_.insert(in_.end(), io.src, io.src + n);
    io.consume(n);
    return in_.size() == need_;
  }
  bool startBlock();
  bool parseFseHeader();
  // `rest` holds the block from the end of its fixed header on: the v2 frequencies, then the payloads.
  bool decodeLiterals(const std::uint8_t* rest);
  bool runLzvn();
  // Where a triple decoder stands within a block.
  struct FseCursor {
    BackwardBits in;
    std::uint32_t lState, mState, dState, nMatches, dist;
    const std::uint8_t* lit;
  };
  template <bool Direct>
  bool decodeTriples(FseCursor& c, std::uint8_t*& out, const std::uint8_t* stop, std::uint8_t* origin,
                     std::size_t history);
  bool runFse(StreamBuffers& io);
  // Ends writing straight into the caller's buffer: the window keeps what it may still need of that output.
  void endDirect(const StreamBuffers& io);
  compression_status step(StreamBuffers& io, bool finalize);
  bool emit(const std::uint8_t* literals, std::uint32_t l, std::uint32_t m, std::uint32_t d);

  State state_ = State::Magic;
  bool v1_ = false;
  std::vector<std::uint8_t> in_;
  std::size_t need_ = 4;
  Window window_;
  std::uint64_t rawLeft_ = 0; // bytes the current block still has to produce
  std::uint32_t d_ = 0;       // last match distance within the block; 0 while the block has none yet

  // LZVN block
  std::size_t lzvnPos_ = 0;

  // LZFSE block
  std::uint32_t nLiterals_ = 0, nMatches_ = 0, nLiteralPayload_ = 0, nLmdPayload_ = 0;
  int literalBits_ = 0, lmdBits_ = 0;
  std::size_t headerSize_ = 0;
  std::uint16_t literalState_[4] = {};
  std::uint16_t lState_ = 0, mState_ = 0, dState_ = 0;
  std::uint16_t freq_[kFreqCount] = {};
  LiteralDecoderEntry literalTable_[kLiteralStates];
  ValueDecoderEntry lTable_[kLStates], mTable_[kMStates], dTable_[kDStates];
  std::vector<std::uint8_t> literals_;
  std::size_t literalPos_ = 0;
  std::size_t nLiteralsRounded_ = 0;
  BackwardBits lmd_;
  // Where this call's output written straight into the caller's buffer starts; null while output goes through
  // the window.
  std::uint8_t* direct_ = nullptr;
  // Whether lmd_ reads from the caller's input rather than from in_.
  bool lmdBorrowed_ = false;
};

bool LzfseDecoder::startBlock() {
  const std::uint32_t magic = load32(in_.data());
  switch (magic) {
  case kEndOfStreamMagic:
    state_ = State::End;
    return true;
  case kUncompressedMagic:
    state_ = State::StoredHeader;
    need_ = 8;
    return true;
  case kLzvnMagic:
    d_ = 0; // a block's first match has no previous distance to repeat
    state_ = State::LzvnHeader;
    need_ = 12;
    return true;
  case kCompressedV1Magic:
    d_ = 0;
    v1_ = true;
    state_ = State::FseHeader;
    need_ = kV1HeaderSize;
    return true;
  case kCompressedV2Magic:
    d_ = 0;
    v1_ = false;
    state_ = State::FseHeader;
    need_ = kV2HeaderFixedSize;
    return true;
  default:
    return false;
  }
}

template <typename T> T readLE(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool LzfseDecoder::parseFseHeader() {
  const std::uint8_t* h = in_.data();
  rawLeft_ = load32(h + 4);
  if (v1_) {
    nLiterals_ = load32(h + 12);
    nMatches_ = load32(h + 16);
    nLiteralPayload_ = load32(h + 20);
    nLmdPayload_ = load32(h + 24);
    literalBits_ = readLE<std::int32_t>(h + 28);
    for (int i = 0; i < 4; ++i)
      literalState_[i] = readLE<std::uint16_t>(h + 32 + 2 * i);
    lmdBits_ = readLE<std::int32_t>(h + 40);
    lState_ = readLE<std::uint16_t>(h + 44);
    mState_ = readLE<std::uint16_t>(h + 46);
    dState_ = readLE<std::uint16_t>(h + 48);
    for (int i = 0; i < kFreqCount; ++i)
      freq_[i] = readLE<std::uint16_t>(h + 50 + 2 * i);
    headerSize_ = kV1HeaderSize;
    if (std::uint64_t{nLiteralPayload_} + nLmdPayload_ != load32(h + 8))
      return false;
  } else {
    const std::uint64_t f0 = load64(h + 8), f1 = load64(h + 16), f2 = load64(h + 24);
    nLiterals_ = static_cast<std::uint32_t>(f0 & 0xfffff);
    nLiteralPayload_ = static_cast<std::uint32_t>((f0 >> 20) & 0xfffff);
    nMatches_ = static_cast<std::uint32_t>((f0 >> 40) & 0xfffff);
    literalBits_ = static_cast<int>((f0 >> 60) & 7) - 7;
    for (int i = 0; i < 4; ++i)
      literalState_[i] = static_cast<std::uint16_t>((f1 >> (10 * i)) & 0x3ff);
    nLmdPayload_ = static_cast<std::uint32_t>((f1 >> 40) & 0xfffff);
    lmdBits_ = static_cast<int>((f1 >> 60) & 7) - 7;
    headerSize_ = static_cast<std::uint32_t>(f2 & 0xffffffff);
    lState_ = static_cast<std::uint16_t>((f2 >> 32) & 0x3ff);
    mState_ = static_cast<std::uint16_t>((f2 >> 42) & 0x3ff);
    dState_ = static_cast<std::uint16_t>((f2 >> 52) & 0x3ff);
    // Every frequency takes at most 14 bits.
    if (headerSize_ < kV2HeaderFixedSize || headerSize_ > kV2HeaderFixedSize + (kFreqCount * 14 + 7) / 8)
      return false;
  }
  if (nLiterals_ > kMaxLiterals || nMatches_ > kMaxMatches || nLiteralPayload_ > kMaxFsePayload ||
      nLmdPayload_ > kMaxFsePayload)
    return false;
  for (int i = 0; i < 4; ++i)
    if (literalState_[i] >= kLiteralStates)
      return false;
  if (lState_ >= kLStates || mState_ >= kMStates || dState_ >= kDStates)
    return false;
  need_ = headerSize_ + nLiteralPayload_ + nLmdPayload_;
  return true;
}

bool LzfseDecoder::decodeLiterals(const std::uint8_t* rest) {
  const std::size_t fixed = v1_ ? kV1HeaderSize : kV2HeaderFixedSize;
  if (!v1_) {
    std::fill(std::begin(freq_), std::end(freq_), std::uint16_t{0});
    if (headerSize_ > kV2HeaderFixedSize) {
      const std::uint8_t* src = rest;
      const std::uint8_t* srcEnd = rest + (headerSize_ - kV2HeaderFixedSize);
      std::uint32_t accum = 0;
      int accumBits = 0;
      for (int i = 0; i < kFreqCount; ++i) {
        while (src < srcEnd && accumBits + 8 <= 32) {
          accum |= static_cast<std::uint32_t>(*src++) << accumBits;
          accumBits += 8;
        }
        int nbits = 0;
        const std::uint32_t value = decodeFreqValue(accum, nbits);
        if (nbits > accumBits)
          return false;
        freq_[i] = static_cast<std::uint16_t>(value);
        accum >>= nbits;
        accumBits -= nbits;
      }
      if (accumBits >= 8 || src != srcEnd)
        return false;
    }
  }
  const std::uint16_t* lFreq = freq_;
  const std::uint16_t* mFreq = lFreq + kLSymbols;
  const std::uint16_t* dFreq = mFreq + kMSymbols;
  const std::uint16_t* litFreq = dFreq + kDSymbols;
  // A table in use must fill its states exactly; one that codes nothing may be left empty, as the reference
  // encoder leaves the literal table of a block without literals.
  auto complete = [](const std::uint16_t* freq, int nsymbols, int nstates, bool used) {
    int sum = 0;
    for (int s = 0; s < nsymbols; ++s)
      sum += freq[s];
    return sum == nstates || (!used && sum == 0);
  };
  if (!complete(lFreq, kLSymbols, kLStates, nMatches_ > 0) || !complete(mFreq, kMSymbols, kMStates, nMatches_ > 0) ||
      !complete(dFreq, kDSymbols, kDStates, nMatches_ > 0) ||
      !complete(litFreq, kLiteralSymbols, kLiteralStates, nLiterals_ > 0))
    return false;
  auto fillValue = [](const std::uint32_t* base, const std::uint8_t* extra) {
    return [base, extra](ValueDecoderEntry& e, int s, int k, int delta) {
      e.totalBits = static_cast<std::uint8_t>(k + extra[s]);
      e.valueBits = extra[s];
      e.delta = static_cast<std::int16_t>(delta);
      e.base = base[s];
    };
  };
  auto fillLiteral = [](LiteralDecoderEntry& e, int s, int k, int delta) {
    e.k = static_cast<std::int8_t>(k);
    e.symbol = static_cast<std::uint8_t>(s);
    e.delta = static_cast<std::int16_t>(delta);
  };
  if (!buildDecoderTable(kLStates, kLSymbols, lFreq, lTable_, fillValue(kLBase.data(), kLExtraBits.data())) ||
      !buildDecoderTable(kMStates, kMSymbols, mFreq, mTable_, fillValue(kMBase.data(), kMExtraBits.data())) ||
      !buildDecoderTable(kDStates, kDSymbols, dFreq, dTable_, fillValue(kDBase.data(), kDExtraBits.data())) ||
      !buildDecoderTable(kLiteralStates, kLiteralSymbols, litFreq, literalTable_, fillLiteral))
    return false;

  const std::uint8_t* payload = rest + (headerSize_ - fixed);
  const std::size_t rounded = (std::size_t{nLiterals_} + 3) & ~std::size_t{3};
  literals_.resize(rounded + kSlack); // copyLiterals reads whole 16-byte pieces
  nLiteralsRounded_ = rounded;
  BackwardBits bits;
  if (!bits.init(payload, payload + nLiteralPayload_, literalBits_))
    return false;
  std::uint32_t s0 = literalState_[0], s1 = literalState_[1], s2 = literalState_[2], s3 = literalState_[3];
  std::uint8_t* const literals = literals_.data();
  const LiteralDecoderEntry* const table = literalTable_;
  // Four literals from the four states. `fast` says the reader holds at least 8 bytes more, so that a refill leaves
  // enough bits for all four and no pull can overrun; otherwise (the stream's first bytes) every pull is checked.
  auto four = [&](std::size_t at, auto fast) {
    bits.refill();
    auto one = [&](std::uint32_t& state, std::size_t j) {
      const LiteralDecoderEntry e = table[state];
      literals[at + j] = e.symbol;
      std::uint32_t v;
      if constexpr (decltype(fast)::value)
        v = bits.pullFast(e.k);
      else
        v = bits.pull(e.k);
      state = static_cast<std::uint32_t>(e.delta + static_cast<int>(v));
    };
    one(s0, 0);
    one(s1, 1);
    one(s2, 2);
    one(s3, 3);
  };
  std::size_t i = 0;
  for (; i < rounded && bits.p - bits.start >= 8; i += 4)
    four(i, std::true_type{});
  for (; i < rounded; i += 4) {
    four(i, std::false_type{});
    if (bits.overrun)
      return false;
  }
  literalPos_ = 0;
  const std::uint8_t* lmd = payload + nLiteralPayload_;
  return lmd_.init(lmd, lmd + nLmdPayload_, lmdBits_);
}

bool LzfseDecoder::emit(const std::uint8_t* literals, std::uint32_t l, std::uint32_t m, std::uint32_t d) {
  if (std::uint64_t{l} + m > rawLeft_)
    return false;
  std::uint8_t* out = window_.reserve(std::size_t{l} + m + kSlack);
  // The window never drops history a distance may still reach, so its size stands for the whole output here.
  if (m > 0 && (d == 0 || d > window_.size() + l))
    return false;
  copyLiterals(out, literals, l);
  if (m > 0)
    copyMatch(out + l, d, m);
  window_.commit(std::size_t{l} + m);
  rawLeft_ -= std::uint64_t{l} + m;
  return true;
}

// Decodes triples into `out` until `stop` or the block's last triple. The output so far is `history` bytes
// before `origin` (kept in the window's last bytes when origin is not in the window) and the bytes from origin to
// out. Returns false on a corrupt triple.
template <bool Direct>
bool LzfseDecoder::decodeTriples(FseCursor& c, std::uint8_t*& out, const std::uint8_t* stop, std::uint8_t* origin,
                                 std::size_t history) {
  // Worked on in a copy: stores of output bytes may alias anything reached through a reference, which would make
  // the compiler reload and store the reader's fields around every copy.
  BackwardBits in = c.in;
  std::uint32_t lState = c.lState, mState = c.mState, dState = c.dState, nMatches = c.nMatches, dist = c.dist;
  const std::uint8_t* lit = c.lit;
  const std::uint8_t* const litEnd = literals_.data() + nLiteralsRounded_;
  std::uint64_t rawLeft = rawLeft_;
  std::uint8_t* o = out;
  // Decodes one triple and copies its bytes; false when the stream is invalid. `fast` says the reader holds at
  // least 8 bytes more, so that a refill leaves enough bits for any triple and no pull can overrun.
  auto triple = [&](auto fast) -> bool {
    in.refill();
    std::uint32_t vl, vm, vd;
    const ValueDecoderEntry le = lTable_[lState];
    const ValueDecoderEntry me = mTable_[mState];
    const ValueDecoderEntry de = dTable_[dState];
    // A triple takes at most 54 bits; only the stream's first bytes hold fewer after a refill.
    if (fast || in.accBits >= 54) {
      vl = in.pullFast(le.totalBits);
      vm = in.pullFast(me.totalBits);
      vd = in.pullFast(de.totalBits);
    } else {
      vl = in.pull(le.totalBits);
      vm = in.pull(me.totalBits);
      vd = in.pull(de.totalBits);
      if (in.overrun)
        return false;
    }
    lState = static_cast<std::uint32_t>(le.delta + static_cast<int>(vl >> le.valueBits));
    mState = static_cast<std::uint32_t>(me.delta + static_cast<int>(vm >> me.valueBits));
    dState = static_cast<std::uint32_t>(de.delta + static_cast<int>(vd >> de.valueBits));
    const std::uint32_t l = le.base + (vl & ((1u << le.valueBits) - 1));
    const std::uint32_t m = me.base + (vm & ((1u << me.valueBits) - 1));
    const std::uint32_t d = de.base + (vd & ((1u << de.valueBits) - 1));
    if (d != 0)
      dist = d;
    // Every triple carries a distance, literal-only ones too: "repeat" before the block's first distance, or
    // one reaching before the start of the output, is out of range even when no byte is copied.
    const std::size_t here = static_cast<std::size_t>(o - origin);
    if (dist == 0 || dist > history + here + l || l > static_cast<std::size_t>(litEnd - lit) ||
        std::uint64_t{l} + m > rawLeft)
      return false;
    copyLiterals(o, lit, l);
    lit += l;
    o += l;
    if (!Direct || dist <= here + l) {
      copyMatch(o, dist, m);
    } else {
      // The match starts in the history the window keeps and may run on into this call's output.
      const std::size_t fromWindow = dist - (here + l);
      const std::size_t n = std::min<std::size_t>(m, fromWindow);
      std::memcpy(o, window_.data() + window_.size() - fromWindow, n);
      if (m > n)
        copyMatch(o + n, dist, m - n);
    }
    o += m;
    rawLeft -= std::uint64_t{l} + m;
    --nMatches;
    return true;
  };
  bool ok = true;
  while (ok && nMatches > 0 && o < stop && in.p - in.start >= 8)
    ok = triple(std::true_type{});
  while (ok && nMatches > 0 && o < stop)
    ok = triple(std::false_type{});
  out = o;
  rawLeft_ = rawLeft;
  c.in = in;
  c.lState = lState;
  c.mState = mState;
  c.dState = dState;
  c.nMatches = nMatches;
  c.dist = dist;
  c.lit = lit;
  return ok;
}

void LzfseDecoder::endDirect(const StreamBuffers& io) {
  if (direct_ == nullptr)
    return;
  window_.keepDelivered(direct_, static_cast<std::size_t>(io.dst - direct_));
  direct_ = nullptr;
}

bool LzfseDecoder::runFse(StreamBuffers& io) {
  // One triple writes at most kMaxL + kMaxM bytes, and the copies up to kSlack more.
  constexpr std::size_t kTripleMax = kMaxL + kMaxM;
  // Output goes straight into the caller's buffer while it has this much room and nothing waits in the window;
  // otherwise into the window, in batches that stop once a window's worth of output waits for the caller.
  constexpr std::size_t kDirectRoom = std::size_t{1} << 16;
  FseCursor c{lmd_, lState_, mState_, dState_, nMatches_, d_, literals_.data() + literalPos_};
  bool ok = true;
  while (ok && c.nMatches > 0) {
    if (window_.pending() == 0 && io.dstSize >= kDirectRoom) {
      if (direct_ == nullptr)
        direct_ = io.dst;
      std::uint8_t* out = io.dst;
      ok = decodeTriples<true>(c, out, io.dst + io.dstSize - (kTripleMax + kSlack), direct_, window_.size());
      io.produce(static_cast<std::size_t>(out - io.dst));
      continue;
    }
    endDirect(io);
    if (window_.full())
      break;
    std::uint8_t* out = window_.reserve(Window::kPendingLimit + kTripleMax + kSlack);
    std::uint8_t* const batchStart = out;
    ok = decodeTriples<false>(c, out, window_.data() + window_.delivered() + Window::kPendingLimit, window_.data(), 0);
    window_.commit(static_cast<std::size_t>(out - batchStart));
  }
  lmd_ = c.in;
  lState_ = static_cast<std::uint16_t>(c.lState);
  mState_ = static_cast<std::uint16_t>(c.mState);
  dState_ = static_cast<std::uint16_t>(c.dState);
  nMatches_ = c.nMatches;
  d_ = c.dist;
  literalPos_ = static_cast<std::size_t>(c.lit - literals_.data());
  if (!ok)
    return false;
  if (nMatches_ > 0)
    return true; // the window is full: the caller takes output first
  if (rawLeft_ != 0)
    return false;
  state_ = State::Magic;
  need_ = 4;
  in_.clear();
  return true;
}

bool LzfseDecoder::runLzvn() {
  const std::uint8_t* p = in_.data();
  const std::size_t n = need_; // the payload; in_ holds kSlack more bytes for copyLiterals
  while (!window_.full()) {
    std::size_t pos = lzvnPos_;
    if (pos >= n)
      return false;
    const std::uint8_t op = p[pos];
    std::uint32_t l = 0, m = 0, d = d_;
    std::size_t len = 1;
    auto need = [&](std::size_t k) { return pos + k <= n; };
    if (op >= 0xf0) { // match with the previous distance
      if (op == 0xf0) {
        if (!need(2))
          return false;
        m = p[pos + 1] + 16u;
        len = 2;
      } else {
        m = op & 0xfu;
      }
    } else if (op >= 0xe0) { // literals only
      if (op == 0xe0) {
        if (!need(2))
          return false;
        l = p[pos + 1] + 16u;
        len = 2;
      } else {
        l = op & 0xfu;
      }
    } else if (op >= 0xa0 && op < 0xc0) { // medium distance
      if (!need(3))
        return false;
      l = (op >> 3) & 3u;
      m = (((op & 7u) << 2) | (p[pos + 1] & 3u)) + 3;
      d = (p[pos + 1] >> 2) | (static_cast<std::uint32_t>(p[pos + 2]) << 6);
      len = 3;
    } else if ((op >= 0x70 && op < 0x80) || (op >= 0xd0 && op < 0xe0)) {
      return false;             // undefined: these would be match lengths the small-distance forms cannot carry
    } else if ((op & 7) == 7) { // large distance
      if (!need(3))
        return false;
      l = op >> 6;
      m = ((op >> 3) & 7u) + 3;
      d = p[pos + 1] | (static_cast<std::uint32_t>(p[pos + 2]) << 8);
      len = 3;
    } else if ((op & 7) == 6) {
      if (op == 0x06) { // end of stream, padded to 8 bytes
        if (!need(8))
          return false;
        if (rawLeft_ != 0)
          return false;
        state_ = State::Magic;
        need_ = 4;
        in_.clear();
        return true;
      }
      if (op == 0x0e || op == 0x16) {
        lzvnPos_ = pos + 1;
        continue;
      }
      if (op < 0x40)
        return false;
      l = op >> 6; // previous distance
      m = ((op >> 3) & 7u) + 3;
    } else { // small distance
      if (!need(2))
        return false;
      l = op >> 6;
      m = ((op >> 3) & 7u) + 3;
      d = (static_cast<std::uint32_t>(op & 7u) << 8) | p[pos + 1];
      len = 2;
    }
    if (!need(len + l))
      return false;
    if (!emit(p + pos + len, l, m, d))
      return false;
    if (m > 0)
      d_ = d;
    lzvnPos_ = pos + len + l;
  }
  return true;
}

compression_status LzfseDecoder::process(StreamBuffers& io, bool finalize) {
  const compression_status status = step(io, finalize);
  endDirect(io);
  if (lmdBorrowed_) {
    // The triples still to read lie in the caller's input, which may be gone by the next call.
    if (state_ == State::FseRun) {
      in_.assign(lmd_.start, lmd_.p);
      lmd_.p = in_.data() + in_.size();
      lmd_.start = in_.data();
    }
    lmdBorrowed_ = false;
  }
  return status;
}

compression_status LzfseDecoder::step(StreamBuffers& io, bool finalize) {
  for (;;) {
    window_.drain(io);
    if (window_.pending() > 0)
      return COMPRESSION_STATUS_OK;
    switch (state_) {
    case State::End:
      return COMPRESSION_STATUS_END;
    case State::Magic:
      if (!gather(io))
        break;
      if (!startBlock())
        return COMPRESSION_STATUS_ERROR;
      continue;
    case State::StoredHeader:
      if (!gather(io))
        break;
      rawLeft_ = load32(in_.data() + 4);
      state_ = State::Stored;
      continue;
    case State::Stored: {
      endDirect(io);
      if (rawLeft_ == 0) {
        state_ = State::Magic;
        need_ = 4;
        in_.clear();
        continue;
      }
      const std::size_t n = std::min<std::uint64_t>({rawLeft_, io.srcSize, Window::kPendingLimit});
      if (n == 0)
        break;
      std::memcpy(window_.reserve(n), io.src, n);
      window_.commit(n);
      io.consume(n);
      rawLeft_ -= n;
      continue;
    }
    case State::LzvnHeader: {
      if (!gather(io))
        break;
      rawLeft_ = load32(in_.data() + 4);
      const std::uint32_t payload = load32(in_.data() + 8);
      if (payload > kMaxLzvnPayload)
        return COMPRESSION_STATUS_ERROR;
      in_.clear();
      need_ = payload;
      state_ = State::LzvnPayload;
      continue;
    }
    case State::LzvnPayload:
      if (!gather(io))
        break;
      in_.resize(need_ + kSlack);
      lzvnPos_ = 0;
      state_ = State::LzvnRun;
      continue;
    case State::LzvnRun:
      endDirect(io);
      if (!runLzvn())
        return COMPRESSION_STATUS_ERROR;
      continue;
    case State::FseHeader:
      if (!gather(io))
        break;
      if (!parseFseHeader())
        return COMPRESSION_STATUS_ERROR;
      state_ = State::FsePayload;
      continue;
    case State::FsePayload: {
      const std::size_t fixed = v1_ ? kV1HeaderSize : kV2HeaderFixedSize;
      const std::size_t rest = need_ - fixed;
      if (in_.size() == fixed && io.srcSize >= rest) {
        // The rest of the block lies whole in the caller's input: it is read where it lies, and what the
        // triples have not read yet is copied before the call returns (see process).
        const std::uint8_t* from = io.src;
        io.consume(rest);
        lmdBorrowed_ = true;
        if (!decodeLiterals(from))
          return COMPRESSION_STATUS_ERROR;
      } else {
        if (!gather(io))
          break;
        if (!decodeLiterals(in_.data() + fixed))
          return COMPRESSION_STATUS_ERROR;
      }
      state_ = State::FseRun;
      continue;
    }
    case State::FseRun:
      if (!runFse(io))
        return COMPRESSION_STATUS_ERROR;
      continue;
    }
    // The source ran dry before the stream's end.
    return finalize ? COMPRESSION_STATUS_ERROR : COMPRESSION_STATUS_OK;
  }
}

} // namespace

std::unique_ptr<Codec> makeLzfseDecoder() {
  return std::make_unique<LzfseDecoder>();
}

} // namespace cr::compression
