// LZFSE stream encoder. Like the format's reference encoder it writes one LZVN block for inputs under 4 KiB
// and FSE-coded blocks for larger ones, falling back to a stored block wherever coding would not pay. Input is
// encoded in segments of a few MiB so memory stays bounded for streams of any length.
#include "platform/compression/internal/Codec.h"
#include "platform/compression/internal/LzfseFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cr::compression {
namespace {

using namespace lzfse;

constexpr std::size_t kLzvnThreshold = 4096;
constexpr std::size_t kSegment = std::size_t{8} << 20;
constexpr std::size_t kSmallSegment = std::size_t{64} << 10;
constexpr std::uint32_t kMatchesPerBlock = 9992;
constexpr std::uint32_t kLiteralsPerBlock = 40000 - kMaxL - 4;

// How many bytes from a and b agree, up to `limit`, compared eight at a time (the lowest differing bit of a
// little-endian load lies in the first differing byte).
static_assert(std::endian::native == std::endian::little);
std::size_t commonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t x = load64(a + n) ^ load64(b + n);
    if (x != 0)
      return n + static_cast<std::size_t>(std::countr_zero(x) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n])
    ++n;
  return n;
}

// How many bytes just before a and b agree, up to `limit`, compared eight at a time (the highest differing bit of a
// little-endian load lies in the last differing byte). `readable` bytes (no fewer than `limit`) may be read before
// both: with eight there, a short limit is settled by one word too.
inline std::size_t commonLengthBackwards(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit,
                                         std::size_t readable) {
  std::size_t n = 0;
  if (readable >= 8) {
    const std::uint64_t x = load64(a - 8) ^ load64(b - 8);
    if (x != 0 || limit <= 8)
      return std::min<std::size_t>(x != 0 ? static_cast<std::size_t>(std::countl_zero(x) >> 3) : 8, limit);
    n = 8;
  }
  while (n + 8 <= limit) {
    const std::uint64_t x = load64(a - n - 8) ^ load64(b - n - 8);
    if (x != 0)
      return n + static_cast<std::size_t>(std::countl_zero(x) >> 3);
    n += 8;
  }
  while (n < limit && a[-1 - static_cast<std::ptrdiff_t>(n)] == b[-1 - static_cast<std::ptrdiff_t>(n)])
    ++n;
  return n;
}

// A hash table of buckets holding the most recent positions whose first four bytes hash alike, each with those
// four bytes, so a lookup reads one cache line and touches the input only for real candidates. Matches found at a
// position are extended backwards over bytes not yet emitted, so a match starting a little later can still cover
// them.
class MatchFinder {
public:
  struct Match {
    std::size_t start = 0;
    std::size_t length = 0;
    std::uint32_t distance = 0;
    std::size_t end() const { return start + length; }
  };

  // `minLength` (3 or 4) is how many leading bytes candidates are hashed and compared by.
  MatchFinder(const std::uint8_t* base, std::size_t size, std::uint32_t maxDistance, int depth, std::size_t minLength)
      : base_(base), size_(size), maxDistance_(maxDistance), depthMask_((1u << std::min(depth, kWays)) - 1),
        mask_(minLength == 3 ? 0xffffffu : 0xffffffffu), hashed_(minLength == 3 ? 3 : 4),
        // Small inputs get small tables: clearing and touching them is a good part of the cost otherwise.
        hashShift_(32 - std::clamp(static_cast<int>(std::bit_width(size)) - 2, 8, kHashBits)),
        buckets_(std::size_t{1} << (32 - hashShift_)) {}

  void insert(std::size_t i) {
    if (i + 4 > size_)
      return;
    const std::uint32_t value = load32(base_ + i) & mask_;
    Bucket& b = buckets_[hash(value)];
    pushFront(b.position, static_cast<std::uint32_t>(i + 1));
    pushFront(b.value, value);
  }

  // The match at distance `d` covering position i, extended backwards no further than `floor`; none when it is
  // shorter than `minLength`.
  Match at(std::size_t i, std::size_t floor, std::uint32_t d, std::size_t minLength) const {
    Match m;
    if (d == 0 || d > i || i >= size_)
      return m;
    // Most positions fail on their first bytes and on the byte before: test those alone before measuring.
    if (i + 4 <= size_ && ((load32(base_ + i) ^ load32(base_ + i - d)) & mask_) != 0 &&
        (i == floor || i == d || base_[i - 1] != base_[i - 1 - d]))
      return m;
    std::size_t len = commonLength(base_ + i - d, base_ + i, size_ - i);
    std::size_t back = 0;
    while (i - back > floor && i - back > d && base_[i - back - 1] == base_[i - back - 1 - d])
      ++back;
    if (len + back < minLength)
      return m;
    m.start = i - back;
    m.length = len + back;
    m.distance = d;
    return m;
  }

