// CRRandom's draws of each kind beside libc++'s minstd_rand and distributions (random_libcxx_peer.cpp), whose
// values are the same: the program checks that both sides agree before it measures. Each side is one call per
// draw into another translation unit.
#include "CRKit/runtime/CRRandom.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
// The peer functions live in another translation unit, so each draw on that side is an out-of-line
// call; an engine is an opaque pointer from cr_libcxx_engine_new.
void* cr_libcxx_engine_new(std::uint32_t state);
void cr_libcxx_engine_free(void* engine);
double cr_libcxx_double(void* engine);
double cr_libcxx_double_between(void* engine, double min, double max);
std::uint64_t cr_libcxx_uint64(void* engine);
std::int32_t cr_libcxx_integer_between(void* engine, std::int32_t min, std::int32_t max);
std::uint32_t cr_libcxx_below(void* engine, std::uint32_t n);
std::uint32_t cr_libcxx_weighted(void* engine, const double* weights, std::size_t count);
}

namespace {

// Both sides are seeded with this value, so their sequences can be compared draw for draw.
constexpr std::uint32_t kSeed = 20240601;
// Six weights, one of them zero, used by the weighted draws on both sides.
const std::vector<double> kWeights = {1, 2, 3, 4, 0, 5};

// Owns one peer engine seeded with kSeed, made by the member initializer and freed by the
// destructor.
struct Peer {
  void* engine = cr_libcxx_engine_new(kSeed);
  ~Peer() { cr_libcxx_engine_free(engine); }
};

// Both sides must give the same values, or the comparison would be of different work.
const bool kAgree = [] {
  // Runs during static initialization, before any benchmark; each of the 1000 rounds takes one
  // draw of every kind from both sides in the same order.
  auto ours = CRRandom::initWithSeed(kSeed);
  Peer peer;
  for (int i = 0; i < 1000; ++i) {
    // The bound 3000000000 is above the signed 32-bit maximum, so the unsigned draw is checked
    // beyond that range.
    if (ours->randomDouble() != cr_libcxx_double(peer.engine) ||
        ours->randomUInt64() != cr_libcxx_uint64(peer.engine) ||
        ours->randomDoubleBetweenMin(-3, 7) != cr_libcxx_double_between(peer.engine, -3, 7) ||
        ours->randomIntegerBetweenMin(-1000, 1000000) != cr_libcxx_integer_between(peer.engine, -1000, 1000000) ||
        ours->randomUnsignedIntegerBelow(3000000000u) != cr_libcxx_below(peer.engine, 3000000000u) ||
        ours->random(kWeights) != cr_libcxx_weighted(peer.engine, kWeights.data(), kWeights.size())) {
      // The first mismatch stops the program with status 1, naming the round, so no timing of
      // unequal work is reported.
      std::fprintf(stderr, "bench_random: CRRandom and libc++ disagree at draw %d\n", i);
      std::exit(1);
    }
  }
  return true;
}();

// Each benchmark starts a fresh engine from kSeed, so both sides draw the same values while timed
// as well.
void BM_Double_CRRandom(benchmark::State& state) {
  auto random = CRRandom::initWithSeed(kSeed);
  for (auto _ : state)
    benchmark::DoNotOptimize(random->randomDouble());
}
void BM_Double_Libcxx(benchmark::State& state) {
  Peer peer;
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_libcxx_double(peer.engine));
}
void BM_UInt64_CRRandom(benchmark::State& state) {
  auto random = CRRandom::initWithSeed(kSeed);
  for (auto _ : state)
    benchmark::DoNotOptimize(random->randomUInt64());
}
void BM_UInt64_Libcxx(benchmark::State& state) {
  Peer peer;
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_libcxx_uint64(peer.engine));
}
void BM_DoubleBetween_CRRandom(benchmark::State& state) {
  auto random = CRRandom::initWithSeed(kSeed);
  for (auto _ : state)
    benchmark::DoNotOptimize(random->randomDoubleBetweenMin(-3, 7));
}
void BM_DoubleBetween_Libcxx(benchmark::State& state) {
  Peer peer;
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_libcxx_double_between(peer.engine, -3, 7));
}
void BM_IntegerBetween_CRRandom(benchmark::State& state) {
  auto random = CRRandom::initWithSeed(kSeed);
  for (auto _ : state)
    benchmark::DoNotOptimize(random->randomIntegerBetweenMin(-1000, 1000000));
}
void BM_IntegerBetween_Libcxx(benchmark::State& state) {
  Peer peer;
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_libcxx_integer_between(peer.engine, -1000, 1000000));
}
void BM_Below_CRRandom(benchmark::State& state) {
  auto random = CRRandom::initWithSeed(kSeed);
  for (auto _ : state)
    benchmark::DoNotOptimize(random->randomUnsignedIntegerBelow(3000000000u));
}
void BM_Below_Libcxx(benchmark::State& state) {
  Peer peer;
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_libcxx_below(peer.engine, 3000000000u));
}
void BM_Weighted_CRRandom(benchmark::State& state) {
  auto random = CRRandom::initWithSeed(kSeed);
  for (auto _ : state)
    benchmark::DoNotOptimize(random->random(kWeights));
}
// The same weights as NSNumber objects in an NSArray, built before timing; beside
// BM_Weighted_CRRandom this shows what taking the weights from objects adds. It has no libc++
// counterpart.
void BM_WeightedObjects_CRRandom(benchmark::State& state) {
  auto random = CRRandom::initWithSeed(kSeed);
  std::vector<Id> numbers;
  for (double w : kWeights)
    numbers.push_back(NSNumber::numberWithDouble(w));
  const auto list = NSArray::arrayWithVector(numbers);
  for (auto _ : state)
    benchmark::DoNotOptimize(random->randomUnsignedIntegerWithWeights(list));
}
void BM_Weighted_Libcxx(benchmark::State& state) {
  Peer peer;
  for (auto _ : state)
    benchmark::DoNotOptimize(cr_libcxx_weighted(peer.engine, kWeights.data(), kWeights.size()));
}

} // namespace

// Registered side by side for each kind of draw, so the two sides' results appear together in the
// report.
BENCHMARK(BM_Double_CRRandom);
BENCHMARK(BM_Double_Libcxx);
BENCHMARK(BM_UInt64_CRRandom);
BENCHMARK(BM_UInt64_Libcxx);
BENCHMARK(BM_DoubleBetween_CRRandom);
BENCHMARK(BM_DoubleBetween_Libcxx);
BENCHMARK(BM_IntegerBetween_CRRandom);
BENCHMARK(BM_IntegerBetween_Libcxx);
BENCHMARK(BM_Below_CRRandom);
BENCHMARK(BM_Below_Libcxx);
BENCHMARK(BM_Weighted_CRRandom);
BENCHMARK(BM_WeightedObjects_CRRandom);
BENCHMARK(BM_Weighted_Libcxx);
