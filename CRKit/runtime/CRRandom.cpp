/*
 * Implements a seeded generator whose whole state is one 32-bit value x_, advanced by `step`.
 * Draws use steps in three ways: `canonical` takes two steps per double, `uniform` uses
 * BitAssembly for integers with rejection, and `weightedChoice` compares one canonical double
 * against a cumulative table. A state object only carries text. CRRandom parses that text with
 * `parseState` when it is constructed or reset, and writes x_ back as decimal text for
 * `engineState`. Seeding reduces a 64-bit seed into the engine's range before it becomes text, so
 * a seeded state always parses.
 */
#include "CRKit/runtime/CRRandom.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/runtime/Precondition.h"
#include "platform/foundation/values/SecureRandom.h"

#include <bit>
#include <cmath>
#include <vector>

CR_DEFINE_CLASS(CRRandomState, Object)
CR_DEFINE_CLASS(CRRandom, Object)

namespace {

constexpr const char* kFile = "CRRandom";
constexpr std::uint32_t kModulus = 2147483647; // 2^31 - 1
constexpr std::uint64_t kMultiplier = 48271;
constexpr std::uint64_t kRange = kModulus - 1; // R: outputs minus one cover 0 ... 2147483645
constexpr std::size_t kBitsPerStep = 30;       // whole bits that one output covers
constexpr double kRangeDouble = 2147483646.0;
constexpr double kCanonicalDivisor = 4611686009837453312.0; // 2147483646^2 rounded to double: 2^62 - 2^33

// One step of the engine. 48271 x < 2^47; with p = h 2^31 + l, p = h + l modulo 2^31 - 1, and h + l < 2^32, so
// one conditional subtraction finishes the reduction.
inline std::uint32_t step(std::uint32_t& x) {
  const std::uint64_t p = kMultiplier * x;
  // kModulus is 31 one bits, so masking keeps the low part l. For example, x = 1 gives p = 48271,
  // h = 0 and r = 48271.
  std::uint64_t r = (p & kModulus) + (p >> 31);
  if (r >= kModulus)
    r -= kModulus;
  x = static_cast<std::uint32_t>(r);
  return x;
}

inline double canonical(std::uint32_t& x) {
  // d is the low digit and e the high digit of a base-2147483646 number e·R + d. The order of the
  // two steps is fixed, so the same state gives the same doubles.
  const double d = step(x) - 1;
  const double e = step(x) - 1;
  return std::fma(e, kRangeDouble, d) / kCanonicalDivisor;
}

// w random bits assembled in an unsigned U from the engine's outputs.
template <class U> class BitAssembly {
public:
  static constexpr std::size_t W = std::numeric_limits<U>::digits;

  explicit BitAssembly(std::size_t w) {
    // For 64 bits: chunks 3, width 21, limit 2145386496. No extra chunk is added, since 2097150 ≤
    // 715128832. narrow 2 gives two 21-bit slices and then one 22-bit slice, 64 bits in all, with
    // wide limit 2143289344.
    chunks_ = w / kBitsPerStep + (w % kBitsPerStep != 0);
    width_ = w / chunks_;
    limit_ = sliceLimit(width_);
    // When the rejected top of each step outweighs limit/chunks, one more and narrower chunk is
    // used to cut the redraw rate.
    if (kRange - limit_ > limit_ / chunks_) {
      ++chunks_;
      width_ = w / chunks_;
      limit_ = sliceLimit(width_);
    }
    // narrow_ slices take width_ bits and the other w % chunks_ slices take width_ + 1, so the
    // widths add up to w.
    narrow_ = chunks_ - w % chunks_;
    wideLimit_ = width_ < W - 1 ? (kRange >> (width_ + 1)) << (width_ + 1) : 0;
    mask_ = width_ > 0 ? (std::uint64_t(1) << width_) - 1 : 0;
    wideMask_ = width_ + 1 >= 32 ? 0xFFFFFFFFu : (std::uint64_t(1) << (width_ + 1)) - 1;
  }

  U operator()(std::uint32_t& x) const {
    U s = 0;
    for (std::size_t k = 0; k < narrow_; ++k) {
      std::uint64_t v;
      // The limit is a multiple of 2^width_ below the output range, so after rejection the low
      // width_ bits are uniform.
      do
        v = step(x) - 1;
      while (v >= limit_);
      // A shift by the full width of U is undefined, so a slice as wide as U replaces s instead of
      // shifting it.
      s = static_cast<U>((width_ < W ? static_cast<U>(s << width_) : U(0)) + (v & mask_));
    }
    for (std::size_t k = narrow_; k < chunks_; ++k) {
      std::uint64_t v;
      do
        v = step(x) - 1;
      while (v >= wideLimit_);
      s = static_cast<U>((width_ < W - 1 ? static_cast<U>(s << (width_ + 1)) : U(0)) + (v & wideMask_));
    }
    return s;
  }

private:
  static std::uint64_t sliceLimit(std::size_t width) { return width < W ? (kRange >> width) << width : 0; }

  std::size_t chunks_, width_, narrow_;
  std::uint64_t limit_, wideLimit_, mask_, wideMask_;
};

// A uniform integer over [a, b] in the unsigned U, all arithmetic modulo 2^W.
template <class U> U uniform(std::uint32_t& x, U a, U b) {
  constexpr std::size_t W = std::numeric_limits<U>::digits;
  const U r = static_cast<U>(b - a + 1);
  if (r == 1)
    return a;
  // r wraps to 0 only for the whole range of U, e.g. INT32_MIN ... INT32_MAX after the unsigned
  // casts; then all W bits are used as they are.
  if (r == 0)
    return BitAssembly<U>(W)(x);
  // w is floor(log2 r), plus one unless r is a power of two. A die gives r = 6: countl_zero 29, so
  // w = 2, raised to 3; draws 6 and 7 are redrawn. r = 8 keeps w = 3 and rejects nothing.
  std::size_t w = W - std::countl_zero(r) - 1;
  if ((r & (r - 1)) != 0)
    ++w;
  const BitAssembly<U> bits(w);
  U v;
  do
    v = bits(x);
  while (v >= r);
  return static_cast<U>(a + v);
}

// The position of the first of `count` ascending entries greater than u, by the same halving search as
// std::upper_bound, so that tables that are not ascending (infinite weights) give the same answer too.
std::uint32_t upperBound(const double* table, std::size_t count, double u) {
  // Gives count when u is not below any entry, which is the last weight's index, since the table
  // has one entry fewer than the weights.
  std::size_t first = 0;
  std::size_t length = count;
  while (length != 0) {
    const std::size_t half = length / 2;
    if (u < table[first + half]) {
      length = half;
    } else {
      first += half + 1;
      length -= half + 1;
    }
  }
  return static_cast<std::uint32_t>(first);
}

// Normalises the weights by their sum and accumulates them in place: entry i becomes p[0] + ... + p[i], added left
// to right, for the k - 1 entries of the table. Short lists stay on the stack.
std::uint32_t weightedChoice(std::uint32_t& x, std::span<const double> weights) {
  // For weights {1, 3}: sum 4, table {0.25}; u < 0.25 picks 0, otherwise 1. A single weight leaves
  // the table empty and gives 0, yet still takes a canonical draw.
  constexpr std::size_t kInline = 32;
  double inlineTable[kInline];
  std::vector<double> heapTable;
  double* table = inlineTable;
  std::size_t entries = 0;
  if (weights.size() > 1) {
    entries = weights.size() - 1;
    if (entries > kInline) {
      heapTable.resize(entries);
      table = heapTable.data();
    }
    double sum = 0.0;
    for (double w : weights)
      sum += w;
    for (std::size_t i = 0; i < entries; ++i)
      table[i] = weights[i] / sum;
    for (std::size_t i = 1; i < entries; ++i)
      table[i] = table[i - 1] + table[i];
  }
  const double u = std::fma(1.0 - 0.0, canonical(x), 0.0);
  return upperBound(table, entries, u);
}

// Reads the engine state of a text: white space, an optional "+", decimal digits. Nothing when the text holds no
// such number or the number is no state the engine can be in.
bool parseState(const std::string& text, std::uint32_t* out) {
  std::size_t i = 0;
  // Covers space, tab, newline, vertical tab, form feed and carriage return.
  const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i]))
    ++i;
  if (i < text.size() && text[i] == '+')
    ++i;
  if (i >= text.size() || text[i] < '0' || text[i] > '9')
    return false;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Stops before the accumulator can overflow. For example, "4294967296" fails here, while
    // "2147483647" passes here and fails below.
    if (value > 0xFFFFFFFFu)
      return false;
  }
  if (value == 0 || value >= kModulus)
    return false;
  *out = static_cast<std::uint32_t>(value);
  return true;
}

} // namespace

