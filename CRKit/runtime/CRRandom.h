// CRRandom: the kit's reproducible pseudo-random source. Seeded explicitly or from the system, its whole state is
// a short decimal text (CRRandomState) that can be stored and restored; the same seed or state gives the same
// doubles, integers in ranges and weighted choices on every build, because every draw's arithmetic is fixed here.
//
//   auto random = CRRandom::initWithSeed(42);
//   double u = random->randomDouble();                              // [0, 1)
//   std::int32_t die = random->randomIntegerBetweenMin(1, 6);       // [1, 6]
//   auto saved = random->engineState();                             // e.g. "1622650073"
//   auto again = CRRandom::initWithState(saved);                    // continues the same sequence
//   std::uint32_t pick = random->randomUnsignedIntegerWithWeights(NSArray::arrayWithObjects({Num(1), Num(3)}));
//
// The engine is the Park-Miller minimal standard generator, revised form: x <- 48271 x mod (2^31 - 1), outputs
// 1 ... 2147483646. A double takes two steps: u = fma(e - 1, 2147483646, d - 1) / (2^62 - 2^33). Integers are
// assembled from 30-bit-or-narrower slices of steps, rejecting the uneven top of each step and then values past
// the range. These are the steps of libc++'s minstd_rand, uniform_int_distribution, generate_canonical<double, 53>
// (with its product fused) and discrete_distribution; only seeding differs: seed s gives the state
// (s mod 4294967295) mod 2147483647, and 1 for 0.
//
// Contract:
// - Argument errors raise NSInvalidArgumentException (the kit's parameter assertion) with the conditions "min <= max",
//   "max > 0", "state", "state.engineState" and the weight messages; `random(weights)` stops the process instead.
// - A state text is read as leading white space, an optional "+" and decimal digits; what follows is ignored. A text
//   without digits, a number past 4294967295, or one outside the engine's range 1 ... 2147483646 (0 would repeat 0
//   for ever and stall integer draws) is not loaded: the engine keeps its state.
// - A CRRandom is used by one thread at a time; states are immutable and may be shared.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/text/NSString.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>

class CRRandomState : public Object {
  CR_OBJECT_CLASS(CRRandomState, Object)

public:
  explicit CRRandomState(std::string engineState) : engineState_(std::move(engineState)) {}
  // A state seeded from the system's secure generator.
  static Ref<CRRandomState> init();
  static Ref<CRRandomState> initWithSeed(std::uint64_t seed);
  // The text unchecked; an absent text raises (condition "state").
  static Ref<CRRandomState> initWithState(const Ref<NSString>& state);

  const std::string& engineState() const { return engineState_; }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return std::hash<std::string>()(engineState_); }
  std::string description() const override { return engineState_; }

private:
  std::string engineState_;
};

class CRRandom : public Object {
  CR_OBJECT_CLASS(CRRandom, Object)

public:
  // The standard uniform random bit generator interface: every value of 64 bits, `next()` per call.
  using result_type = std::uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
  result_type operator()() { return next(); }

  explicit CRRandom(Ref<CRRandomState> state);
  static Ref<CRRandom> init();
  static Ref<CRRandom> initWithSeed(std::uint64_t seed);
  static Ref<CRRandom> initWithState(const Ref<CRRandomState>& state);

  const Ref<CRRandomState>& initialState() const { return initialState_; }
  void setInitialState(Ref<CRRandomState> state) { initialState_ = std::move(state); }

  // Back to `initialState`.
  void reset();
  // Loads the state's text (see above); `initialState` is unchanged. An absent state raises.
  void resetToState(const Ref<CRRandomState>& state);
  Ref<CRRandomState> engineState() const;

  double randomDouble();
  std::uint64_t randomUInt64();
  std::uint64_t next() { return randomUInt64(); }
  // [min, max); min == max gives min. Raises unless min <= max (also for NaN).
  double randomDoubleBetweenMin(double min, double max);
  // [min, max], both ends included.
  std::int32_t randomIntegerBetweenMin(std::int32_t min, std::int32_t max);
  // [0, max); 1 gives 0 without a step.
  std::uint32_t randomUnsignedIntegerBelow(std::uint32_t max);
  // An index into `weights` (numbers; an element of another kind counts as not a number), chosen with probability
  // proportional to its weight. Raises "At least one weight value must be positive" when none is above 0, then
  // "Weight values cannot be negative" when one is below 0 or not a number.
  std::uint32_t randomUnsignedIntegerWithWeights(const Ref<NSArray>& weights);
  // The same choice; stops the process with "Weights must be non-negative." or then "At least one weight must be
  // positive.".
  std::int64_t random(std::span<const double> weights);

private:
  Ref<CRRandomState> initialState_;
  std::uint32_t x_ = 1;
};
