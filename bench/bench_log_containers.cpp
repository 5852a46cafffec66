// Log lines per second into an in-memory store of the last lines, beside spdlog's ring-buffer sink keeping as many.
//
// CRMessageContainerLogger/Log: a message through a CRLogger into a CRMessageContainerLogger of 1000 lines; the
//   line "%@ [%@] [%@/%s:%d] %@" is formatted as it is logged, with its own clock reading.
// spdlog/RingBuffer/Log: spdlog's logger into ringbuffer_sink_mt(1000) with a pattern that gives the same line;
//   the sink keeps the raw message and formats only when the lines are read.
// .../Read: all 1000 lines as one text (messageLog) or as formatted lines (last_formatted), from a full store.
#include "CRKit/diagnostics/logging/CRMessageContainerLogger.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstdint>

namespace {
constexpr std::size_t kLines = 1000;

std::shared_ptr<spdlog::logger> ringBufferLogger(std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink) {
  auto logger = std::make_shared<spdlog::logger>("ring", std::move(sink));
  logger->set_pattern("%H:%M:%S.%e [WARNING] [Net/Fetch:12] %v");
  logger->set_level(spdlog::level::trace);
  return logger;
}

void BM_CRMessageContainerLogger_Log(benchmark::State& state) {
  static Ref<CRLogger> logger;
  if (state.thread_index() == 0) {
    logger = CRLogger::init();
    logger->registerTarget(CRMessageContainerLogger::initWithCapacity(kLines), CRLogLevelDebug);
  }
  std::int64_t i = 0;
  for (auto _ : state)
    logger->logWithFormat("request %lld done", CRLogLevelWarning, "Fetch", 12, "Net", ++i);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0)
    logger.reset();
}
BENCHMARK(BM_CRMessageContainerLogger_Log)->Threads(1)->Threads(2)->UseRealTime();

void BM_spdlog_RingBuffer_Log(benchmark::State& state) {
  static std::shared_ptr<spdlog::logger> logger;
  if (state.thread_index() == 0)
    logger = ringBufferLogger(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kLines));
  std::int64_t i = 0;
  for (auto _ : state)
    logger->warn("request {} done", ++i);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0)
    logger.reset();
}
BENCHMARK(BM_spdlog_RingBuffer_Log)->Threads(1)->Threads(2)->UseRealTime();

void BM_CRMessageContainerLogger_Read(benchmark::State& state) {
  auto target = CRMessageContainerLogger::initWithCapacity(kLines);
  auto logger = CRLogger::init();
  logger->registerTarget(target, CRLogLevelDebug);
  for (std::size_t i = 0; i < kLines; ++i)
    logger->logWithFormat("request %zu done", CRLogLevelWarning, "Fetch", 12, "Net", i);
  for (auto _ : state)
    benchmark::DoNotOptimize(target->messageLog());
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_CRMessageContainerLogger_Read);

void BM_spdlog_RingBuffer_Read(benchmark::State& state) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kLines);
  auto logger = ringBufferLogger(sink);
  for (std::size_t i = 0; i < kLines; ++i)
    logger->warn("request {} done", i);
  for (auto _ : state)
    benchmark::DoNotOptimize(sink->last_formatted());
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_spdlog_RingBuffer_Read);

} // namespace