  // The best match covering position i, reaching back no further than `floor`. A match at `repeat`, the distance
  // of the match before, costs no distance bits at all, which the weighing below counts in its favour.
  // While a match is pending up to `reach`, only one running past it that scores above `beat` counts (no other
  // would replace it); `reach` not beyond i and `beat` -1 admit any. Then inserts position i, as insert(i) would.
  Match findAndInsert(std::size_t i, std::size_t floor, std::uint32_t repeat, std::size_t minLength, std::size_t reach,
                      long beat) {
    if (i + 4 > size_) {
      Match m = at(i, floor, repeat, minLength);
      return m.end() > reach ? m : Match{};
    }
    const std::uint8_t* cur = base_ + i;
    const std::uint32_t value = load32(cur) & mask_;
    // A match reaching past `reach` agrees on the byte there: one test rules out most candidates.
    const std::size_t need = reach > i ? reach - i : 0;
    const bool reachable = i + need < size_;
    Match best;
    if (repeat != 0 && repeat <= i && reachable && base_[i + need] == base_[i + need - repeat])
      best = at(i, floor, repeat, minLength);
    long bestScore = std::max(beat, best.length == 0 ? -1 : score(best.length, 1) + 1);
    Bucket& bucket = buckets_[hash(value)];
    const Bucket b = bucket;
    pushFront(bucket.position, static_cast<std::uint32_t>(i + 1));
    pushFront(bucket.value, value);
    // The next position's bucket is most likely wanted next: start loading it while this one is searched.
    if (i + 5 <= size_)
      __builtin_prefetch(&buckets_[hash(load32(base_ + i + 1) & mask_)]);
    // Which slots hold the same four bytes at a position near enough.
    unsigned same = equalSlots(b.value, value) & liveSlots(b.position, i) & depthMask_;
    if (!reachable)
      same = 0;
    const std::size_t room = size_ - i - hashed_;
    for (; same != 0; same &= same - 1) {
      const std::size_t c = b.position[std::countr_zero(same)] - 1;
      const std::uint8_t* ref = base_ + c;
      if (need >= hashed_ && ref[need] != cur[need])
        continue;
      // Most candidates end within a few bytes: one word settles those without a call.
      std::size_t len = hashed_;
      if (room >= 8) {
        const std::uint64_t x = load64(ref + hashed_) ^ load64(cur + hashed_);
        len += x != 0 ? static_cast<std::size_t>(std::countr_zero(x) >> 3)
                      : 8 + commonLength(ref + hashed_ + 8, cur + hashed_ + 8, room - 8);
      } else {
        len += commonLength(ref + hashed_, cur + hashed_, room);
      }
      // Bytes before i not yet emitted may belong to the match too.
      const std::size_t back = commonLengthBackwards(cur, ref, std::min(i - floor, c), c);
      len += back;
      if (const long sc = weigh(len, i - c); sc > bestScore) {
        bestScore = sc;
        best.start = i - back;
        best.length = len;
        best.distance = static_cast<std::uint32_t>(i - c);
        if (len >= kNiceLength || best.end() == size_)
          break;
      }
    }
    return best;
  }

private:
  static constexpr int kWays = 4; // the slot functions below are written for four
  // Slot 0 is the most recent. Positions are stored plus one, so zero marks an empty slot.
  struct alignas(32) Bucket {
    std::uint32_t position[kWays];
    std::uint32_t value[kWays];
  };
  static constexpr int kHashBits = 14;
  // A match this long is taken without looking further.
  static constexpr std::size_t kNiceLength = 64;

public:
  // Longer is better, but each doubling of the distance costs a bit more: weigh the two.
  static long score(std::size_t length, std::size_t distance) { return length == 0 ? -1 : weigh(length, distance); }

private:
  // score() of a match that is one.
  static long weigh(std::size_t length, std::size_t distance) {
    return 2 * static_cast<long>(length) - log2Floor(static_cast<std::uint32_t>(distance));
  }

  // Both run for every input byte, so on x86-64 they work on whole slot arrays in registers; element-wise copies
  // become calls to memmove, and stores followed by overlapping loads stall.
#if defined(__SSE2__)
  static void pushFront(std::uint32_t* slots, std::uint32_t v) {
    const __m128i old = _mm_load_si128(reinterpret_cast<const __m128i*>(slots));
    _mm_store_si128(reinterpret_cast<__m128i*>(slots),
                    _mm_or_si128(_mm_slli_si128(old, 4), _mm_cvtsi32_si128(static_cast<int>(v))));
  }
  // Slots holding a position no further than maxDistance_ before i: stored plus one, so above i - maxDistance_,
  // and above zero, which marks an empty slot. Positions stay below 2^31 (segments are far smaller).
  unsigned liveSlots(const std::uint32_t* slots, std::size_t i) const {
    const std::uint32_t floor = i > maxDistance_ ? static_cast<std::uint32_t>(i - maxDistance_) : 0;
    const __m128i gt = _mm_cmpgt_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(slots)),
                                       _mm_set1_epi32(static_cast<int>(floor)));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(gt)));
  }
  static unsigned equalSlots(const std::uint32_t* slots, std::uint32_t v) {
    const __m128i key = _mm_set1_epi32(static_cast<int>(v));
    const __m128i eq = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(slots)), key);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(eq)));
  }
#else
  static void pushFront(std::uint32_t* slots, std::uint32_t v) {
    std::uint32_t old[kWays];
    std::memcpy(old, slots, sizeof old);
    slots[0] = v;
    std::memcpy(slots + 1, old, (kWays - 1) * sizeof(std::uint32_t));
  }
  unsigned liveSlots(const std::uint32_t* slots, std::size_t i) const {
    const std::uint32_t floor = i > maxDistance_ ? static_cast<std::uint32_t>(i - maxDistance_) : 0;
    unsigned mask = 0;
    for (int k = 0; k < kWays; ++k)
      mask |= static_cast<unsigned>(slots[k] > floor) << k;
    return mask;
  }
  static unsigned equalSlots(const std::uint32_t* slots, std::uint32_t v) {
    unsigned mask = 0;
    for (int k = 0; k < kWays; ++k)
      mask |= static_cast<unsigned>(slots[k] == v) << k;
    return mask;
  }
#endif

  std::uint32_t hash(std::uint32_t value) const {
    return (value * 2654435761u) >> hashShift_;
  }

  const std::uint8_t* base_;
  std::size_t size_;
  std::uint32_t maxDistance_;
  unsigned depthMask_; // the slots searched
  std::uint32_t mask_;
  std::size_t hashed_;
  int hashShift_;
  std::vector<Bucket> buckets_;
};

