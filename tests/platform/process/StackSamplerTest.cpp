// The main thread's record and the sampling of its stack: the frame-pointer walk on made-up stacks, then real
// samples of this program's main thread (gtest runs the tests on it) taken from a helper thread.
#include "platform/process/StackSampler.h"
#include "platform/process/MainThread.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Named by the samples below: external linkage, so that dladdr finds them in the dynamic symbol table (-rdynamic).
[[gnu::noinline]] void crSamplerTestSpinUntil(const std::atomic<bool>& released);
[[gnu::noinline]] void crSamplerTestCallsSpinner(const std::atomic<bool>& released);
[[gnu::noinline]] void crSamplerTestWaitInPoll(int readEnd);
[[gnu::noinline]] std::vector<std::uint64_t> crSamplerTestSampleHere();
[[gnu::noinline]] int crSamplerTestUsleep(int readEnd, int writeEnd);
[[gnu::noinline]] int crSamplerTestNanosleep(int readEnd, int writeEnd);
[[gnu::noinline]] int crSamplerTestPoll(int readEnd, int writeEnd);
[[gnu::noinline]] int crSamplerTestReadPipe(int readEnd, int writeEnd);
[[gnu::noinline]] int crSamplerTestConditionWait(int readEnd, int writeEnd);

// Each of these blocks the calling thread for kBlockingWait (the pipe read until a byte comes) and returns what its
// call returned (the condition wait: 0 when it timed out, 1 when it woke before), with errno as the call left it.
// Long enough that a loaded machine (the test command runs suites side by side) still lets the sampler look several
// times in the first quarter of the wait.
constexpr auto kBlockingWait = std::chrono::milliseconds(200);

int crSamplerTestUsleep(int, int) {
  const int result = ::usleep(static_cast<useconds_t>(std::chrono::microseconds(kBlockingWait).count()));
  asm volatile("" ::: "memory");
  return result;
}

int crSamplerTestNanosleep(int, int) {
  const timespec wait{0, static_cast<long>(std::chrono::nanoseconds(kBlockingWait).count())};
  const int result = ::nanosleep(&wait, nullptr);
  asm volatile("" ::: "memory");
  return result;
}

int crSamplerTestPoll(int readEnd, int) {
  pollfd entry{readEnd, POLLIN, 0};
  const int result = ::poll(&entry, 1, static_cast<int>(kBlockingWait.count()));
  asm volatile("" ::: "memory");
  return result;
}

int crSamplerTestReadPipe(int readEnd, int) {
  char byte = 0;
  const int result = static_cast<int>(::read(readEnd, &byte, 1));
  asm volatile("" ::: "memory");
  return result;
}

int crSamplerTestConditionWait(int, int) {
  std::mutex mutex;
  std::condition_variable condition;
  std::unique_lock lock(mutex);
  const int result = condition.wait_for(lock, kBlockingWait) == std::cv_status::timeout ? 0 : 1;
  asm volatile("" ::: "memory");
  return result;
}

void crSamplerTestSpinUntil(const std::atomic<bool>& released) {
  while (!released.load(std::memory_order_acquire))
    asm volatile("" ::: "memory");
}

void crSamplerTestCallsSpinner(const std::atomic<bool>& released) {
  crSamplerTestSpinUntil(released);
  asm volatile("" ::: "memory"); // keeps the call from becoming a jump
}

void crSamplerTestWaitInPoll(int readEnd) {
  pollfd entry{readEnd, POLLIN, 0};
  while (::poll(&entry, 1, -1) < 0) {
  }
  asm volatile("" ::: "memory");
}

std::vector<std::uint64_t> crSamplerTestSampleHere() {
  auto frames = sampleMainThreadStack();
  asm volatile("" ::: "memory");
  return frames;
}

namespace {

// The names of the functions at the sampled addresses, innermost first ("" where dladdr knows none). A return
// address points just past its call, so it is looked up one byte earlier.
std::vector<std::string> symbolNames(const std::vector<std::uint64_t>& frames) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Dl_info info{};
    const std::uint64_t address = i == 0 ? frames[i] : frames[i] - 1;
    names.push_back(dladdr(reinterpret_cast<void*>(address), &info) && info.dli_sname ? info.dli_sname : "");
  }
  return names;
}

