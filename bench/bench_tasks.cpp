// Starting a task and awaiting its value, beside posting the same work to boost::asio's thread_pool (of as many
// threads as the dispatch pool has) and waiting for it through a std::future: one at a time from a thread outside
// both pools, and a batch of 100 started at once and then awaited in turn, from inside a task for ours.
#include "platform/concurrency/Task.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 100;

int poolThreads() {
  return std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
}

boost::asio::thread_pool& asioPool() {
  static auto* pool = new boost::asio::thread_pool(static_cast<std::size_t>(poolThreads()));
  return *pool;
}

// The work: small enough that the cost measured is the starting and awaiting.
int work(int seed) {
  int value = seed;
  for (int i = 0; i < 16; ++i)
    value = value * 31 + i;
  return value;
}

Async<int> asyncWork(int seed) {
  co_return work(seed);
}

void BM_TaskRunAndBlockingWait(benchmark::State& state) {
  int seed = 0;
  for (auto _ : state) {
    auto task = Task<int>::run([seed] { return asyncWork(seed); });
    benchmark::DoNotOptimize(task.get());
    ++seed;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AsioPostAndFutureWait(benchmark::State& state) {
  int seed = 0;
  for (auto _ : state) {
    std::promise<int> promise;
    auto future = promise.get_future();
    boost::asio::post(asioPool(), [&promise, seed] { promise.set_value(work(seed)); });
    benchmark::DoNotOptimize(future.get());
    ++seed;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TaskBatchAwaitedInATask(benchmark::State& state) {
  for (auto _ : state) {
    auto parent = Task<long>::run([]() -> Async<long> {
      std::vector<Task<int>> children;
      children.reserve(kBatch);
      for (int i = 0; i < kBatch; ++i)
        children.push_back(Task<int>::run([i] { return asyncWork(i); }));
      long sum = 0;
      for (auto& child : children)
        sum += co_await child;
      co_return sum;
    });
    benchmark::DoNotOptimize(parent.get());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_AsioBatchOfFutures(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::promise<int>> promises(kBatch);
    std::vector<std::future<int>> futures;
    futures.reserve(kBatch);
    for (int i = 0; i < kBatch; ++i) {
      futures.push_back(promises[i].get_future());
      boost::asio::post(asioPool(), [&promise = promises[i], i] { promise.set_value(work(i)); });
    }
    long sum = 0;
    for (auto& future : futures)
      sum += future.get();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(BM_TaskRunAndBlockingWait)->UseRealTime();
BENCHMARK(BM_AsioPostAndFutureWait)->UseRealTime();
BENCHMARK(BM_TaskBatchAwaitedInATask)->UseRealTime();
BENCHMARK(BM_AsioBatchOfFutures)->UseRealTime();