// Scans every position, keeping one pending match: a later match that reaches further replaces it (the pending
// one shortened to where the newcomer starts, when enough of it is left). A match of `good` bytes is taken at
// once: on the data we measured, holding out for a longer one cost more in dropped literals than it gained. Where
// most bytes end up in matches (text, tables, much of a program), the next match is seldom far and holding out
// gains even less: there `goodDense` bytes are enough, chosen window by window from the literals of the window
// before. Calls emit(literalStart, literalCount, matchLength, distance) for every match and once more for the
// trailing literals with a zero match length.
// After 2^kSkipShift positions in a row without a match, the search skips one position, then two...
constexpr int kSkipShift = 6;
// A window counts as dense when under 1/kDenseShare of its bytes were literals.
constexpr std::size_t kEffortWindow = std::size_t{64} << 10;
constexpr std::size_t kDenseShare = 4;
// A match found while another is pending replaces it only if it weighs no less than this below the pending one.
constexpr long kReplaceSlack = 4;

template <typename Emit>
void parse(const std::uint8_t* src, std::size_t n, std::uint32_t maxDistance, std::size_t minLength, int depth,
           std::size_t good, std::size_t goodDense, Emit&& emit) {
  MatchFinder finder(src, n, maxDistance, depth, minLength);
  std::size_t literalStart = 0;
  std::uint32_t lastD = 0;
  MatchFinder::Match pending;
  const std::size_t goodSparse = good;
  std::size_t windowStart = 0, windowLiterals = 0;
  auto flush = [&](MatchFinder::Match m) {
    // Where the next byte starts a match at the previous distance that ends no more than a byte short of this
    // one, that match is cheaper: one literal more, but no distance to code (runs after a short burst).
    if (m.distance != lastD) {
      const MatchFinder::Match r = finder.at(m.start + 1, m.start + 1, lastD, minLength);
      if (r.length > 0 && r.end() + 1 >= m.end())
        m = r;
    }
    emit(literalStart, m.start - literalStart, m.length, m.distance);
    windowLiterals += m.start - literalStart;
    literalStart = m.end();
    lastD = m.distance;
  };
  std::size_t i = 0, misses = 0;
  while (i < n) {
    if (pending.length > 0 && i >= pending.end()) {
      flush(pending);
      pending = {};
    }
    if (i < literalStart) { // covered by a match that the flush above lengthened
      finder.insert(i++);
      continue;
    }
    if (i >= windowStart + kEffortWindow) {
      good = windowLiterals * kDenseShare < i - windowStart ? goodDense : goodSparse;
      windowStart = i;
      windowLiterals = 0;
    }
    const long beat =
        pending.length == 0
            ? -1
            : MatchFinder::score(pending.length, pending.distance == lastD ? 1 : pending.distance) - kReplaceSlack;
    const MatchFinder::Match m = finder.findAndInsert(i, literalStart, lastD, minLength, pending.end(), beat);
    if (m.length >= minLength) {
      if (pending.length == 0) {
        pending = m;
      } else if (m.end() > pending.end() && m.length > pending.length) {
        if (m.start >= pending.start + minLength) {
          pending.length = m.start - pending.start;
          flush(pending);
        }
        pending = m;
        if (pending.start < literalStart) { // the flush took some of its bytes
          const std::size_t taken = literalStart - pending.start;
          pending.length = pending.length > taken + minLength ? pending.length - taken : 0;
          pending.start = literalStart;
        }
      }
      if (pending.length >= good) {
        flush(pending);
        pending = {};
        for (std::size_t j = i + 1; j < literalStart; ++j)
          finder.insert(j);
        i = std::max(i + 1, literalStart);
        misses = 0;
        continue;
      }
    }
    // Through data that keeps finding nothing (compressed or random parts of binaries) the search steps ever
    // further, as LZ4 does: such bytes end up literals whatever the search would cost.
    if (m.length >= minLength || pending.length > 0) {
      misses = 0;
      ++i;
    } else {
      i += 1 + (++misses >> kSkipShift);
    }
  }
  if (pending.length > 0)
    flush(pending);
  emit(literalStart, n - literalStart, 0, 0);
}

// Writes FSE bits so that a reader starting from the last byte meets them in reverse order of writing. Bits
// gather in a 64-bit word that is stored whole after each group of symbols: the buffer needs 8 bytes of room
// past the last byte written, and a group may add no more than 56 bits.
class ForwardBits {
public:
  explicit ForwardBits(std::uint8_t* out) : p_(out) {}
  void push(std::uint64_t value, int n) {
    acc_ |= value << bits_;
    bits_ += n;
  }
  void flush() {
    store64(p_, acc_);
    const int bytes = bits_ >> 3;
    p_ += bytes;
    acc_ = bytes == 8 ? 0 : acc_ >> (bytes * 8);
    bits_ &= 7;
  }
  // Flushes the last partial byte; returns the end of the bits and the (non-positive) count of unused bits in
  // their last byte.
  std::uint8_t* finish(int& unused) {
    flush();
    unused = 0;
    if (bits_ > 0) {
      unused = bits_ - 8;
      ++p_;
    }
    return p_;
  }

private:
  std::uint8_t* p_;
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

// The symbol of a value: the last symbol whose base is not above it. Looked up in a table for the values that
// occur most (all L and M values, and D values below 4096), searched for otherwise.
template <std::size_t N, std::size_t Size>
constexpr std::array<std::uint8_t, Size> makeSymbolTable(const std::array<std::uint32_t, N>& base) {
  std::array<std::uint8_t, Size> table{};
  std::size_t s = 0;
  for (std::size_t v = 0; v < Size; ++v) {
    while (s + 1 < N && base[s + 1] <= v)
      ++s;
    table[v] = static_cast<std::uint8_t>(s);
  }
  return table;
}
constexpr auto kLSymbolOf = makeSymbolTable<kLSymbols, kMaxL + 1>(kLBase);
constexpr auto kMSymbolOf = makeSymbolTable<kMSymbols, kMaxM + 1>(kMBase);

// D symbols come in groups of four sharing a count of extra bits g, symbol 4g+j starting at 2^g (4+j) - 4: so
// d + 4 lies in [2^g 4, 2^g 8), and g and j follow from its highest bits.
inline std::uint8_t dSymbolOf(std::uint32_t d) {
  const int g = log2Floor(d + 4) - 2;
  return static_cast<std::uint8_t>(4 * g + static_cast<int>(((d + 4) >> g) - 4));
}

// Emits the state's low bits for symbol entry `e` (then `extraBits` of `extra` below them) and moves to the
// symbol's next state, without a branch: the symbols come in no predictable order.
template <int NStates>
inline void encodeSymbol(std::uint32_t& state, const EncoderEntry& e, ForwardBits& out, std::uint32_t extra,
                         int extraBits) {
  const std::uint32_t nb = (state + e.nbx) >> 16;
  const std::uint32_t bits = state & ((1u << nb) - 1);
  out.push((std::uint64_t{bits} << extraBits) | extra, static_cast<int>(nb) + extraBits);
  state = static_cast<std::uint32_t>(e.base + static_cast<std::int32_t>((state + NStates) >> nb));
}

struct Triple {
  std::uint16_t l;
  std::uint16_t m;
  std::uint32_t d;         // 0 repeats the previous distance
  std::uint8_t ls, ms, ds; // their symbols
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
  FseBlockWriter(const std::uint8_t* src, std::size_t n, std::vector<std::uint8_t>& out)
      : src_(src), srcEnd_(src + n), out_(out), literals_(new std::uint8_t[kLiteralCapacity]),
        triples_(new Triple[kMatchesPerBlock]) {}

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
    if (nTriples_ > 0)
      writeBlock();
  }

private:
  // A block closes once it reaches either limit; one more triple may bring up to kMaxL literals, and the
  // literal count is rounded up to four. Copies move 16 bytes at a time, so the buffer has room past that.
  static constexpr std::size_t kLiteralCapacity = kLiteralsPerBlock + kMaxL + 4 + 16;

