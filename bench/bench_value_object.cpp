// A value object as a dictionary key against a hand-written struct of the same fields (a number, a text and a
// flag) with its own hash and equality, as a caller would write it without the kit.
//
// .../Hash: the hash of each of 1 000 records. .../Lookup: each of 1 000 equal but distinct records looked up in a
// hash table keyed by the stored ones (hash, then equality on the hit).
#include "CRKit/errors/CRValueObject.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/text/NSString.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class BenchRecord : public CRValueObject {
  CR_OBJECT_CLASS(BenchRecord, CRValueObject)

public:
  BenchRecord(std::int64_t identifier, Ref<NSString> name, bool active)
      : identifier_(identifier), name_(std::move(name)), active_(active) {}
  std::int64_t identifier() const { return identifier_; }
  Ref<NSString> name() const { return name_; }
  bool active() const { return active_; }

private:
  std::int64_t identifier_;
  Ref<NSString> name_;
  bool active_;
};
CR_DEFINE_CLASS_WITH(BenchRecord, CRValueObject, [](ClassInfo& c) {
  c.addReadOnlyProperty<BenchRecord>("identifier", &BenchRecord::identifier);
  c.addReadOnlyProperty<BenchRecord>("name", &BenchRecord::name);
  c.addReadOnlyProperty<BenchRecord>("active", &BenchRecord::active);
})

namespace {
constexpr int kCount = 1'000;

struct PlainRecord {
  std::int64_t identifier;
  std::string name;
  bool active;
  bool operator==(const PlainRecord&) const = default;
};
struct PlainRecordHash {
  std::size_t operator()(const PlainRecord& r) const {
    std::size_t h = std::hash<std::int64_t>()(r.identifier);
    h = h * 31 + std::hash<std::string>()(r.name);
    return h * 31 + (r.active ? 1 : 0);
  }
};

std::vector<Id> records() {
  std::vector<Id> made;
  for (int i = 0; i < kCount; ++i)
    made.push_back(std::make_shared<BenchRecord>(i, Str("record " + std::to_string(i)), i % 2 == 0));
  return made;
}
std::vector<PlainRecord> plainRecords() {
  std::vector<PlainRecord> made;
  for (int i = 0; i < kCount; ++i)
    made.push_back({i, "record " + std::to_string(i), i % 2 == 0});
  return made;
}

void BM_CRValueObject_Hash(benchmark::State& state) {
  auto keys = records();
  for (auto _ : state)
    for (const Id& key : keys)
      benchmark::DoNotOptimize(key->hash());
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CRValueObject_Hash);

void BM_PlainStruct_Hash(benchmark::State& state) {
  auto keys = plainRecords();
  for (auto _ : state)
    for (const PlainRecord& key : keys)
      benchmark::DoNotOptimize(PlainRecordHash()(key));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PlainStruct_Hash);

void BM_CRValueObject_Lookup(benchmark::State& state) {
  std::unordered_map<Id, int, ObjectHash, ObjectEqual> table;
  int n = 0;
  for (const Id& key : records())
    table.emplace(key, n++);
  auto probes = records();
  for (auto _ : state)
    for (const Id& probe : probes)
      benchmark::DoNotOptimize(table.find(probe));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CRValueObject_Lookup);

void BM_PlainStruct_Lookup(benchmark::State& state) {
  std::unordered_map<PlainRecord, int, PlainRecordHash> table;
  int n = 0;
  for (const PlainRecord& key : plainRecords())
    table.emplace(key, n++);
  auto probes = plainRecords();
  for (auto _ : state)
    for (const PlainRecord& probe : probes)
      benchmark::DoNotOptimize(table.find(probe));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PlainStruct_Lookup);
} // namespace
