// The runtime's hot paths: performing a method by selector against the direct virtual call it stands in for, and
// creating and releasing a plain object now that observers and associated values live in side tables, against the
// layout that carried them in every object (a mutex and a vector of observers: 88 bytes).
#include "platform/foundation/runtime/ClassRegistry.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

namespace {
class BenchTarget : public Object {
  CR_OBJECT_CLASS(BenchTarget, Object)

public:
  virtual void tick() { benchmark::ClobberMemory(); }
  virtual void take(const Id& event) { benchmark::DoNotOptimize(event.get()); }
};
} // namespace

CR_DEFINE_CLASS_WITH(BenchTarget, Object, [](ClassInfo& c) {
  c.addMethod("tick", &BenchTarget::tick);
  c.addMethod("take:", &BenchTarget::take);
})

namespace {
void BM_VirtualCall(benchmark::State& state) {
  Ref<BenchTarget> target = std::make_shared<BenchTarget>();
  BenchTarget* volatile pointer = target.get();
  for (auto _ : state)
    pointer->tick();
}
BENCHMARK(BM_VirtualCall);

void BM_PerformSelector(benchmark::State& state) {
  Ref<Object> target = std::make_shared<BenchTarget>();
  Selector tick("tick");
  for (auto _ : state)
    benchmark::DoNotOptimize(target->performSelector(tick));
}
BENCHMARK(BM_PerformSelector);

void BM_VirtualCallWithObject(benchmark::State& state) {
  Ref<BenchTarget> target = std::make_shared<BenchTarget>();
  BenchTarget* volatile pointer = target.get();
  Id event = std::make_shared<Object>();
  for (auto _ : state)
    pointer->take(event);
}
BENCHMARK(BM_VirtualCallWithObject);

void BM_PerformSelectorWithObject(benchmark::State& state) {
  Ref<Object> target = std::make_shared<BenchTarget>();
  Selector take("take:");
  Id event = std::make_shared<Object>();
  for (auto _ : state)
    benchmark::DoNotOptimize(target->performSelector(take, event));
}
BENCHMARK(BM_PerformSelectorWithObject);

// The object as it was before the side tables, kept here only to compare.
class OldLayoutObject : public std::enable_shared_from_this<OldLayoutObject> {
public:
  virtual ~OldLayoutObject() = default;
  virtual const char* name() const { return "Object"; }

private:
  struct Observer {
    std::uint64_t token;
    std::string key;
    std::shared_ptr<std::function<void()>> callback;
  };
  std::mutex observersLock_;
  std::vector<Observer> observers_;
};
static_assert(sizeof(OldLayoutObject) == 88);

void BM_CreateReleaseObject_OldLayout(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(std::make_shared<OldLayoutObject>());
  state.counters["bytes"] = sizeof(OldLayoutObject);
}
BENCHMARK(BM_CreateReleaseObject_OldLayout);

void BM_CreateReleaseObject_SideTables(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(std::make_shared<Object>());
  state.counters["bytes"] = sizeof(Object);
}
BENCHMARK(BM_CreateReleaseObject_SideTables);

// An object that had an observer pays for its side-table entry when it ends.
void BM_CreateObserveReleaseObject(benchmark::State& state) {
  for (auto _ : state) {
    auto object = std::make_shared<Object>();
    object->addObserverForKey("value", [] {});
    benchmark::DoNotOptimize(object);
  }
}
BENCHMARK(BM_CreateObserveReleaseObject);
} // namespace