  void push(std::size_t l, std::size_t m, std::uint32_t d) {
    const std::uint8_t* lit = src_ + blockStart_ + blockSize_;
    std::uint8_t* to = literals_.get() + nLiterals_;
    if (l <= 16 && srcEnd_ - lit >= 16) {
      std::memcpy(to, lit, 16);
    } else {
      std::memcpy(to, lit, l);
    }
    nLiterals_ += l;
    // A literal-only triple still carries a distance, which the decoder checks and remembers: it repeats the
    // previous one where the block has one, and is 1 where it has none (a block never inherits a distance).
    if (m == 0)
      d = prevD_ != 0 ? prevD_ : 1;
    const std::uint32_t coded = d == prevD_ ? 0 : d;
    prevD_ = d;
    triples_[nTriples_++] = Triple{static_cast<std::uint16_t>(l),
                                   static_cast<std::uint16_t>(m),
                                   coded,
                                   kLSymbolOf[l],
                                   kMSymbolOf[m],
                                   dSymbolOf(coded)};
    blockSize_ += l + m;
    if (nTriples_ >= kMatchesPerBlock || nLiterals_ >= kLiteralsPerBlock)
      writeBlock();
  }
  void writeBlock();

  const std::uint8_t* src_;
  const std::uint8_t* srcEnd_;
  std::vector<std::uint8_t>& out_;
  std::size_t blockStart_ = 0;
  std::size_t blockSize_ = 0;
  std::unique_ptr<std::uint8_t[]> literals_;
  std::size_t nLiterals_ = 0;
  std::unique_ptr<Triple[]> triples_;
  std::size_t nTriples_ = 0;
  std::uint32_t prevD_ = 0;
};

