// CRRandom against libc++'s engine and distributions (tests/data/random/libcxx-reference.txt, made by
// scripts/make-random-reference), and the Part of its behaviour that libc++ has no say in: seeding, state texts,
// argument checks.
#include "CRKit/runtime/CRRandom.h"

#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One line of the reference file, laid out as "kind seed parameters… : values… ; state". The last
// field is the engine state text after all the values are drawn.
struct ReferenceLine {
  std::string kind;
  std::uint64_t seed = 0;
  std::vector<std::string> parameters;
  std::vector<std::string> values;
  std::string stateAfter;
};

// If the file cannot be opened, the result is empty, which the size assertion in the sequence test
// catches.
std::vector<ReferenceLine> referenceLines() {
  std::ifstream in(std::string(CR_SOURCE_DIR) + "/tests/data/random/libcxx-reference.txt");
  std::vector<ReferenceLine> lines;
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream words(text);
    ReferenceLine line;
    words >> line.kind >> line.seed;
    std::string word;
    while (words >> word && word != ":")
      line.parameters.push_back(word);
    while (words >> word && word != ";")
      line.values.push_back(word);
    words >> line.stateAfter;
    lines.push_back(std::move(line));
  }
  return lines;
}

// strtod also reads hexadecimal floating-point text, so reference doubles keep every bit. The
// exact ASSERT_EQ comparisons below depend on that.
double hexDouble(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// Runs the call and expects an Exception named NSInvalidArgumentException, returning its reason.
// If nothing is thrown, a failure is recorded and empty text is returned.
std::string exceptionReason(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    return e.reason();
  }
  ADD_FAILURE() << "no exception";
  return {};
}

Ref<NSArray> numbers(std::initializer_list<double> values) {
  std::vector<Id> items;
  for (double v : values)
    items.push_back(NSNumber::numberWithDouble(v));
  return NSArray::arrayWithVector(std::move(items));
}

// Each line starts a fresh engine from its seed, and the state text after the draws must match
// too. kinds counts changes between consecutive lines, so the expected 6 also requires each kind's
// lines to stand together in one block.
TEST(CRRandomTest, SeededSequencesOfEveryKindEqualLibcxx) {
  const auto lines = referenceLines();
  ASSERT_GT(lines.size(), 90u);
  std::size_t kinds = 0;
  std::string lastKind;
  for (const auto& line : lines) {
    SCOPED_TRACE(line.kind + " seed " + std::to_string(line.seed));
    kinds += line.kind != lastKind;
    lastKind = line.kind;
    auto random = CRRandom::initWithSeed(line.seed);
    for (const auto& value : line.values) {
      if (line.kind == "double") {
        // ASSERT stops at the first mismatch, because every later draw of that line would differ
        // as well.
        ASSERT_EQ(random->randomDouble(), hexDouble(value));
      } else if (line.kind == "uint64") {
        ASSERT_EQ(random->randomUInt64(), std::stoull(value));
      } else if (line.kind == "doubleBetween") {
        ASSERT_EQ(random->randomDoubleBetweenMin(hexDouble(line.parameters[0]), hexDouble(line.parameters[1])),
                  hexDouble(value));
      } else if (line.kind == "integerBetween") {
        ASSERT_EQ(random->randomIntegerBetweenMin(std::stoi(line.parameters[0]), std::stoi(line.parameters[1])),
                  std::stoi(value));
      } else if (line.kind == "below") {
        ASSERT_EQ(random->randomUnsignedIntegerBelow(static_cast<std::uint32_t>(std::stoul(line.parameters[0]))),
                  std::stoul(value));
      } else if (line.kind == "weights") {
        std::vector<Id> weights;
        std::istringstream list(line.parameters[0]);
        for (std::string w; std::getline(list, w, ',');)
          weights.push_back(NSNumber::numberWithDouble(hexDouble(w)));
        // The weights are one comma-separated parameter, each in hexadecimal float text.
        ASSERT_EQ(random->randomUnsignedIntegerWithWeights(NSArray::arrayWithVector(weights)), std::stoul(value));
      } else {
        FAIL() << "unknown kind";
      }
    }
    EXPECT_EQ(random->engineState()->engineState(), line.stateAfter);
  }
  EXPECT_EQ(kinds, 6u);
}

TEST(CRRandomTest, TypedWeightedChoiceFollowsTheSameSequence) {
  auto typed = CRRandom::initWithSeed(42);
  auto objects = CRRandom::initWithSeed(42);
  // The vector overload must step the engine exactly like the NSArray overload, including around
  // the zero weights.
  const std::vector<double> weights = {3, 0, 1, 0, 2};
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(typed->random(weights), objects->randomUnsignedIntegerWithWeights(numbers({3, 0, 1, 0, 2})));
}

