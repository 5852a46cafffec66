// dispatch_async of small blocks onto a serial and a concurrent queue, from 1 and 4 submitting threads, beside
// boost::asio's thread_pool (with a strand for the serial case) of the same number of threads. Each iteration
// submits a batch of blocks and waits until the last of them has run.
#include "platform/dispatch/DispatchQueue.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr int kBatch = 1000;

int poolThreads() {
  return std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
}

boost::asio::thread_pool& asioPool() {
  static auto* pool = new boost::asio::thread_pool(static_cast<std::size_t>(poolThreads()));
  return *pool;
}

// Counts a batch's blocks down; the submitting thread waits for the last one.
struct Batch {
  std::atomic<int> left{kBatch};
  void done() {
    if (left.fetch_sub(1, std::memory_order_acq_rel) == 1)
      left.notify_one();
  }
  void wait() {
    for (int seen = left.load(std::memory_order_acquire); seen != 0; seen = left.load(std::memory_order_acquire))
      left.wait(seen, std::memory_order_acquire);
  }
};

template <class Submit> void runBatches(benchmark::State& state, Submit submit) {
  for (auto _ : state) {
    Batch batch;
    for (int i = 0; i < kBatch; ++i)
      submit([&batch] { batch.done(); });
    batch.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_DispatchSerialQueue(benchmark::State& state) {
  static const dispatch_queue_t queue = dispatch_queue_create("com.corvane.bench.serial");
  runBatches(state, [](auto block) { dispatch_async(queue, std::move(block)); });
}

void BM_AsioStrand(benchmark::State& state) {
  static auto strand = boost::asio::make_strand(asioPool());
  runBatches(state, [](auto block) { boost::asio::post(strand, std::move(block)); });
}

void BM_DispatchConcurrentQueue(benchmark::State& state) {
  static const dispatch_queue_t queue =
      dispatch_queue_create("com.corvane.bench.concurrent", DISPATCH_QUEUE_CONCURRENT);
  runBatches(state, [](auto block) { dispatch_async(queue, std::move(block)); });
}

void BM_AsioThreadPool(benchmark::State& state) {
  runBatches(state, [](auto block) { boost::asio::post(asioPool(), std::move(block)); });
}

BENCHMARK(BM_DispatchSerialQueue)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_AsioStrand)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_DispatchConcurrentQueue)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_AsioThreadPool)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
