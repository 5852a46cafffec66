// Messages per second through the shared CRLogger, beside spdlog's synchronous logger writing the same line.
//
// CRLogger/Discard: routing and message formatting only (the target drops the message).
// CRLogger/Output: the full log line of CROutputLogger, written to standard output pointed at /dev/null.
// spdlog/File: spdlog's mutex-guarded basic file logger with a pattern that prints the identical line to /dev/null.
#include "CRKit/diagnostics/logging/CROutputLogger.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

class DiscardingTarget : public CRLoggerTarget {
public:
  void outputString(std::string_view message, const char*, std::int32_t, std::uint64_t, std::string_view) override {
    benchmark::DoNotOptimize(message.data());
  }
};

// Points standard output at /dev/null for the timed loop (the benchmark's own report goes to stdout afterwards).
// The stream is fully buffered meanwhile, as in a process started with its output at /dev/null and as spdlog's file
// is: once the report has gone to a terminal the C library buffers stdout by line, which would time one write(2)
// per message against spdlog's one per buffer. The terminal's line buffering comes back afterwards.
class StdoutToDevNull {
public:
  StdoutToDevNull() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
    std::setvbuf(stdout, nullptr, _IOFBF, 0);
  }
  ~StdoutToDevNull() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    std::setvbuf(stdout, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, 0);
  }

private:
  int saved_;
};

void logLoop(benchmark::State& state) {
  std::int64_t i = 0;
  for (auto _ : state)
    CRLogger::sharedLogger().logWithFormat("request %lld done", 2, "Fetch", 12, "Net", ++i);
  state.SetItemsProcessed(state.iterations());
}

void BM_CRLogger_Discard(benchmark::State& state) {
  static Ref<CRLoggerTarget> target;
  if (state.thread_index() == 0) {
    target = std::make_shared<DiscardingTarget>();
    CRLogger::sharedLogger().registerTarget(target, CRLogLevelDebug);
  }
  logLoop(state);
  if (state.thread_index() == 0)
    CRLogger::sharedLogger().unregisterTarget(target);
}
BENCHMARK(BM_CRLogger_Discard)->Threads(1)->Threads(2)->UseRealTime();

void BM_CRLogger_Output(benchmark::State& state) {
  static Ref<CRLoggerTarget> target;
  static std::unique_ptr<StdoutToDevNull> redirect;
  if (state.thread_index() == 0) {
    redirect = std::make_unique<StdoutToDevNull>();
    target = std::make_shared<CROutputLogger>();
    CRLogger::sharedLogger().registerTarget(target, CRLogLevelDebug);
  }
  logLoop(state);
  if (state.thread_index() == 0) {
    CRLogger::sharedLogger().unregisterTarget(target);
    redirect.reset();
  }
}
BENCHMARK(BM_CRLogger_Output)->Threads(1)->Threads(2)->UseRealTime();

void BM_spdlog_File(benchmark::State& state) {
  static std::shared_ptr<spdlog::logger> logger;
  if (state.thread_index() == 0) {
    logger = std::make_shared<spdlog::logger>("bench",
                                              std::make_shared<spdlog::sinks::basic_file_sink_mt>("/dev/null", false));
    logger->set_pattern("%H:%M:%S.%e [WARNING] [Net/Fetch:12] %v");
    logger->set_level(spdlog::level::trace);
  }
  std::int64_t i = 0;
  for (auto _ : state)
    logger->warn("request {} done", ++i);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0)
    logger.reset();
}
BENCHMARK(BM_spdlog_File)->Threads(1)->Threads(2)->UseRealTime();

} // namespace
