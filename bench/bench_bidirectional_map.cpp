// CRBidirectionalMap against boost::bimap with two unordered sides, over the same 10 000 key and value objects
// (numbers to texts, hashed and compared through the objects' own hash and isEqual).
//
// .../Insert: a new map filled with all pairs. .../ObjectForKey: every key looked up. .../KeyForObject: every value
// looked up.
#include "CRKit/collections/CRBidirectionalMap.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"

#include <benchmark/benchmark.h>
#include <boost/bimap.hpp>
#include <boost/bimap/unordered_set_of.hpp>

#include <string>
#include <vector>

namespace {
// The number of pairs in each map, and the number of items each benchmark counts per iteration.
constexpr std::int64_t kCount = 10'000;

using ObjectBimap = boost::bimap<boost::bimaps::unordered_set_of<Id, ObjectHash, ObjectEqual>,
                                 boost::bimaps::unordered_set_of<Id, ObjectHash, ObjectEqual>>;

// Four parallel arrays: keys[i] is paired with values[i], and probeKeys[i] and probeValues[i] are
// their look-up twins.
struct Pairs {
  std::vector<Id> keys;
  std::vector<Id> values;
  // Equal to the stored ones but other objects, as a caller's look-ups usually are.
  std::vector<Id> probeKeys;
  std::vector<Id> probeValues;
};

const Pairs& pairs() {
  // Built once, on the first call, and shared by every benchmark, so all maps hold the very same
  // key and value objects.
  static const Pairs made = [] {
    Pairs p;
    for (std::int64_t i = 0; i < kCount; ++i) {
      // Keys are the numbers 0 to 9 999 and values the texts "value 0" to "value 9999", so each
      // side holds distinct entries.
      p.keys.push_back(Num(i));
      p.values.push_back(Str("value " + std::to_string(i)));
      p.probeKeys.push_back(Num(i));
      p.probeValues.push_back(Str("value " + std::to_string(i)));
    }
    return p;
  }();
  return made;
}

Ref<CRBidirectionalMap> filledMap() {
  auto map = CRBidirectionalMap::map();
  const Pairs& p = pairs();
  for (std::int64_t i = 0; i < kCount; ++i)
    map->setObject(p.values[i], p.keys[i]);
  return map;
}

ObjectBimap filledBimap() {
  ObjectBimap map;
  const Pairs& p = pairs();
  for (std::int64_t i = 0; i < kCount; ++i)
    map.insert(ObjectBimap::value_type(p.keys[i], p.values[i]));
  return map;
}

void BM_CRBidirectionalMap_Insert(benchmark::State& state) {
  // The map is built and dropped inside the timed loop, so its destruction is measured too, just
  // as with the bimap.
  for (auto _ : state)
    benchmark::DoNotOptimize(filledMap());
  // Each iteration does kCount inserts, so the reported rate is per pair.
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CRBidirectionalMap_Insert);

void BM_boost_bimap_Insert(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(filledBimap());
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_boost_bimap_Insert);

void BM_CRBidirectionalMap_ObjectForKey(benchmark::State& state) {
  // Filled once outside the loop, so only the look-ups are timed.
  auto map = filledMap();
  for (auto _ : state)
    for (const Id& key : pairs().probeKeys)
      benchmark::DoNotOptimize(map->objectForKeyedSubscript(key));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CRBidirectionalMap_ObjectForKey);

void BM_boost_bimap_ObjectForKey(benchmark::State& state) {
  const ObjectBimap map = filledBimap();
  for (auto _ : state)
    for (const Id& key : pairs().probeKeys) {
      auto found = map.left.find(key);
      // A miss yields an empty Id, so each look-up hands one value to DoNotOptimize, like the
      // kit's single call.
      benchmark::DoNotOptimize(found == map.left.end() ? Id() : found->second);
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_boost_bimap_ObjectForKey);

void BM_CRBidirectionalMap_KeyForObject(benchmark::State& state) {
  auto map = filledMap();
  for (auto _ : state)
    for (const Id& value : pairs().probeValues)
      benchmark::DoNotOptimize(map->keyForObject(value));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CRBidirectionalMap_KeyForObject);

void BM_boost_bimap_KeyForObject(benchmark::State& state) {
  const ObjectBimap map = filledBimap();
  for (auto _ : state)
    for (const Id& value : pairs().probeValues) {
      // The right view is keyed by value, and its second is the key.
      auto found = map.right.find(value);
      benchmark::DoNotOptimize(found == map.right.end() ? Id() : found->second);
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_boost_bimap_KeyForObject);

} // namespace