// The expected states fit reducing modulo 2^32−1, then modulo 2^31−1, with 0 becoming 1. For
// example, 4294967296 gives 1 and then 1, where reducing only modulo 2^31−1 would give 2. Likewise
// 4294967293 gives 2147483646.
TEST(CRRandomTest, SeedingReducesModuloBothMersenneNumbers) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "1"},           {42, "42"},         {2147483647, "1"},          {4294967295u, "1"},
      {4294967296u, "1"}, {2147483648u, "1"}, {2147483646, "2147483646"}, {4294967293u, "2147483646"}};
  for (const auto& [seed, text] : cases)
    EXPECT_EQ(CRRandomState::initWithSeed(seed)->engineState(), text) << seed;
}

TEST(CRRandomTest, FirstStepsOfSeedOne) {
  auto random = CRRandom::initWithSeed(1);
  EXPECT_EQ(random->engineState()->engineState(), "1");
  const double u = random->randomDouble();
  EXPECT_EQ(random->engineState()->engineState(), "182605794");
  // A double takes two steps: 1 → 48271 → 182605794, which is 48271² mod 2^31−1. The draws less
  // one, 48270 and 182605793, combine as high·2147483646 + low, divided by 2147483646 squared
  // written as a double.
  EXPECT_EQ(u, std::fma(182605793.0, 2147483646.0, 48270.0) / 4611686009837453312.0);
}

// reset() returns to the first seed and replays the same draws. A state taken mid-sequence starts
// a new object that continues with the very next draw, and that object reports the state as its
// initial one.
TEST(CRRandomTest, ResetReplaysAndStatesContinue) {
  auto random = CRRandom::initWithSeed(99);
  std::vector<std::uint64_t> first;
  for (int i = 0; i < 5; ++i)
    first.push_back(random->randomUInt64());
  const auto middle = random->engineState();
  const std::int32_t next = random->randomIntegerBetweenMin(-100, 100);
  random->reset();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(random->randomUInt64(), first[i]);
  auto continued = CRRandom::initWithState(middle);
  EXPECT_EQ(continued->randomIntegerBetweenMin(-100, 100), next);
  EXPECT_EQ(continued->initialState(), middle);
}

// Leading whitespace and one "+" directly before the digits are accepted, and trailing text is
// ignored. A sign separated from the digits, or a value beyond 32 bits, is not loaded.
TEST(CRRandomTest, StateTextsAreReadAsTheirLeadingNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {" 17", "17"},
      {"+5", "5"},
      {"17abc", "17"},
      {"\t\n 0042 tail", "42"},
      {"2147483646", "2147483646"},
      // not loaded: the engine keeps its state, here 1234
      {"abc", "1234"},
      {"", "1234"},
      {"-5", "1234"},
      {"+", "1234"},
      {"+ 5", "1234"},
      {"4294967296", "1234"},
      {"99999999999999999999", "1234"},
      // states the engine cannot be in: 0 repeats for ever, 2^31 - 1 and above stall integer draws
      {"0", "1234"},
      {"2147483647", "1234"},
      {"4294967295", "1234"}};
  for (const auto& [text, expected] : cases) {
    auto random = CRRandom::initWithSeed(1234);
    random->resetToState(CRRandomState::initWithState(Str(text)));
    EXPECT_EQ(random->engineState()->engineState(), expected) << '"' << text << '"';
  }
  // A new object whose state cannot be read starts from 1.
  EXPECT_EQ(CRRandom::initWithState(CRRandomState::initWithState(Str("0")))->engineState()->engineState(), "1");
}

// Rejected states leave the previous state in place, so draws still work and stay within their
// bounds.
TEST(CRRandomTest, UnreadableStatesLeaveDrawsWorking) {
  auto random = CRRandom::initWithSeed(7);
  const auto before = random->engineState();
  random->resetToState(CRRandomState::initWithState(Str("2147483647")));
  random->resetToState(CRRandomState::initWithState(Str("0")));
  EXPECT_EQ(random->engineState()->engineState(), before->engineState());
  EXPECT_NE(random->randomUInt64(), 0u);
  EXPECT_LT(random->randomUnsignedIntegerBelow(10), 10u);
}

// A one-value range returns at once without stepping, so the state stays "5".
TEST(CRRandomTest, DegenerateRangesDoNotMoveTheEngine) {
  auto random = CRRandom::initWithSeed(5);
  EXPECT_EQ(random->randomUnsignedIntegerBelow(1), 0u);
  EXPECT_EQ(random->randomIntegerBetweenMin(-3, -3), -3);
  EXPECT_EQ(random->engineState()->engineState(), "5");
  EXPECT_EQ(random->randomDoubleBetweenMin(2.5, 2.5), 2.5);
  EXPECT_NE(random->engineState()->engineState(), "5"); // a double always takes two steps
}