// True when the kernel reports the main thread sleeping (state S or D in /proc/self/task/<id>/stat).
bool mainThreadIsAsleep() {
  const std::string path = "/proc/self/task/" + std::to_string(mainThreadRecord().threadId) + "/stat";
  std::ifstream file(path);
  std::string stat;
  std::getline(file, stat);
  // The state follows the command name, which is in parentheses and may itself hold spaces or parentheses.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size())
    return false;
  return stat[close + 2] == 'S' || stat[close + 2] == 'D';
}

// The position of the first name containing `part`, or -1.
long positionOf(const std::vector<std::string>& names, const std::string& part) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i].find(part) != std::string::npos)
      return static_cast<long>(i);
  return -1;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names)
    text += (name.empty() ? "?" : name) + "\n";
  return text;
}

// A stack made up in memory: word i lies at address(i); a frame record at i is the pair (next, return address).
struct FakeStack {
  std::vector<std::uint64_t> words = std::vector<std::uint64_t>(64, 0);
  std::uint64_t address(std::size_t index) const { return reinterpret_cast<std::uint64_t>(&words[index]); }
  void record(std::size_t at, std::uint64_t next, std::uint64_t returnAddress) {
    words[at] = next;
    words[at + 1] = returnAddress;
  }
  std::uintptr_t low() const { return static_cast<std::uintptr_t>(address(0)); }
  std::uintptr_t high() const { return static_cast<std::uintptr_t>(address(0) + words.size() * 8); }
};

constexpr std::uint64_t kPc = 0x401000;
constexpr std::size_t kPage = 4096;

struct WalkCase {
  const char* name;
  // Fills the stack and returns the frame pointer to start from.
  std::uint64_t (*setUp)(FakeStack&);
  std::vector<std::uint64_t> expected;
  // Narrows the readable range: words [lowWord, highWord) of the stack; highWord 0 means the whole stack.
  std::size_t lowWord = 0, highWord = 0;
};

