// Posting an event to 1 and to 10 observers, from 1 and from 4 threads, against what a C++ user would write without
// the bus: a list of std::function callbacks under a std::shared_mutex, called while the shared lock is held.
//
// The bus pays for what the peer lacks: matching the event's class against every key, weak observers revived one
// call at a time, a snapshot taken so that handlers may register, remove and post, and calls by selector.
#include "CRKit/diagnostics/events/CREventBus.h"
#include "platform/foundation/runtime/ClassRegistry.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class BenchEvent : public Object {
  CR_OBJECT_CLASS(BenchEvent, Object)
};
CR_DEFINE_CLASS(BenchEvent, Object)

class BenchObserver : public Object {
  CR_OBJECT_CLASS(BenchObserver, Object)

public:
  void onEvent(const Id& event) {
    benchmark::DoNotOptimize(event.get());
    count.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<std::uint64_t> count{0};
};
CR_DEFINE_CLASS_WITH(BenchObserver, Object, [](ClassInfo& c) { c.addMethod("onEvent:", &BenchObserver::onEvent); })

namespace {

// The bus and the peer each shared by the threads of one run; set up by thread 0.
struct BusFixture {
  Ref<CREventBus> bus;
  std::vector<Ref<BenchObserver>> observers;
  Id event;
};
BusFixture busFixture;

void BM_EventBusPost(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  if (state.thread_index() == 0) {
    busFixture.bus = CREventBus::init();
    busFixture.observers.clear();
    busFixture.event = std::make_shared<BenchEvent>();
    for (int i = 0; i < count; ++i) {
      busFixture.observers.push_back(std::make_shared<BenchObserver>());
      busFixture.bus->addObserver(busFixture.observers.back(), "onEvent:", BenchEvent::staticClassInfo());
    }
  }
  // Benchmark's threads start their loops together, after thread 0's set-up.
  for (auto _ : state)
    busFixture.bus->post(busFixture.event);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    state.counters["deliveries"] = static_cast<double>(busFixture.observers.front()->count.load());
  }
}

struct CallbackList {
  std::shared_mutex lock;
  std::vector<std::function<void(const Id&)>> callbacks;

  void post(const Id& event) {
    std::shared_lock guard(lock);
    for (const auto& callback : callbacks)
      callback(event);
  }
};
struct PeerFixture {
  std::unique_ptr<CallbackList> list;
  std::vector<Ref<BenchObserver>> observers;
  Id event;
};
PeerFixture peerFixture;

void BM_SharedMutexCallbacks(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  if (state.thread_index() == 0) {
    peerFixture.list = std::make_unique<CallbackList>();
    peerFixture.observers.clear();
    peerFixture.event = std::make_shared<BenchEvent>();
    for (int i = 0; i < count; ++i) {
      auto observer = std::make_shared<BenchObserver>();
      peerFixture.observers.push_back(observer);
      peerFixture.list->callbacks.push_back([observer](const Id& event) { observer->onEvent(event); });
    }
  }
  for (auto _ : state)
    peerFixture.list->post(peerFixture.event);
  state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_EventBusPost)->Arg(1)->Arg(10)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_SharedMutexCallbacks)->Arg(1)->Arg(10)->Threads(1)->Threads(4)->UseRealTime();