// A zero weight is never chosen, so index 2 comes up every time. One weighted choice costs one
// double, which is two steps, and so ends at the same state as the seed-one trace.
TEST(CRRandomTest, WeightedChoices) {
  auto random = CRRandom::initWithSeed(11);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(random->randomUnsignedIntegerWithWeights(numbers({0, 0, 5})), 2u);
  auto one = CRRandom::initWithSeed(1);
  EXPECT_EQ(one->randomUnsignedIntegerWithWeights(numbers({1})), 0u);
  EXPECT_EQ(one->engineState()->engineState(), "182605794");
}

// Each reason must start with "Parameter assertion failure: " and contain the listed text. A NaN
// weight is reported as negative. A NaN min fails "min <= max", because comparisons with NaN are
// false. None of the failing calls may move the engine from its seed 3.
TEST(CRRandomTest, ArgumentErrorsRaise) {
  auto random = CRRandom::initWithSeed(3);
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] {
         random->randomUnsignedIntegerWithWeights(numbers({0, 0}));
       },
       "At least one weight value must be positive"},
      {[&] {
         random->randomUnsignedIntegerWithWeights(numbers({1, -1}));
       },
       "Weight values cannot be negative"},
      {[&] {
         random->randomUnsignedIntegerWithWeights(numbers({-1, 0}));
       },
       "At least one weight value must be positive"},
      {[&] {
         random->randomUnsignedIntegerWithWeights(numbers({1, NAN}));
       },
       "Weight values cannot be negative"},
      {[&] { random->randomUnsignedIntegerWithWeights(NSArray::array()); },
       "At least one weight value must be positive"},
      {[&] { random->randomDoubleBetweenMin(2, 1); }, "min <= max in -[CRRandom randomDoubleBetweenMin:max:]"},
      {[&] { random->randomDoubleBetweenMin(NAN, 1); }, "min <= max"},
      {[&] { random->randomIntegerBetweenMin(2, 1); }, "min <= max in -[CRRandom randomIntegerBetweenMin:max:]"},
      {[&] { random->randomUnsignedIntegerBelow(0); }, "max > 0 in -[CRRandom randomUnsignedIntegerBelow:]"},
      {[&] { random->resetToState(nullptr); }, "state.engineState in -[CRRandom resetToState:]"},
      {[&] { CRRandomState::initWithState(nullptr); }, "state in -[CRRandomState initWithState:]"},
  };
  for (const auto& [call, text] : cases) {
    const std::string reason = exceptionReason(call);
    EXPECT_NE(reason.find(text), std::string::npos) << reason;
    EXPECT_EQ(reason.rfind("Parameter assertion failure: ", 0), 0u) << reason;
  }
  EXPECT_EQ(random->engineState()->engineState(), "3");
}

// The vector overload stops the process instead of throwing. The dots are escaped because
// EXPECT_DEATH matches a regular expression.
TEST(CRRandomDeathTest, TypedWeightsStopTheProcess) {
  auto random = CRRandom::initWithSeed(3);
  EXPECT_DEATH(random->random(std::vector<double>{-1, 0}), "Weights must be non-negative\\.");
  EXPECT_DEATH(random->random(std::vector<double>{0, 0}), "At least one weight must be positive\\.");
}

// States compare by their stored text. "48271" equals seed 48271, but " 48271" does not, even
// though it would load as the same number, and an NSString with the same text is not a state.
TEST(CRRandomTest, StatesAreValues) {
  auto a = CRRandomState::initWithState(Str("48271"));
  auto b = CRRandomState::initWithSeed(48271);
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->isEqual(CRRandomState::initWithState(Str(" 48271")).get()));
  EXPECT_FALSE(a->isEqual(Str("48271").get()));
}

// System seeding must always land in 1…2147483646, the range the engine can hold.
TEST(CRRandomTest, SystemSeededStatesAreInTheEngineRange) {
  for (int i = 0; i < 20; ++i) {
    const auto x = std::stoull(CRRandomState::init()->engineState());
    EXPECT_GE(x, 1u);
    EXPECT_LE(x, 2147483646u);
  }
}

// operator() and next() give the same values as randomUInt64. The concept check lets CRRandom
// drive the standard library's distributions.
TEST(CRRandomTest, ServesAsAStandardBitGenerator) {
  auto random = CRRandom::initWithSeed(8);
  auto again = CRRandom::initWithSeed(8);
  CRRandom& generator = *random;
  EXPECT_EQ(generator(), again->randomUInt64());
  EXPECT_EQ(generator.next(), again->randomUInt64());
  static_assert(std::uniform_random_bit_generator<CRRandom>);
}

} // namespace