TEST(StackWalkTest, FollowsTheFramePointerChainAndStopsWhereTheRulesSay) {
  const WalkCase cases[] = {
      {"a chain of three records ending in a null frame",
       [](FakeStack& s) {
         s.record(2, s.address(6), 0x401100);
         s.record(6, s.address(10), 0x401200);
         s.record(10, 0, 0x401300);
         return s.address(2);
       },
       {kPc, 0x401100, 0x401200, 0x401300}},
      {"a zero frame pointer leaves the program counter", [](FakeStack&) { return std::uint64_t{0}; }, {kPc}},
      {"an odd frame pointer leaves the program counter",
       [](FakeStack& s) {
         s.record(2, 0, 0x401100);
         return s.address(2) + 1;
       },
       {kPc}},
      {"a return address below the page size is not stored and ends the walk",
       [](FakeStack& s) {
         s.record(2, s.address(6), 0x401100);
         s.record(6, s.address(10), kPage - 1);
         s.record(10, 0, 0x401300);
         return s.address(2);
       },
       {kPc, 0x401100}},
      {"a return address at the page size is stored",
       [](FakeStack& s) {
         s.record(2, 0, kPage);
         return s.address(2);
       },
       {kPc, kPage}},
      {"an odd next frame ends the walk after its return address",
       [](FakeStack& s) {
         s.record(2, s.address(6) + 1, 0x401100);
         s.record(6, 0, 0x401200);
         return s.address(2);
       },
       {kPc, 0x401100}},
      {"a next frame below the current one ends the walk after its return address",
       [](FakeStack& s) {
         s.record(2, s.address(6), 0x401100);
         s.record(6, s.address(2), 0x401200);
         return s.address(6);
       },
       {kPc, 0x401200}},
      {"a next frame equal to the current one ends the walk after its return address",
       [](FakeStack& s) {
         s.record(6, s.address(6), 0x401200);
         return s.address(6);
       },
       {kPc, 0x401200}},
      {"a record reaching past the readable top is not read",
       [](FakeStack& s) {
         s.record(2, s.address(20), 0x401100);
         s.record(20, s.address(40), 0x401200);
         return s.address(2);
       },
       {kPc, 0x401100},
       0,
       21},
      {"a frame below the readable bottom is not read",
       [](FakeStack& s) {
         s.record(2, s.address(20), 0x401100);
         s.record(20, 0, 0x401200);
         return s.address(2);
       },
       {kPc},
       4,
       0},
      {"a frame pointing outside the stack is not read",
       [](FakeStack& s) {
         s.record(2, 0x10000, 0x401100);
         return s.address(2);
       },
       {kPc, 0x401100}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStack stack;
    const std::uint64_t frame = c.setUp(stack);
    const std::uintptr_t low = stack.low() + c.lowWord * 8;
    const std::uintptr_t high = c.highWord == 0 ? stack.high() : stack.low() + c.highWord * 8;
    std::uint64_t out[16] = {};
    const std::size_t count = walkFramePointers(kPc, frame, low, high, kPage, out, 16);
    EXPECT_EQ(std::vector<std::uint64_t>(out, out + count), c.expected);
  }
}

TEST(StackWalkTest, HoldsNoMoreThanTheCapacity) {
  // 600 records, each pointing to the next one up the stack.
  std::vector<std::uint64_t> words(2 * 600 + 2, 0);
  for (std::size_t i = 0; i < 600; ++i) {
    words[2 * i] = reinterpret_cast<std::uint64_t>(&words[2 * i + 2]);
    words[2 * i + 1] = 0x500000 + i;
  }
  const auto low = reinterpret_cast<std::uintptr_t>(words.data());
  const auto high = low + words.size() * 8;
  const auto start = reinterpret_cast<std::uint64_t>(words.data());
  std::vector<std::uint64_t> out(1000, 0);

  ASSERT_EQ(walkFramePointers(kPc, start, low, high, kPage, out.data(), kMaxSampledFrames), kMaxSampledFrames);
  EXPECT_EQ(out[0], kPc);
  EXPECT_EQ(out[1], 0x500000u);
  EXPECT_EQ(out[kMaxSampledFrames - 1], 0x500000u + kMaxSampledFrames - 2);
  EXPECT_EQ(out[kMaxSampledFrames], 0u) << "written past the capacity";

  EXPECT_EQ(walkFramePointers(kPc, start, low, high, kPage, out.data(), 1), 1u);
  out[0] = 7;
  EXPECT_EQ(walkFramePointers(kPc, start, low, high, kPage, out.data(), 0), 0u);
  EXPECT_EQ(out[0], 7u);
}

TEST(StackWalkTest, KeepsAddressesAboveThirtyNineBitsWhereNoSignatureBitsExist) {
#if defined(__x86_64__)
  // User-space code of a 64-bit x86 process lies up to 2^47; a 39-bit mask would turn these into other addresses.
  const std::uint64_t pc = 0x7f3a12345678ull, ret = 0x55d0c0ffee42ull;
  FakeStack stack;
  stack.record(2, 0, ret);
  std::uint64_t out[4] = {};
  ASSERT_EQ(walkFramePointers(pc, stack.address(2), stack.low(), stack.high(), kPage, out, 4), 2u);
  EXPECT_EQ(out[0], pc);
  EXPECT_EQ(out[1], ret);
  EXPECT_EQ(stripPointerAuthentication(0x00007fffffffe000ull), 0x00007fffffffe000ull);
#elif defined(__aarch64__)
  // A signed return address carries its signature above the 48 address bits; the address itself is kept whole.
  EXPECT_EQ(stripPointerAuthentication(0x002c7f3a12345678ull), 0x00007f3a12345678ull);
  EXPECT_EQ(stripPointerAuthentication(0x0000ffff12345678ull), 0x0000ffff12345678ull);
#endif
}

#if defined(__x86_64__)
// Made-up code: call instructions of the usual forms at known places, no-ops elsewhere.
struct FakeCode {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(96, 0x90);
  FakeCode() {
    put(10, {0xE8, 1, 2, 3, 4});       // call rel32                 -> returns to 15
    put(30, {0xFF, 0x15, 1, 2, 3, 4}); // call *disp32(%rip)         -> 36
    put(50, {0xFF, 0xD0});             // call *%rax                 -> 52
    put(60, {0x41, 0xFF, 0xD3});       // call *%r11                 -> 63
    put(70, {0xFF, 0x50, 0x08});       // call *8(%rax)              -> 73
    put(80, {0xFF, 0x90, 1, 2, 3, 4}); // call *disp32(%rax)         -> 86
    put(88, {0xFF, 0xE0});             // jmp *%rax (not a call)     -> 90
  }
  void put(std::size_t at, std::initializer_list<std::uint8_t> code) {
    std::copy(code.begin(), code.end(), &bytes[at]);
  }
  std::uint64_t at(std::size_t offset) const { return reinterpret_cast<std::uint64_t>(bytes.data()) + offset; }
  CodeRange range() const {
    return {static_cast<std::uintptr_t>(at(0)), static_cast<std::uintptr_t>(at(bytes.size()))};
  }
};

TEST(StackWalkTest, TakesAWordForAReturnAddressOnlyJustAfterACallInsideTheCode) {
  const FakeCode code;
  const CodeRange range = code.range();
  const struct {
    std::size_t offset;
    bool expected;
  } cases[] = {{15, true}, {36, true},  {52, true},  {63, true},  {73, true},
               {86, true}, {90, false}, {20, false}, {14, false}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(looksLikeReturnAddress(code.at(c.offset), &range, 1), c.expected);
  }
  EXPECT_FALSE(looksLikeReturnAddress(code.at(15), &range, 0)) << "no code known";
  EXPECT_FALSE(looksLikeReturnAddress(code.at(200), &range, 1)) << "outside the code";
  EXPECT_FALSE(looksLikeReturnAddress(0, &range, 1));
}

TEST(StackWalkTest, ScansBelowTheFirstFrameRecordForTheCallersOfFramelessFunctions) {
  const FakeCode code;
  const CodeRange range = code.range();
  const std::uint64_t a = code.at(15), b = code.at(36), c = code.at(52), d = code.at(63), e = code.at(73),
                      f = code.at(86);
  std::uint64_t out[16] = {};
  auto sample = [&](const FakeStack& stack, std::uint64_t stackPointer, std::uint64_t framePointer,
                    std::size_t capacity = 16) {
    const std::size_t count =
        sampleFrames(kPc, stackPointer, framePointer, stack.low(), stack.high(), kPage, &range, 1, out, capacity);
    return std::vector<std::uint64_t>(out, out + count);
  };

  // A frameless function was interrupted: below the first frame record lie its caller's return address, a stale
  // number and a word that points into code but not after a call.
  FakeStack stack;
  stack.words[0] = e;
  stack.words[1] = 0x1234;
  stack.words[2] = code.at(20);
  stack.words[3] = a;
  stack.record(6, stack.address(10), b);
  stack.record(10, 0, c);
  EXPECT_EQ(sample(stack, stack.address(0), stack.address(6)), (std::vector<std::uint64_t>{kPc, e, a, b, c}));
  // Only what lies above the stack pointer is live.
  EXPECT_EQ(sample(stack, stack.address(1), stack.address(6)), (std::vector<std::uint64_t>{kPc, a, b, c}));
  // A stack pointer outside the stack: nothing is read.
  EXPECT_EQ(sample(stack, stack.high() + 64, stack.address(6)), (std::vector<std::uint64_t>{kPc}));
  // The capacity holds for the scan and the chain together.
  EXPECT_EQ(sample(stack, stack.address(0), stack.address(6), 2), (std::vector<std::uint64_t>{kPc, e}));
  EXPECT_EQ(sample(stack, stack.address(0), stack.address(6), 4), (std::vector<std::uint64_t>{kPc, e, a, b}));

  // A frame register that code without frame pointers used for something else (zero, a small number, an address
  // off the stack, an address below the stack pointer): the scan goes up to the first return address that sits in a
  // frame record, and the chain goes on from there.
  FakeStack clobbered;
  clobbered.words[0] = e;
  clobbered.words[1] = code.at(20);
  clobbered.record(4, clobbered.address(8), a);
  clobbered.record(8, clobbered.address(12), b);
  clobbered.record(12, 0, c);
  for (const std::uint64_t garbage :
       {std::uint64_t{0}, std::uint64_t{0x2a}, clobbered.high() + 4096, clobbered.address(0) - 64}) {
    EXPECT_EQ(sample(clobbered, clobbered.address(0), garbage), (std::vector<std::uint64_t>{kPc, e, a, b, c}));
  }

  // A chain that breaks inside frameless code is taken up again at the next frame record above it.
  FakeStack broken;
  broken.record(2, broken.address(6), a);
  broken.record(6, 0, b); // the chain breaks here
  broken.words[9] = c;    // a caller of a frameless function, in no record
  broken.record(14, broken.address(20), d);
  broken.record(20, 0, e);
  EXPECT_EQ(sample(broken, broken.address(0), broken.address(2)), (std::vector<std::uint64_t>{kPc, a, b, c, d, e}));
  // So is a chain led astray: a record whose return address follows no call is not taken; the walk goes on above
  // the last good record.
  FakeStack astray = broken;
  astray.record(6, astray.address(30), b);
  astray.record(30, astray.address(40), 0x401100); // no code there
  EXPECT_EQ(sample(astray, astray.address(0), astray.address(2)), (std::vector<std::uint64_t>{kPc, a, b, c, d, e}));
  // So is a chain led to a record with a small return address, which frameless code left behind.
  broken.record(6, 0, 0);
  EXPECT_EQ(sample(broken, broken.address(0), broken.address(2)), (std::vector<std::uint64_t>{kPc, a, c, d, e}));
  (void)f;
}
#endif

TEST(MainThreadRecordTest, RecordsTheInitialThreadItsStackAndThePageSize) {
  const MainThreadRecord& record = mainThreadRecord();
  ASSERT_TRUE(record.recorded);
  EXPECT_EQ(record.threadId, getpid());
  EXPECT_TRUE(pthread_equal(record.thread, pthread_self()));
  EXPECT_EQ(record.pageSize, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  int local = 0;
  const auto here = reinterpret_cast<std::uintptr_t>(&local);
  EXPECT_LT(record.stackLow, here);
  EXPECT_GT(record.stackHigh, here);

  // Another thread reads the same record, not its own thread.
  std::thread([&] {
    const MainThreadRecord& seen = mainThreadRecord();
    EXPECT_TRUE(seen.recorded);
    EXPECT_TRUE(pthread_equal(seen.thread, record.thread));
    EXPECT_NE(currentKernelThreadId(), getpid());
  }).join();
}

TEST(StackSamplerTest, NamesTheFunctionsTheMainThreadIsRunningInnermostFirst) {
  std::atomic<bool> released{false};
  auto sample = std::async(std::launch::async, [&] {
    // Give the main thread time to reach the spinner: an earlier sample would see the test body instead.
    std::vector<std::uint64_t> frames;
    for (int attempt = 0; attempt < 200; ++attempt) {
      frames = sampleMainThreadStack();
      const auto names = symbolNames(frames);
      if (positionOf(names, "crSamplerTestSpinUntil") == 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    released.store(true, std::memory_order_release);
    return frames;
  });
  crSamplerTestCallsSpinner(released);
  const std::vector<std::uint64_t> frames = sample.get();
  const auto names = symbolNames(frames);
  ASSERT_FALSE(frames.empty());
  EXPECT_LE(frames.size(), kMaxSampledFrames);
  EXPECT_EQ(positionOf(names, "crSamplerTestSpinUntil"), 0) << joined(names);
  EXPECT_EQ(positionOf(names, "crSamplerTestCallsSpinner"), 1) << joined(names);
}

TEST(StackSamplerTest, WalksOutOfASystemCallTheMainThreadIsBlockedIn) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  auto sample = std::async(std::launch::async, [&] {
    std::vector<std::uint64_t> frames;
    for (int attempt = 0; attempt < 200; ++attempt) {
      frames = sampleMainThreadStack();
      if (positionOf(symbolNames(frames), "crSamplerTestWaitInPoll") >= 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const char byte = 1;
    EXPECT_EQ(::write(pipeEnds[1], &byte, 1), 1);
    return frames;
  });
  crSamplerTestWaitInPoll(pipeEnds[0]);
  const auto names = symbolNames(sample.get());
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  EXPECT_GE(positionOf(names, "crSamplerTestWaitInPoll"), 0) << joined(names);
}

// Another thread samples the main thread over and over while it blocks in one of the calls above: the call must end
// as it would unsampled (no EINTR, not before its time, not woken), and the samples taken while it blocks must
// name the function that made it. Sampling starts once the kernel reports the main thread asleep and stops well
// before the call is due to end: a thread seen running gets the signal, and one just going to sleep, or just woken
// but still inside the call (a poll at its timeout), can still see the call end early when the signal arrives in
// that moment, which no look beforehand can rule out.
TEST(StackSamplerTest, SamplingLeavesTheMainThreadsBlockingCallsAsTheyWereAndNamesTheirCaller) {
  struct BlockingCase {
    const char* name;
    int (*call)(int readEnd, int writeEnd);
    int expected;      // what the call returns when it ends undisturbed
    bool endsByItself; // false: it waits for the byte the sampler writes when it stops sampling
  };
  const BlockingCase cases[] = {
      {"crSamplerTestUsleep", crSamplerTestUsleep, 0, true},
      {"crSamplerTestNanosleep", crSamplerTestNanosleep, 0, true},
      {"crSamplerTestPoll", crSamplerTestPoll, 0, true},
      {"crSamplerTestReadPipe", crSamplerTestReadPipe, 1, false},
      {"crSamplerTestConditionWait", crSamplerTestConditionWait, 0, true},
  };
  for (const BlockingCase& c : cases) {
    SCOPED_TRACE(c.name);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::atomic<bool> returned{false};
    auto sampling = std::async(std::launch::async, [&] {
      int samples = 0;
      int naming = 0;
      std::vector<std::string> lastNames;
      for (int look = 0; look < 5000 && !mainThreadIsAsleep(); ++look)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      const auto stopSampling = std::chrono::steady_clock::now() + kBlockingWait / 4;
      // Bounded: a call that never ends fails the test instead of hanging it.
      // The first look is taken however late the sampler got here, as long as the call has not ended.
      for (int attempt = 0; attempt < 2000 && (attempt == 0 || std::chrono::steady_clock::now() < stopSampling) &&
                            !returned.load(std::memory_order_acquire);
           ++attempt) {
        lastNames = symbolNames(sampleMainThreadStack());
        ++samples;
        if (positionOf(lastNames, c.name) >= 0)
          ++naming;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (!c.endsByItself) {
        const char byte = 1;
        EXPECT_EQ(::write(pipeEnds[1], &byte, 1), 1);
      }
      EXPECT_GT(naming, 0) << samples << " samples, the last:\n" << joined(lastNames);
    });
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    const int result = c.call(pipeEnds[0], pipeEnds[1]);
    const int error = errno;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    returned.store(true, std::memory_order_release);
    sampling.get();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(result, c.expected) << std::strerror(error);
    EXPECT_NE(error, EINTR);
    if (c.endsByItself) {
      EXPECT_GE(elapsed, kBlockingWait) << "cut short";
    }
  }
}

TEST(StackSamplerTest, SamplingOnTheMainThreadItselfSeesItsCaller) {
  const auto names = symbolNames(crSamplerTestSampleHere());
  EXPECT_GE(positionOf(names, "crSamplerTestSampleHere"), 0) << joined(names);
}

TEST(StackSamplerTest, ABlockedSignalGivesAnEmptyListInTimeAndTheNextSampleIsFresh) {
  sigset_t sampling;
  sigemptyset(&sampling);
  sigaddset(&sampling, stackSamplingSignal());
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &sampling, nullptr), 0);
  // The main thread keeps running while it is sampled: a blocked main thread is read without the signal.
  std::atomic<bool> sampled{false};
  std::vector<std::uint64_t> unanswered = {1};
  std::thread sampler([&] {
    unanswered = sampleMainThreadStack(std::chrono::milliseconds(50));
    sampled.store(true, std::memory_order_release);
  });
  crSamplerTestSpinUntil(sampled);
  sampler.join();
  EXPECT_TRUE(unanswered.empty());
  // The signal still pending arrives now; the withdrawn request must not be answered into the next one.
  ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &sampling, nullptr), 0);

  std::atomic<bool> released{false};
  auto sample = std::async(std::launch::async, [&] {
    std::vector<std::uint64_t> frames;
    for (int attempt = 0; attempt < 200; ++attempt) {
      frames = sampleMainThreadStack();
      if (positionOf(symbolNames(frames), "crSamplerTestSpinUntil") == 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    released.store(true, std::memory_order_release);
    return frames;
  });
  crSamplerTestSpinUntil(released);
  EXPECT_EQ(positionOf(symbolNames(sample.get()), "crSamplerTestSpinUntil"), 0);
}

} // namespace
