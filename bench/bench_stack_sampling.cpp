// The main thread's pause per stack sample: a signal to the main thread whose handler walks the stack, with the
// kit's walk (frame-pointer chain, scanning below the first record) beside glibc's `backtrace` (the unwinder of the
// C library, reading the unwind tables) in the same handler, at a stack depth of 8 and 64 frames of our own code.
// The benchmark runs on the main thread and signals itself, so each iteration's time is exactly the pause the main
// thread sees: signal delivery, the handler, the return. The counter `frames` checks that both walks see the stack;
// `walk_ns` is the walk's own share of the pause, timed inside the handler.
#include "platform/process/MainThread.h"
#include "platform/process/StackSampler.h"

#include <benchmark/benchmark.h>

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <ctime>

namespace {

enum class Walker { framePointers, glibcBacktrace };

struct HandlerState {
  Walker walker = Walker::framePointers;
  std::uintptr_t stackLow = 0, stackHigh = 0;
  std::size_t pageSize = 4096;
  CodeRange code[256];
  std::size_t codeCount = 0;
  std::uint64_t frames[kMaxSampledFrames];
  void* glibcFrames[kMaxSampledFrames];
  volatile std::size_t lastCount = 0;
  // Time spent walking inside the handler, summed over the iterations: the part of the pause the walk itself costs.
  std::uint64_t walkNanoseconds = 0;
};

std::uint64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}
HandlerState gState;

void onBenchSignal(int, siginfo_t*, void* context) {
  const std::uint64_t start = monotonicNanoseconds();
  if (gState.walker == Walker::glibcBacktrace) {
    gState.lastCount = static_cast<std::size_t>(backtrace(gState.glibcFrames, static_cast<int>(kMaxSampledFrames)));
    gState.walkNanoseconds += monotonicNanoseconds() - start;
    return;
  }
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  const auto pc = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
  const auto fp = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RBP]);
  const auto sp = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  const std::uint64_t pc = uc->uc_mcontext.pc, fp = uc->uc_mcontext.regs[29], sp = uc->uc_mcontext.sp;
#endif
  gState.lastCount = sampleFrames(pc, sp, fp, gState.stackLow, gState.stackHigh, gState.pageSize, gState.code,
                                  gState.codeCount, gState.frames, kMaxSampledFrames);
  gState.walkNanoseconds += monotonicNanoseconds() - start;
}

// The bench's own signal, beside the sampler's, so that the two handlers are measured alone.
int benchSignal() {
  return SIGRTMIN + 6;
}

void setUp(Walker walker) {
  static const bool installed = [] {
    const MainThreadRecord& main = mainThreadRecord();
    gState.stackLow = main.stackLow;
    gState.stackHigh = main.stackHigh;
    gState.pageSize = main.pageSize;
    gState.codeCount = loadedCodeRanges(gState.code, 256);
    // The first backtrace loads the unwinder library; that must not happen inside a measured handler.
    void* warmUp[4];
    backtrace(warmUp, 4);
    struct sigaction action = {};
    action.sa_sigaction = onBenchSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(benchSignal(), &action, nullptr) == 0;
  }();
  (void)installed;
  gState.walker = walker;
}

// Calls itself `depth` times, then runs the measured loop: the stack the handler walks is this deep.
[[gnu::noinline]] void atDepth(int depth, benchmark::State& state) {
  if (depth > 0) {
    atDepth(depth - 1, state);
    benchmark::ClobberMemory(); // keeps the call from becoming a jump
    return;
  }
  const pthread_t self = pthread_self();
  std::size_t frames = 0;
  gState.walkNanoseconds = 0;
  for (auto _ : state) {
    // A signal a thread sends itself is handled before pthread_kill returns.
    pthread_kill(self, benchSignal());
    frames = gState.lastCount;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["walk_ns"] =
      benchmark::Counter(static_cast<double>(gState.walkNanoseconds), benchmark::Counter::kAvgIterations);
}

void BM_MainThreadPause_FramePointerWalk(benchmark::State& state) {
  setUp(Walker::framePointers);
  atDepth(static_cast<int>(state.range(0)), state);
}

void BM_MainThreadPause_GlibcBacktrace(benchmark::State& state) {
  setUp(Walker::glibcBacktrace);
  atDepth(static_cast<int>(state.range(0)), state);
}

// The whole sample as the watchdog takes it, here from the main thread itself: lock, list, signal, semaphore.
void BM_SampleMainThreadStack(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(sampleMainThreadStack());
}

BENCHMARK(BM_MainThreadPause_FramePointerWalk)->Arg(8)->Arg(64);
BENCHMARK(BM_MainThreadPause_GlibcBacktrace)->Arg(8)->Arg(64);
BENCHMARK(BM_SampleMainThreadStack);

} // namespace
