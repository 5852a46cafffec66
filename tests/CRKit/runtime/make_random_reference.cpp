// Writes the reference table of CRRandomTest: seeded sequences of every draw kind, drawn with libc++'s
// minstd_rand, uniform_int_distribution, uniform_real_distribution and discrete_distribution, whose steps are
// the ones CRRandom must reproduce. Built with clang against libc++ by scripts/make-random-reference, which also
// says how the build must fuse the canonical double's product.
//
// Line format (one sequence per line, values in order, doubles as exact hexadecimal floats):
//   <kind> <seed> [<parameters>] : <values...> ; <engine state after the draws>
// kinds: double, uint64, doubleBetween <min> <max>, integerBetween <min> <max>, below <n>,
//        weights <w1,w2,...>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Seeding is the one step where CRRandom differs from libc++ (whose engine reduces the seed modulo 2^31 - 1
// only): the seed is first reduced modulo 2^32 - 1.
std::minstd_rand seeded(std::uint64_t seed) {
  std::uint64_t x = seed % 4294967295u % 2147483647u;
  return std::minstd_rand(static_cast<std::minstd_rand::result_type>(x == 0 ? 1 : x));
}

int mismatches = 0;

// The canonical double by hand with an explicit fused multiply-add, to prove that this build fused libc++'s.
double byHand(std::minstd_rand engine) {
  const double d = static_cast<double>(engine() - 1);
  const double e = static_cast<double>(engine() - 1);
  return std::fma(e, 2147483646.0, d) / 4611686009837453312.0;
}

const std::uint64_t kSeeds[] = {0,          1,           42,          48271,     2147483646,
                                2147483647, 4294967295u, 4294967296u, 123456789, 987654321012345678u};
constexpr int kCount = 64;

void line(const char* kind, std::uint64_t seed, const std::string& parameters, const std::vector<std::string>& values,
          const std::minstd_rand& engine) {
  std::printf("%s %" PRIu64 "%s%s :", kind, seed, parameters.empty() ? "" : " ", parameters.c_str());
  for (const auto& v : values)
    std::printf(" %s", v.c_str());
  std::ostringstream after; // libc++ writes the engine's state x in decimal
  after << engine;
  std::printf(" ; %s\n", after.str().c_str());
}

std::string hexDouble(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", v);
  return buffer;
}

} // namespace

int main() {
  for (std::uint64_t seed : kSeeds) {
    auto engine = seeded(seed);
    std::vector<std::string> values;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < kCount; ++i) {
      const double expected = byHand(engine);
      const double drawn = unit(engine);
      mismatches += drawn != expected;
      values.push_back(hexDouble(drawn));
    }
    line("double", seed, "", values, engine);
  }
  for (std::uint64_t seed : kSeeds) {
    auto engine = seeded(seed);
    std::vector<std::string> values;
    std::uniform_int_distribution<std::uint64_t> all(0, UINT64_MAX);
    for (int i = 0; i < kCount; ++i)
      values.push_back(std::to_string(all(engine)));
    line("uint64", seed, "", values, engine);
  }
  const std::pair<double, double> doubleRanges[] = {{0.0, 1.0},      {-1.5, 2.5}, {3.0, 3.0},
                                                    {-1e300, 1e300}, {1e-3, 1e9}, {-10.0, -9.999}};
  for (const auto& [min, max] : doubleRanges)
    for (std::uint64_t seed : {std::uint64_t(1), std::uint64_t(42), std::uint64_t(4294967296u)}) {
      auto engine = seeded(seed);
      std::vector<std::string> values;
      std::uniform_real_distribution<double> range(min, max);
      for (int i = 0; i < kCount; ++i)
        values.push_back(hexDouble(range(engine)));
      line("doubleBetween", seed, hexDouble(min) + " " + hexDouble(max), values, engine);
    }
  const std::pair<std::int32_t, std::int32_t> intRanges[] = {{1, 6},
                                                             {0, 1},
                                                             {-5, 5},
                                                             {7, 7},
                                                             {INT32_MIN, INT32_MAX},
                                                             {0, 1 << 30},
                                                             {-1000000, 1000000000},
                                                             {0, 1073741824 + 1}};
  for (const auto& [min, max] : intRanges)
    for (std::uint64_t seed : {std::uint64_t(1), std::uint64_t(42), std::uint64_t(2147483646)}) {
      auto engine = seeded(seed);
      std::vector<std::string> values;
      std::uniform_int_distribution<std::int32_t> range(min, max);
      for (int i = 0; i < kCount; ++i)
        values.push_back(std::to_string(range(engine)));
      line("integerBetween", seed, std::to_string(min) + " " + std::to_string(max), values, engine);
    }
  const std::uint32_t belows[] = {1, 2, 3, 7, 1000, 65536, 2147483648u, 2147483649u, 4294967295u};
  for (std::uint32_t n : belows)
    for (std::uint64_t seed : {std::uint64_t(1), std::uint64_t(42), std::uint64_t(123456789)}) {
      auto engine = seeded(seed);
      std::vector<std::string> values;
      std::uniform_int_distribution<std::uint32_t> range(0, n - 1);
      for (int i = 0; i < kCount; ++i)
        values.push_back(std::to_string(range(engine)));
      line("below", seed, std::to_string(n), values, engine);
    }
  const std::vector<std::vector<double>> weightLists = {{1},         {0, 0, 5}, {1, 2, 3, 4},    {0.1, 0.2, 0.7},
                                                        {1e-300, 1}, {5, 0},    {3, 0, 1, 0, 2}, {0.5, 0.5}};
  for (const auto& weights : weightLists)
    for (std::uint64_t seed : {std::uint64_t(1), std::uint64_t(42)}) {
      auto engine = seeded(seed);
      std::vector<std::string> values;
      std::discrete_distribution<std::uint32_t> choice(weights.begin(), weights.end());
      for (int i = 0; i < kCount; ++i)
        values.push_back(std::to_string(choice(engine)));
      std::string list;
      for (double w : weights)
        list += (list.empty() ? "" : ",") + hexDouble(w);
      line("weights", seed, list, values, engine);
    }
  if (mismatches != 0) {
    std::fprintf(stderr,
                 "make_random_reference: %d canonical doubles were not fused; build with -mfma "
                 "-ffp-contract=on\n",
                 mismatches);
    return 1;
  }
  return 0;
}