// Compares texts, so "42" and " +42" are unequal although both load the same engine value.
bool CRRandomState::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* state = dynamic_cast<const CRRandomState*>(other);
  return state && state->engineState_ == engineState_;
}

Ref<CRRandomState> CRRandomState::init() {
  return initWithSeed(arc4randomValue());
}

Ref<CRRandomState> CRRandomState::initWithSeed(std::uint64_t seed) {
  // Seed 42 gives 42. Seeds 0, 2147483647 and 4294967295 all reduce to 0 and become 1, so the text
  // always lies in 1 ... 2147483646.
  std::uint64_t x = seed % 4294967295u % kModulus;
  if (x == 0)
    x = 1;
  return std::make_shared<CRRandomState>(std::to_string(x));
}

Ref<CRRandomState> CRRandomState::initWithState(const Ref<NSString>& state) {
  if (!state)
    raiseParameterAssertion("state", "-[CRRandomState initWithState:]", kFile, __LINE__);
  // The text is kept unchecked; a bad text only has an effect when a CRRandom tries to load it.
  return std::make_shared<CRRandomState>(state->string());
}

// x_ starts at 1 from its initialiser, so an initial state that does not parse leaves the engine
// at 1.
CRRandom::CRRandom(Ref<CRRandomState> state) : initialState_(std::move(state)) {
  resetToState(initialState_);
}

