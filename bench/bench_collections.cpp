// The functional collection operations against the hand-written loops they replace, over one million elements.
#include "CRKit/collections/NSArray+Functional.h"
#include "CRKit/collections/Sequence+Functional.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

namespace {
constexpr std::int64_t kCount = 1'000'000;

// Built once, on the first call, by a static initialiser, so the million allocations fall outside
// every timed loop; the map, filter and reduce benchmarks all read this same array. Element i
// holds the number i.
const Ref<NSArray>& millionNumbers() {
  static const Ref<NSArray> list = [] {
    std::vector<Id> items;
    items.reserve(kCount);
    for (std::int64_t i = 0; i < kCount; ++i)
      items.push_back(Num(i));
    return NSArray::arrayWithVector(std::move(items));
  }();
  return list;
}

// A million integers drawn from a hundred thousand distinct values, so that about nine in ten repeat a key.
const std::vector<std::int64_t>& millionIntegers() {
  static const std::vector<std::int64_t> values = [] {
    // The fixed seed gives the same million values on every run, so results stay comparable
    // between runs.
    std::mt19937_64 generator(7);
    // Both bounds are inclusive, so there are exactly 100,000 possible keys.
    std::uniform_int_distribution<std::int64_t> distribution(0, 99'999);
    std::vector<std::int64_t> v(kCount);
    for (auto& x : v)
      x = distribution(generator);
    return v;
  }();
  return values;
}

std::int64_t valueOf(const Id& n) {
  // The cast is unchecked, so it relies on every element being an NSNumber.
  return static_cast<const NSNumber&>(*n).longLongValue();
}

void BM_CrMap(benchmark::State& state) {
  const auto& list = millionNumbers();
  for (auto _ : state) {
    auto result = cr_map(list, [](const Id& n) -> Id { return Num(valueOf(n) * 2); });
    benchmark::DoNotOptimize(result);
  }
  // Each iteration counts all kCount inputs, whatever the operation keeps, so items per second
  // compare like with like.
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CrMap)->Unit(benchmark::kMillisecond);

void BM_LoopMap(benchmark::State& state) {
  const auto& list = millionNumbers();
  for (auto _ : state) {
    auto result = NSMutableArray::array();
    // Reserving the full count up front means the loop pays no regrowth while it appends.
    result->reserve(list->count());
    for (const Id& n : *list)
      result->addObject(Num(valueOf(n) * 2));
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LoopMap)->Unit(benchmark::kMillisecond);

void BM_CrFilter(benchmark::State& state) {
  const auto& list = millionNumbers();
  for (auto _ : state) {
    // Keeps the multiples of three from 0 to 999,999, which is 333,334 elements.
    auto result = cr_filter(list, [](const Id& n) { return valueOf(n) % 3 == 0; });
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CrFilter)->Unit(benchmark::kMillisecond);

void BM_LoopFilter(benchmark::State& state) {
  const auto& list = millionNumbers();
  for (auto _ : state) {
    // Not reserved, so this vector grows while the loop appends to it.
    std::vector<Id> kept;
    for (const Id& n : *list)
      if (valueOf(n) % 3 == 0)
        kept.push_back(n);
    auto result = NSArray::arrayWithVector(std::move(kept));
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LoopFilter)->Unit(benchmark::kMillisecond);

void BM_CrReduce(benchmark::State& state) {
  const auto& list = millionNumbers();
  for (auto _ : state) {
    auto sum = cr_reduce(
        list, [](const Id& acc, const Id& n) -> Id { return Num(valueOf(acc) + valueOf(n)); }, Num(0));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CrReduce)->Unit(benchmark::kMillisecond);

void BM_LoopReduce(benchmark::State& state) {
  const auto& list = millionNumbers();
  for (auto _ : state) {
    // Same boxing per step as the cr_reduce version, so only the iteration itself differs.
    Id sum = Num(0);
    for (const Id& n : *list)
      sum = Num(valueOf(sum) + valueOf(n));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LoopReduce)->Unit(benchmark::kMillisecond);

void BM_CrUniqued(benchmark::State& state) {
  const auto& values = millionIntegers();
  for (auto _ : state) {
    auto result = cr_uniqued(values, [](std::int64_t v) { return v; });
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CrUniqued)->Unit(benchmark::kMillisecond);

void BM_LoopUniqued(benchmark::State& state) {
  const auto& values = millionIntegers();
  for (auto _ : state) {
    std::vector<std::int64_t> result;
    std::unordered_set<std::int64_t> seen;
    result.reserve(values.size());
    // Sized for the whole input even though at most 100,000 keys survive, so neither container
    // rehashes or reallocates mid-loop.
    seen.reserve(values.size());
    for (std::int64_t v : values)
      if (seen.insert(v).second)
        result.push_back(v);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LoopUniqued)->Unit(benchmark::kMillisecond);

} // namespace