void FseBlockWriter::writeBlock() {
  const std::uint32_t nLiterals = static_cast<std::uint32_t>((nLiterals_ + 3) & ~std::size_t{3});
  std::uint8_t* const literals = literals_.get();
  const std::uint8_t pad = nLiterals_ == 0 ? 0 : literals[nLiterals_ - 1];
  std::fill(literals + nLiterals_, literals + nLiterals, pad);
  const Triple* const triples = triples_.get();
  const std::size_t nTriples = nTriples_;

  std::uint32_t litCount[kLiteralSymbols] = {}, lCount[kLSymbols] = {}, mCount[kMSymbols] = {}, dCount[kDSymbols] = {};
  {
    // Four sets of counters, so consecutive equal bytes do not wait on each other's increments.
    std::uint32_t counts[4][kLiteralSymbols] = {};
    for (std::uint32_t i = 0; i < nLiterals; i += 4) {
      ++counts[0][literals[i]];
      ++counts[1][literals[i + 1]];
      ++counts[2][literals[i + 2]];
      ++counts[3][literals[i + 3]];
    }
    for (int c = 0; c < kLiteralSymbols; ++c)
      litCount[c] = counts[0][c] + counts[1][c] + counts[2][c] + counts[3][c];
  }
  for (std::size_t i = 0; i < nTriples; ++i) {
    ++lCount[triples[i].ls];
    ++mCount[triples[i].ms];
    ++dCount[triples[i].ds];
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

  // Room for the largest block the header, the literals (at most 10 bits each), the eight zero bytes opening
  // the LMD stream and the triples (at most 54 bits each) can make, plus the 8 bytes the bit writer stores past
  // its end.
  const std::size_t blockAt = out_.size();
  out_.resize(blockAt + kV2HeaderFixedSize + (kFreqCount * 14 + 7) / 8 + (nLiterals * 10 + 7) / 8 + 8 +
              (nTriples * 54 + 7) / 8 + 16);
  std::uint8_t* const block = out_.data() + blockAt;
  std::uint8_t* p = block + kV2HeaderFixedSize;
  {
    std::uint32_t accum = 0;
    int accumBits = 0;
    for (int i = 0; i < kFreqCount; ++i) {
      int nbits;
      const std::uint32_t code = encodeFreqValue(freq[i], nbits);
      accum |= code << accumBits;
      accumBits += nbits;
      while (accumBits >= 8) {
        *p++ = static_cast<std::uint8_t>(accum);
        accum >>= 8;
        accumBits -= 8;
      }
    }
    if (accumBits > 0)
      *p++ = static_cast<std::uint8_t>(accum);
  }
  const std::size_t headerSize = static_cast<std::size_t>(p - block);

  std::uint32_t litState[4] = {0, 0, 0, 0};
  std::uint8_t* const litAt = p;
  int literalBits;
  {
    ForwardBits bits(p);
    for (std::size_t i = nLiterals; i > 0; i -= 4) {
      encodeSymbol<kLiteralStates>(litState[3], litEnc[literals[i - 1]], bits, 0, 0);
      encodeSymbol<kLiteralStates>(litState[2], litEnc[literals[i - 2]], bits, 0, 0);
      encodeSymbol<kLiteralStates>(litState[1], litEnc[literals[i - 3]], bits, 0, 0);
      encodeSymbol<kLiteralStates>(litState[0], litEnc[literals[i - 4]], bits, 0, 0);
      bits.flush();
    }
    p = bits.finish(literalBits);
  }
  const std::size_t nLiteralPayload = static_cast<std::size_t>(p - litAt);

  // The LMD stream opens with eight zero bytes, as the reference encoder writes it.
  std::uint8_t* const lmdAt = p;
  std::memset(p, 0, 8);
  p += 8;
  std::uint32_t lState = 0, mState = 0, dState = 0;
  int lmdBits;
  {
    ForwardBits bits(p);
    for (std::size_t i = nTriples; i > 0; --i) {
      const Triple& t = triples[i - 1];
      const int ds = t.ds, ms = t.ms, ls = t.ls;
      encodeSymbol<kDStates>(dState, dEnc[ds], bits, t.d - kDBase[ds], kDExtraBits[ds]);
      encodeSymbol<kMStates>(mState, mEnc[ms], bits, t.m - kMBase[ms], kMExtraBits[ms]);
      encodeSymbol<kLStates>(lState, lEnc[ls], bits, t.l - kLBase[ls], kLExtraBits[ls]);
      bits.flush();
    }
    p = bits.finish(lmdBits);
  }
  const std::size_t nLmdPayload = static_cast<std::size_t>(p - lmdAt);
  const std::size_t written = static_cast<std::size_t>(p - block);

  if (written >= blockSize_ + 8) {
    // Coding did not pay: store the block's bytes instead.
    out_.resize(blockAt);
    appendMagicAndSize(out_, kUncompressedMagic, static_cast<std::uint32_t>(blockSize_));
    out_.insert(out_.end(), src_ + blockStart_, src_ + blockStart_ + blockSize_);
  } else {
    out_.resize(blockAt + written);
    std::uint8_t* h = out_.data() + blockAt;
    store32(h, kCompressedV2Magic);
    store32(h + 4, static_cast<std::uint32_t>(blockSize_));
    const std::uint64_t f0 = std::uint64_t{nLiterals} | (std::uint64_t{nLiteralPayload} << 20) |
                             (std::uint64_t{nTriples} << 40) | (std::uint64_t(literalBits + 7) << 60);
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
  nLiterals_ = 0;
  nTriples_ = 0;
  prevD_ = 0;
}

// The longest match an LZVN match opcode holds by itself after 0, 1, 2 or 3 carried literals: opcodes carrying
// literals leave fewer match lengths free, the others encode other opcodes. With three literals only match lengths
// 3 and 4 remain: 0xD0-0xDF are undefined.
constexpr std::size_t kLzvnMaxFirst[4] = {10, 8, 6, 4};

// Copies n bytes sixteen at a time: the destination has 16 bytes of room past them, the source 16 readable bytes.
inline void copyWide(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  for (std::size_t k = 0; k < n; k += 16)
    std::memcpy(to + k, from + k, 16);
}

// LZVN opcodes for `l` literals at `lit` followed by a match of `m` bytes at distance `d`, written at `out`, which
// moves past them. The buffer has room for kLzvnSlack bytes more than the opcodes and literals; `lit` may be read
// up to 16 bytes past its literals (callers keep a copy of the input with that padding).
constexpr std::size_t kLzvnSlack = 32;
void emitLzvn(std::uint8_t*& out, const std::uint8_t* lit, std::size_t l, std::size_t m, std::uint32_t d,
              std::uint32_t& prevD) {
  std::uint8_t* o = out;
  const std::size_t carried = m > 0 ? std::min<std::size_t>(l, 3) : 0;
  std::size_t loose = l - carried;
  while (loose > 0) {
    const std::size_t n = std::min<std::size_t>(loose, 271);
    if (n < 16) {
      *o++ = static_cast<std::uint8_t>(0xe0 | n);
    } else {
      *o++ = 0xe0;
      *o++ = static_cast<std::uint8_t>(n - 16);
    }
    copyWide(o, lit, n);
    o += n;
    lit += n;
    loose -= n;
  }
  if (m > 0) {
    const auto c = static_cast<std::uint8_t>(carried);
    if (d == prevD && carried == 0) {
      // Matches at the previous distance need no distance opcode at all.
    } else {
      std::size_t first = std::min<std::size_t>(m, kLzvnMaxFirst[carried]);
      if (d == prevD) {
        *o++ = static_cast<std::uint8_t>((c << 6) | ((first - 3) << 3) | 6);
      } else if (d < 1536 && (m <= first || d >= 16384)) {
        *o++ = static_cast<std::uint8_t>((c << 6) | ((first - 3) << 3) | (d >> 8));
        *o++ = static_cast<std::uint8_t>(d);
      } else if (d < 16384) {
        first = std::min<std::size_t>(m, 34);
        const std::size_t mm = first - 3;
        *o++ = static_cast<std::uint8_t>(0xa0 | (c << 3) | (mm >> 2));
        *o++ = static_cast<std::uint8_t>(((d << 2) | (mm & 3)) & 0xff);
        *o++ = static_cast<std::uint8_t>(d >> 6);
      } else {
        *o++ = static_cast<std::uint8_t>((c << 6) | ((first - 3) << 3) | 7);
        *o++ = static_cast<std::uint8_t>(d);
        *o++ = static_cast<std::uint8_t>(d >> 8);
      }
      std::memcpy(o, lit, 4); // the carried literals, at most three
      o += carried;
      m -= first;
    }
    while (m > 0) {
      const std::size_t n = std::min<std::size_t>(m, 271);
      if (n < 16) {
        *o++ = static_cast<std::uint8_t>(0xf0 | n);
      } else {
        *o++ = 0xf0;
        *o++ = static_cast<std::uint8_t>(n - 16);
      }
      m -= n;
    }
    prevD = d;
  }
  out = o;
}

// The first match opcode that emitLzvn writes for a match of `m` bytes at distance `d` after `l` literals, when the
// previous distance is `prevD`: its size in bytes (the distance included) and the longest match it holds.
struct LzvnFirstOpcode {
  std::size_t bytes;
  std::size_t longest;
};
inline LzvnFirstOpcode lzvnFirstOpcode(std::size_t l, std::size_t m, std::uint32_t d, std::uint32_t prevD) {
  const std::size_t carried = std::min<std::size_t>(l, 3);
  if (d == prevD)
    return carried == 0 ? LzvnFirstOpcode{0, 0} : LzvnFirstOpcode{1, kLzvnMaxFirst[carried]};
  if (d < 1536 && m <= kLzvnMaxFirst[carried])
    return {2, kLzvnMaxFirst[carried]};
  if (d < 16384)
    return {3, 34};
  return {3, kLzvnMaxFirst[carried]};
}

// Bytes of the opcodes that emitLzvn writes for a match of `m` bytes at distance `d` after `l` literals (the
// literals themselves not counted), when the previous distance is `prevD`.
inline std::size_t lzvnMatchCost(std::size_t l, std::size_t m, std::uint32_t d, std::uint32_t prevD) {
  const LzvnFirstOpcode opcode = lzvnFirstOpcode(l, m, d, prevD);
  std::size_t cost = opcode.bytes;
  std::size_t rest = m > opcode.longest ? m - opcode.longest : 0;
  while (rest > 0) {
    const std::size_t n = std::min<std::size_t>(rest, 271);
    cost += n < 16 ? 1 : 2;
    rest -= n;
  }
  return cost;
}

// The longest match length m' >= m that lzvnMatchCost prices the same as m (a match of `l` literals, distance
// `d`, previous distance `prevD`): costs only grow with the length, so the cheapest way to any length within that
// span is no cheaper than taking the whole span, and a parse needs to price only where a span ends.
std::size_t lzvnSameCostEnd(std::size_t l, std::size_t m, std::uint32_t d, std::uint32_t prevD) {
  const std::size_t first = lzvnFirstOpcode(l, m, d, prevD).longest;
  if (m <= first)
    return first;
  // Past the first opcode: whole 271-byte opcodes of two bytes, then one of one byte (up to 15) or two.
  const std::size_t rest = m - first, full = rest / 271, left = rest % 271;
  if (left == 0)
    return m;
  return first + full * 271 + (left <= 15 ? 15 : 271);
}

// The cheapest LZVN opcodes for a small input, found by pricing literals and the match lengths where a candidate's
// price changes at each position (one best path per position, which also fixes that path's previous distance).
// Calls emit(literalStart, literalCount, matchLength, distance) like parse().
template <typename Emit> void parseLzvnOptimal(const std::uint8_t* src, std::size_t n, Emit&& emit) {
  constexpr int kMaxHashBits = 12, kDepth = 8;
  // Positions inside a match at least this long are not priced: the match is taken whole.
  constexpr std::size_t kSkipLength = 32;
  struct Node {
    std::uint32_t cost = UINT32_MAX; // not reached yet
    std::uint32_t from = 0;          // where the step into this position starts
    std::uint32_t length = 0;        // of the match that ends here; 0 for a literal
    std::uint32_t distance = 0;
    std::uint32_t lastD = 0;    // the path's previous distance
    std::uint32_t literals = 0; // literals since the path's last match
  };
  // Kept per thread, so coding many small inputs allocates nothing after the first.
  struct Arena {
    std::vector<Node> node;
    std::vector<std::int32_t> head, prev;
    std::vector<std::uint32_t> matchEnds;
  };
  thread_local Arena arena;
  const int hashBits = std::clamp(static_cast<int>(std::bit_width(n)), 6, kMaxHashBits);
  arena.node.assign(n + 1, Node{});
  arena.head.assign(std::size_t{1} << hashBits, -1);
  arena.prev.resize(n);
  Node* const node = arena.node.data();
  std::int32_t* const head = arena.head.data();
  std::int32_t* const prev = arena.prev.data();
  auto hash3 = [&](std::size_t i) {
    const std::uint32_t v = src[i] | (std::uint32_t{src[i + 1]} << 8) | (std::uint32_t{src[i + 2]} << 16);
    return (v * 2654435761u) >> (32 - hashBits);
  };
  auto relax = [](Node& to, const Node& candidate) {
    if (candidate.cost < to.cost)
      to = candidate;
  };
  node[0].cost = 0;
  std::uint32_t candidates[kDepth + 1];
  // The match lengths last found, by distance (a few slots; a clash only costs a comparison): one byte on, the
  // same distance matches one byte less, so repetitive input (where candidates share distances and matches run
  // long) is not compared over and over to its end, which made the parse quadratic in the input's length.
  struct Known {
    std::uint32_t distance = 0, length = 0;
    std::size_t at = SIZE_MAX;
  };
  Known known[32];
  auto lengthAt = [&](std::size_t i, std::uint32_t d) -> std::size_t {
    Known& k = known[d & 31];
    const std::size_t len =
        k.distance == d && k.at + 1 == i && k.length > 0 ? k.length - 1 : commonLength(src + i - d, src + i, n - i);
    k = Known{d, static_cast<std::uint32_t>(len), i};
    return len;
  };
  auto insert = [&](std::size_t i) {
    const std::uint32_t h = hash3(i);
    prev[i] = head[h];
    head[h] = static_cast<std::int32_t>(i);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Node& at = node[i];
    // A literal: one byte, plus an opcode where the run outgrows what a match opcode carries (3) and where it
    // outgrows the one-byte literal opcode (15 beyond those 3).
    const std::uint32_t run = at.literals + 1;
    relax(node[i + 1], Node{at.cost + 1 + (run == 4) + (run == 19) + (run > 3 && (run - 3) % 271 == 1 && run > 274),
                            static_cast<std::uint32_t>(i), 0, 0, at.lastD, run});
    if (i + 3 > n)
      continue;
    int count = 0;
    if (at.lastD != 0 && at.lastD <= i)
      candidates[count++] = at.lastD;
    const std::uint32_t h = hash3(i);
    for (std::int32_t c = head[h]; c >= 0 && count <= kDepth; c = prev[static_cast<std::size_t>(c)]) {
      const std::uint32_t d = static_cast<std::uint32_t>(i - static_cast<std::size_t>(c));
      if (d != at.lastD)
        candidates[count++] = d;
    }
    prev[i] = head[h];
    head[h] = static_cast<std::int32_t>(i);
    // Candidates come nearest first (the previous distance, the cheapest, before all): lengths that a nearer one
    // reaches already cost no more there, so each candidate is priced only beyond them.
    std::size_t covered = 2;
    for (int k = 0; k < count; ++k) {
      const std::uint32_t d = candidates[k];
      // A candidate that differs at the first byte beyond the covered lengths cannot reach past them.
      if (i + covered < n && src[i + covered] != src[i + covered - d])
        continue;
      const std::size_t len = lengthAt(i, d);
      if (len <= covered)
        continue;
      for (std::size_t m = covered + 1; m <= len;) {
        const std::size_t end = std::min(len, lzvnSameCostEnd(at.literals, m, d, at.lastD));
        relax(node[i + end], Node{at.cost + static_cast<std::uint32_t>(lzvnMatchCost(at.literals, end, d, at.lastD)),
                                  static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end), d, d, 0});
        m = end + 1;
      }
      covered = len;
    }
    if (covered >= kSkipLength) {
      for (std::size_t j = i + 1; j < i + covered && j + 3 <= n; ++j)
        insert(j);
      i += covered - 1;
    }
  }
  // Walk the cheapest path back from the end, then emit it forwards.
  std::vector<std::uint32_t>& matchEnds = arena.matchEnds;
  matchEnds.clear();
  for (std::size_t i = n; i > 0; i = node[i].from)
    if (node[i].length > 0)
      matchEnds.push_back(static_cast<std::uint32_t>(i));
  std::size_t literalStart = 0;
  for (auto it = matchEnds.rbegin(); it != matchEnds.rend(); ++it) {
    const Node& e = node[*it];
    emit(literalStart, e.from - literalStart, e.length, e.distance);
    literalStart = *it;
  }
  emit(literalStart, n - literalStart, 0, 0);
}

// A quick LZVN parse: at each position the match that saves the most bytes (its length less its opcodes' bytes)
// among the previous distance and the latest positions whose next three bytes, or next six bytes, hash alike (four
// of each; the six-byte ones find long matches among common short strings), extended backwards over pending
// literals; a match found one byte later that saves more replaces it. A match is taken whole, its positions only
// recorded. Calls emit() like parse().
template <typename Emit> void parseLzvnQuick(const std::uint8_t* src, std::size_t n, Emit&& emit) {
  constexpr int kWays = 4;
  // Recent positions, each with the four bytes there, so most candidates are settled without reading the input.
  // A position takes the slot of its value modulo the ways, replacing an older one without shifting the rest.
  struct Bucket {
    std::int32_t position[kWays];
    std::uint32_t head[kWays];
  };
  thread_local std::vector<Bucket> tables;
  // About one bucket of each table per four bytes of input.
  const int hashBits = std::clamp(static_cast<int>(std::bit_width(n)) - 2, 4, 10);
  // Empty slots hold position 0, a harmless candidate, so lookups need no test for them; the parse starts at 1.
  tables.assign(std::size_t{2} << hashBits, Bucket{});
  Bucket* const short3 = tables.data();
  Bucket* const long6 = short3 + (std::size_t{1} << hashBits);
  // Both read eight bytes at i: callers keep i + 8 <= n.
  auto buckets = [&](std::size_t i) {
    const std::uint64_t v = load64(src + i);
    const auto h3 = static_cast<std::uint32_t>(((v & 0xffffff) * 0x9E3779B97F4A7C15ull) >> (64 - hashBits));
    const auto h6 = static_cast<std::uint32_t>(((v & 0xffffffffffffull) * 0x9E3779B97F4A7C15ull) >> (64 - hashBits));
    return std::tuple{short3 + h3, long6 + h6, static_cast<std::uint32_t>(v)};
  };
  auto insert = [&](std::size_t i) {
    const auto [b3, b6, head] = buckets(i);
    const std::size_t w = i % kWays;
    b3->position[w] = b6->position[w] = static_cast<std::int32_t>(i);
    b3->head[w] = b6->head[w] = head;
  };
  struct Match {
    std::size_t start = 0, length = 0;
    std::uint32_t distance = 0;
    std::ptrdiff_t saving = 0;
  };
  // The best match at i, with `floor` the first byte not yet emitted; i + 8 <= n.
  auto find = [&](std::size_t i, std::size_t floor, std::uint32_t lastD) __attribute__((always_inline)) {
    const auto [b3, b6, head] = buckets(i);
    // Candidates of the short table sharing three bytes, of the long table sharing four and not in the short one.
    unsigned short3Hits = 0, long6Hits = 0;
    for (int w = 0; w < kWays; ++w) {
      short3Hits |= static_cast<unsigned>(((b3->head[w] ^ head) & 0xffffff) == 0) << w;
      const std::int32_t p = b6->position[w];
      const bool known =
          (p == b3->position[0]) | (p == b3->position[1]) | (p == b3->position[2]) | (p == b3->position[3]);
      long6Hits |= static_cast<unsigned>(b6->head[w] == head && !known) << w;
    }
    std::uint32_t distances[1 + 2 * 4];
    int count = 0;
    if (lastD != 0 && lastD <= i)
      distances[count++] = lastD;
    for (; short3Hits != 0; short3Hits &= short3Hits - 1)
      distances[count++] =
          static_cast<std::uint32_t>(i - static_cast<std::size_t>(b3->position[std::countr_zero(short3Hits)]));
    for (; long6Hits != 0; long6Hits &= long6Hits - 1)
      distances[count++] =
          static_cast<std::uint32_t>(i - static_cast<std::size_t>(b6->position[std::countr_zero(long6Hits)]));
    Match best;
    for (int k = 0; k < count; ++k) {
      const std::uint32_t d = distances[k];
      // Eight bytes at once settle most candidates; only those agreeing on all eight are compared further.
      std::size_t len = static_cast<std::size_t>(std::countr_zero(load64(src + i - d) ^ load64(src + i)) >> 3);
      if (len < 3)
        continue;
      if (len == 8)
        len += commonLength(src + i - d + 8, src + i + 8, n - i - 8);
      // Backwards over pending literals.
      const std::size_t back = commonLengthBackwards(src + i, src + i - d, std::min(i - floor, i - d), i - d);
      const std::size_t m = len + back;
      // Its saving is at most m + 1 (no opcode bytes, and the previous distance's byte): one that cannot beat the
      // best is not priced.
      if (static_cast<std::ptrdiff_t>(m) + 1 <= best.saving)
        continue;
      // A match at the previous distance counts one byte more: the next match may then reuse its distance.
      const auto saving = static_cast<std::ptrdiff_t>(m + (d == lastD)) -
                          static_cast<std::ptrdiff_t>(lzvnMatchCost(i - back - floor, m, d, lastD));
      if (saving > best.saving)
        best = Match{i - back, m, d, saving};
    }
    return best;
  };
  std::size_t i = 1, floor = 0;
  std::uint32_t lastD = 0;
  while (i + 8 <= n) {
    Match best = find(i, floor, lastD);
    insert(i);
    if (best.saving <= 0) {
      ++i;
      continue;
    }
    if (i + 9 <= n && best.length < 12) {
      const Match next = find(i + 1, floor, lastD);
      if (next.saving > best.saving || (next.saving == best.saving && next.start <= best.start)) {
        ++i;
        insert(i);
        best = next;
      }
    }
    emit(floor, best.start - floor, best.length, best.distance);
    lastD = best.distance;
    const std::size_t end = best.start + best.length;
    for (++i; i < end && i + 8 <= n; ++i)
      insert(i);
    i = end;
    floor = end;
  }
  emit(floor, n - floor, 0, 0);
}

// From this size on a small input takes the quick parse: the price-based one walks every position's candidates
// and costs about 25 ns a byte at 1,000 bytes, the quick one about 9; below it the price-based parse is quick
// enough and finds the smaller stream (within a few percent of each other on texts and records).
constexpr std::size_t kQuickParseFrom = 512;

// One block for a small input: LZVN when it pays, stored otherwise.
void writeSmall(const std::uint8_t* src, std::size_t n, std::vector<std::uint8_t>& out) {
  // The input is copied with 16 bytes of padding so literals can be copied sixteen bytes at a time. Neither parse
  // writes more than the input's size in opcodes and literals: the price-based one never costs more than all
  // literals (two opcode bytes per 271), the quick one takes only matches that cost at least a byte less than
  // their length, which pays for the one literal opcode a match can add.
  thread_local std::vector<std::uint8_t> padded, payload;
  padded.resize(n + 16);
  std::memcpy(padded.data(), src, n);
  payload.resize(n + n / 8 + 8 + kLzvnSlack);
  std::uint8_t* o = payload.data();
  std::uint32_t prevD = 0;
  const std::uint8_t* const in = padded.data();
  auto e = [&](std::size_t at, std::size_t l, std::size_t m, std::uint32_t d) { emitLzvn(o, in + at, l, m, d, prevD); };
  if (n >= kQuickParseFrom)
    parseLzvnQuick(in, n, e);
  else
    parseLzvnOptimal(in, n, e);
  static constexpr std::uint8_t kEnd[8] = {0x06, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(o, kEnd, 8);
  o += 8;
  const auto size = static_cast<std::size_t>(o - payload.data());
  if (size + 12 < n + 8) {
    appendMagicAndSize(out, kLzvnMagic, static_cast<std::uint32_t>(n));
    std::uint8_t sizeField[4];
    store32(sizeField, static_cast<std::uint32_t>(size));
    out.insert(out.end(), sizeField, sizeField + 4);
    out.insert(out.end(), payload.data(), o);
  } else {
    appendMagicAndSize(out, kUncompressedMagic, static_cast<std::uint32_t>(n));
    out.insert(out.end(), src, src + n);
  }
}

void writeSegment(const std::uint8_t* src, std::size_t n, std::vector<std::uint8_t>& out) {
  FseBlockWriter writer(src, n, out);
  // A short input is quick to code whatever the effort: there the parse waits longer for a better match.
  const std::size_t good = n <= kSmallSegment ? 5 : 7, goodDense = n <= kSmallSegment ? 5 : 6;
  parse(src, n, kMaxD, 4, 4, good, goodDense,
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
      if (in_.empty() && io.srcSize >= kSegment) {
        // A whole segment in the caller's buffer is coded where it lies.
        writeSegment(io.src, kSegment, out_.buffer());
        io.consume(kSegment);
        wroteSegment_ = true;
        continue;
      }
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