Ref<CRRandom> CRRandom::init() {
  return std::make_shared<CRRandom>(CRRandomState::init());
}

Ref<CRRandom> CRRandom::initWithSeed(std::uint64_t seed) {
  return std::make_shared<CRRandom>(CRRandomState::initWithSeed(seed));
}

Ref<CRRandom> CRRandom::initWithState(const Ref<CRRandomState>& state) {
  return std::make_shared<CRRandom>(state);
}

void CRRandom::reset() {
  resetToState(initialState_);
}

void CRRandom::resetToState(const Ref<CRRandomState>& state) {
  if (!state)
    raiseParameterAssertion("state.engineState", "-[CRRandom resetToState:]", kFile, __LINE__);
  std::uint32_t loaded;
  // A text that fails to parse leaves x_ as it was, and no error is reported.
  if (parseState(state->engineState(), &loaded))
    x_ = loaded;
}

Ref<CRRandomState> CRRandom::engineState() const {
  return std::make_shared<CRRandomState>(std::to_string(x_));
}

double CRRandom::randomDouble() {
  return std::fma(1.0 - 0.0, canonical(x_), 0.0);
}

std::uint64_t CRRandom::randomUInt64() {
  // The slice layout depends only on the width, so one object made on first use serves every
  // instance.
  static const BitAssembly<std::uint64_t> bits(64);
  return bits(x_);
}

double CRRandom::randomDoubleBetweenMin(double min, double max) {
  if (!(min <= max))
    raiseParameterAssertion("min <= max", "-[CRRandom randomDoubleBetweenMin:max:]", kFile, __LINE__);
  // Computes min + (max - min)·u with a single rounding; min == max gives fma(0, u, min) = min.
  return std::fma(max - min, canonical(x_), min);
}

std::int32_t CRRandom::randomIntegerBetweenMin(std::int32_t min, std::int32_t max) {
  if (max < min)
    raiseParameterAssertion("min <= max", "-[CRRandom randomIntegerBetweenMin:max:]", kFile, __LINE__);
  // The casts keep differences modulo 2^32. With min -1 and max 1, r = 3 and a = 0xFFFFFFFF, and
  // adding v = 0, 1, 2 wraps back to -1, 0, 1.
  return static_cast<std::int32_t>(
      uniform<std::uint32_t>(x_, static_cast<std::uint32_t>(min), static_cast<std::uint32_t>(max)));
}

std::uint32_t CRRandom::randomUnsignedIntegerBelow(std::uint32_t max) {
  if (max == 0)
    raiseParameterAssertion("max > 0", "-[CRRandom randomUnsignedIntegerBelow:]", kFile, __LINE__);
  return uniform<std::uint32_t>(x_, 0, max - 1);
}

std::uint32_t CRRandom::randomUnsignedIntegerWithWeights(const Ref<NSArray>& weights) {
  constexpr std::size_t kInline = 32;
  double inlineValues[kInline];
  std::vector<double> heapValues;
  // An absent array gives count 0, which has no positive weight and so raises below.
  const std::size_t count = weights ? weights->count() : 0;
  double* values = inlineValues;
  if (count > kInline) {
    heapValues.resize(count);
    values = heapValues.data();
  }
  for (std::size_t i = 0; i < count; ++i) {
    auto* number = dynamic_cast<const NSNumber*>(weights->objectAtIndex(i).get());
    // A non-number becomes NaN. NaN fails w > 0 and !(w >= 0) holds for it, so it never counts as
    // positive and is reported as negative.
    values[i] = number ? number->doubleValue() : std::nan("");
  }
  bool positive = false, negative = false;
  for (double w : std::span<const double>(values, count)) {
    positive = positive || w > 0;
    negative = negative || !(w >= 0);
  }
  // The positive check comes first, so {-1} raises the positive-weight message.
  if (!positive)
    raiseParameterAssertion("hasPositiveWeight", "-[CRRandom randomUnsignedIntegerWithWeights:]", kFile, __LINE__,
                            "At least one weight value must be positive");
  if (negative)
    raiseParameterAssertion("!hasNegativeWeight", "-[CRRandom randomUnsignedIntegerWithWeights:]", kFile, __LINE__,
                            "Weight values cannot be negative");
  return weightedChoice(x_, std::span<const double>(values, count));
}

std::int64_t CRRandom::random(std::span<const double> weights) {
  // Unlike the object method, negative and NaN weights are checked before the positive one.
  for (double w : weights)
    if (!(w >= 0))
      preconditionFailure("CRKit/CRRandom: Fatal error: Weights must be non-negative.");
  bool positive = false;
  for (double w : weights)
    positive = positive || w > 0;
  if (!positive)
    preconditionFailure("CRKit/CRRandom: Fatal error: At least one weight must be positive.");
  // The object method's own checks cannot fail past the two above, so the numbers go straight to the choice.
  return weightedChoice(x_, weights);
}
