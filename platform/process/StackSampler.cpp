#include "platform/process/StackSampler.h"

#include "platform/process/MainThread.h"

#include <fcntl.h>
#include <link.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t kMaxCodeRanges = 256;
// The scan between the stack pointer and the first frame record covers at most this much stack.
constexpr std::uintptr_t kScanLimit = 4096;
// How many times a broken chain is taken up again further up the stack.
constexpr int kMaxResumes = 16;
constexpr std::uintptr_t kScanBudget = 4 * kScanLimit;

struct SamplerState {
  // Copied from the main thread's record before the handler is installed: the handler may not call anything that
  // could lock.
  pid_t mainThreadId = 0;
  pthread_t mainThread{};
  // Where the kernel tells whether the main thread is blocked, and where.
  char syscallPath[64] = {};
  std::uintptr_t stackLow = 0;
  std::uintptr_t stackHigh = 0;
  std::size_t pageSize = 4096;
  // The code of the program and of the libraries loaded when sampling began: a library loaded later is not
  // scanned for return addresses (the frame chain still runs through it). Fixed, since a late handler may read it.
  CodeRange code[kMaxCodeRanges];
  std::size_t codeCount = 0;

  // The sequence number of the request in flight; 0 when none. The handler claims a request by swapping in 0, so
  // that one request is answered at most once and a signal that comes late finds nothing to do.
  std::atomic<std::uint64_t> requested{0};
  // The sequence number of the last answer, published after `count` and `frames` are written.
  std::atomic<std::uint64_t> answered{0};
  std::atomic<std::size_t> count{0};
  std::uint64_t frames[kMaxSampledFrames] = {};
  sem_t answerPosted;

  // The sampling lock: one request at a time, and its answer read before the next request is made. Only sampling
  // threads take it, never the handler.
  std::mutex lock;
  std::uint64_t nextSequence = 1;
};

// Set once, before the handler is installed; never destroyed, as a signal may still come while the process exits.
std::atomic<SamplerState*> gSampler{nullptr};

// Also reads the main thread's stack from another thread, while the main thread may write it: a word read as it
// changes makes at worst a wrong address in the sample, never a fault, as all reads stay inside the live stack.
__attribute__((no_sanitize("address", "undefined", "thread"))) std::uint64_t readWord(std::uintptr_t address) noexcept {
  std::uint64_t word;
  __builtin_memcpy(&word, reinterpret_cast<const void*>(address), sizeof word);
  return word;
}

struct InterruptedRegisters {
  std::uint64_t programCounter = 0;
  std::uint64_t framePointer = 0;
  std::uint64_t stackPointer = 0;
};

InterruptedRegisters registersOf(const ucontext_t* context) noexcept {
  InterruptedRegisters registers;
#if defined(__x86_64__)
  registers.programCounter = static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
  registers.framePointer = static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_RBP]);
  registers.stackPointer = static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  registers.programCounter = context->uc_mcontext.pc;
  registers.framePointer = context->uc_mcontext.regs[29];
  registers.stackPointer = context->uc_mcontext.sp;
#else
#error "stack sampling knows the registers of x86-64 and arm64 only"
#endif
  return registers;
}

void onSamplingSignal(int, siginfo_t*, void* context) {
  const int savedErrno = errno;
  SamplerState* sampler = gSampler.load(std::memory_order_acquire);
  // Another thread may receive the signal when someone outside sends it to the process: only the main thread's
  // own stack can be walked here.
  if (sampler != nullptr && currentKernelThreadId() == sampler->mainThreadId) {
    const std::uint64_t sequence = sampler->requested.exchange(0, std::memory_order_acq_rel);
    if (sequence != 0) {
      const InterruptedRegisters registers = registersOf(static_cast<const ucontext_t*>(context));
      const std::size_t count = sampleFrames(registers.programCounter, registers.stackPointer, registers.framePointer,
                                             sampler->stackLow, sampler->stackHigh, sampler->pageSize, sampler->code,
                                             sampler->codeCount, sampler->frames, kMaxSampledFrames);
      sampler->count.store(count, std::memory_order_relaxed);
      sampler->answered.store(sequence, std::memory_order_release);
      sem_post(&sampler->answerPosted);
    }
  }
  errno = savedErrno;
}

// The sampler, its handler installed; null when the main thread is unknown or the handler cannot be installed.
SamplerState* installedSampler() {
  static SamplerState* const sampler = []() -> SamplerState* {
    const MainThreadRecord& main = mainThreadRecord();
    if (!main.recorded)
      return nullptr;
    auto* state = new SamplerState;
    state->mainThreadId = main.threadId;
    state->mainThread = main.thread;
    std::snprintf(state->syscallPath, sizeof state->syscallPath, "/proc/self/task/%d/syscall",
                  static_cast<int>(main.threadId));
    state->stackLow = main.stackLow;
    state->stackHigh = main.stackHigh;
    state->pageSize = main.pageSize;
    state->codeCount = loadedCodeRanges(state->code, kMaxCodeRanges);
    if (sem_init(&state->answerPosted, 0, 0) != 0) {
      delete state;
      return nullptr;
    }
    gSampler.store(state, std::memory_order_release);
    struct sigaction action = {};
    action.sa_sigaction = onSamplingSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(stackSamplingSignal(), &action, nullptr) != 0)
      return nullptr; // the state stays reachable through gSampler; nothing will signal it
    return state;
  }();
  return sampler;
}

timespec monotonicDeadline(std::chrono::nanoseconds timeout) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto clamped = std::max(timeout, std::chrono::nanoseconds::zero());
  const auto total = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) +
                     std::min(clamped, std::chrono::nanoseconds(std::chrono::hours(24 * 365)));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total);
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(seconds.count());
  deadline.tv_nsec = static_cast<long>((total - seconds).count());
  return deadline;
}

} // namespace

int stackSamplingSignal() noexcept {
  return SIGRTMIN + 5;
}

std::uint64_t stripPointerAuthentication(std::uint64_t address) noexcept {
#if defined(__aarch64__)
  // Linux on arm64 gives user space at most 48 address bits (52 only with large pages and an opt-in mapping hint);
  // the signature of a signed return address sits above them.
  return address & ((std::uint64_t{1} << 48) - 1);
#else
  return address;
#endif
}

namespace {

// Where a walk along the frame-pointer chain ended.
struct ChainEnd {
  std::size_t count = 0;         // return addresses stored
  bool broken = false;           // ended on a record that led nowhere, not at the end of the chain or of the buffer
  std::uintptr_t resumeFrom = 0; // where a broken chain may be looked for again: above the last good record
};

// Follows the chain from `frame` by the rules of walkFramePointers, storing the return addresses. With code ranges
// given, a record whose return address does not follow a call in known code is no frame record (code without frame
// pointers left a value in the frame register that happened to point into the stack): the chain is broken there.
ChainEnd walkChain(std::uint64_t frame, std::uintptr_t readableLow, std::uintptr_t readableHigh, std::size_t pageSize,
                   const CodeRange* ranges, std::size_t rangeCount, std::uint64_t* out, std::size_t capacity) noexcept {
  ChainEnd end;
  end.resumeFrom = readableLow;
  if (frame == 0 || (frame & 1) != 0)
    return end;
  constexpr std::uint64_t kRecordSize = 2 * sizeof(std::uint64_t);
  while (end.count < capacity) {
    if (frame < readableLow || readableHigh < kRecordSize || frame > readableHigh - kRecordSize) {
      end.broken = true;
      break;
    }
    const std::uint64_t next = readWord(static_cast<std::uintptr_t>(frame));
    const std::uint64_t returnAddress = readWord(static_cast<std::uintptr_t>(frame + sizeof(std::uint64_t)));
    // Where code ranges are known, a small return address is no end of the chain on this system (threads start
    // with a zero frame register instead) but a value that frameless code left behind: the chain is broken.
    if (returnAddress < pageSize) {
      end.broken = rangeCount > 0;
      break;
    }
    if (rangeCount > 0 && !looksLikeReturnAddress(returnAddress, ranges, rangeCount)) {
      end.broken = true;
      break;
    }
    out[end.count++] = stripPointerAuthentication(returnAddress);
    end.resumeFrom = static_cast<std::uintptr_t>(frame) + kRecordSize;
    if (next <= frame || (next & 1) != 0) {
      end.broken = true;
      break;
    }
    frame = next;
  }
  return end;
}

} // namespace

std::size_t walkFramePointers(std::uint64_t programCounter, std::uint64_t framePointer, std::uintptr_t readableLow,
                              std::uintptr_t readableHigh, std::size_t pageSize, std::uint64_t* out,
                              std::size_t capacity) noexcept {
  if (capacity == 0)
    return 0;
  out[0] = stripPointerAuthentication(programCounter);
  const ChainEnd end = walkChain(stripPointerAuthentication(framePointer), readableLow, readableHigh, pageSize, nullptr,
                                 0, out + 1, capacity - 1);
  return 1 + end.count;
}

namespace {

__attribute__((no_sanitize("address", "undefined", "thread"))) std::uint8_t readByte(std::uintptr_t address) noexcept {
  return *reinterpret_cast<const volatile std::uint8_t*>(address);
}

// The instruction ending at `end` is a call: the forms compilers emit for direct calls, calls through a register,
// through memory addressed by a register with or without displacement, and through the global offset table.
bool endsWithCall(std::uintptr_t end) noexcept {
#if defined(__x86_64__)
  auto byte = [end](int back) { return readByte(end - static_cast<std::uintptr_t>(back)); };
  // ModRM with reg field 2 (the /2 of "call r/m64") and the given mod.
  auto callModRm = [](std::uint8_t modrm, int mod) { return (modrm & 0x38) == 0x10 && (modrm >> 6) == mod; };
  if (byte(5) == 0xE8) // call rel32
    return true;
  if (byte(6) == 0xFF && (byte(5) == 0x15 || callModRm(byte(5), 2))) // call *disp32(%rip) / *disp32(%reg)
    return true;
  if (byte(7) == 0xFF && callModRm(byte(6), 2) && (byte(6) & 7) == 4) // call *disp32(%reg,%reg,s)
    return true;
  if (byte(3) == 0xFF && callModRm(byte(2), 1)) // call *disp8(%reg)
    return true;
  if (byte(4) == 0xFF && callModRm(byte(3), 1) && (byte(3) & 7) == 4) // call *disp8(%reg,%reg,s)
    return true;
  if (byte(2) == 0xFF && (callModRm(byte(1), 3) || callModRm(byte(1), 0))) // call *%reg / *(%reg)
    return true;
  if ((byte(3) & 0xF0) == 0x40 && byte(2) == 0xFF && (callModRm(byte(1), 3) || callModRm(byte(1), 0)))
    return true; // the same with a REX prefix (r8-r15)
  return false;
#elif defined(__aarch64__)
  const std::uint32_t instruction =
      static_cast<std::uint32_t>(readByte(end - 4)) | static_cast<std::uint32_t>(readByte(end - 3)) << 8 |
      static_cast<std::uint32_t>(readByte(end - 2)) << 16 | static_cast<std::uint32_t>(readByte(end - 1)) << 24;
  if ((instruction & 0xFC000000u) == 0x94000000u) // bl
    return true;
  if ((instruction & 0xFFFFFC1Fu) == 0xD63F0000u) // blr
    return true;
  return (instruction & 0xFEFFF800u) == 0xD63F0800u; // blraa, blrab, blraaz, blrabz
#else
  (void)end;
  return false;
#endif
}

} // namespace

bool looksLikeReturnAddress(std::uint64_t address, const CodeRange* ranges, std::size_t rangeCount) noexcept {
  const std::uint64_t plain = stripPointerAuthentication(address);
  // Most stack words (small numbers, stack addresses) lie outside all code: rejected at once.
  if (rangeCount == 0 || plain < ranges[0].begin || plain >= ranges[rangeCount - 1].end)
    return false;
  // The last range that begins at or below the address; the ranges are sorted and do not overlap.
  std::size_t lowIndex = 0, highIndex = rangeCount;
  while (lowIndex < highIndex) {
    const std::size_t middle = lowIndex + (highIndex - lowIndex) / 2;
    if (ranges[middle].begin <= plain)
      lowIndex = middle + 1;
    else
      highIndex = middle;
  }
  if (lowIndex == 0)
    return false;
  const CodeRange& range = ranges[lowIndex - 1];
  return plain >= range.begin + 8 && plain < range.end && endsWithCall(static_cast<std::uintptr_t>(plain));
}

std::size_t scanForReturnAddresses(std::uintptr_t from, std::uintptr_t to, const CodeRange* ranges,
                                   std::size_t rangeCount, std::uint64_t* out, std::size_t capacity) noexcept {
  std::size_t count = 0;
  from = (from + 7) & ~std::uintptr_t{7};
  for (std::uintptr_t at = from; count < capacity && to >= 8 && at <= to - 8; at += 8) {
    const std::uint64_t word = readWord(at);
    if (looksLikeReturnAddress(word, ranges, rangeCount))
      out[count++] = stripPointerAuthentication(word);
  }
  return count;
}

namespace {

// Scans the words in [from, end) upwards for return addresses. One that sits in a frame record (the word before it,
// inside the stack from `low`, points further up the stack below `high`) ends the scan: the record's address is
// returned for the chain to go on from. The others are stored (the callers of functions that save no record) while
// there is room. Returns 0 when no record was found.
std::uint64_t scanToFrameRecord(std::uintptr_t from, std::uintptr_t end, std::uintptr_t low, std::uintptr_t high,
                                const CodeRange* ranges, std::size_t rangeCount, std::uint64_t* out, std::size_t& count,
                                std::size_t capacity) noexcept {
  for (std::uintptr_t at = (from + 7) & ~std::uintptr_t{7}; count < capacity && at + 8 <= end; at += 8) {
    const std::uint64_t word = readWord(at);
    if (!looksLikeReturnAddress(word, ranges, rangeCount))
      continue;
    const std::uint64_t before = at >= low + 8 ? readWord(at - 8) : 0;
    if (before > at - 8 && before < high && (before & 1) == 0)
      return at - 8;
    out[count++] = stripPointerAuthentication(word);
  }
  return 0;
}

} // namespace

std::size_t sampleFrames(std::uint64_t programCounter, std::uint64_t stackPointer, std::uint64_t framePointer,
                         std::uintptr_t stackLow, std::uintptr_t stackHigh, std::size_t pageSize,
                         const CodeRange* ranges, std::size_t rangeCount, std::uint64_t* out,
                         std::size_t capacity) noexcept {
  if (capacity == 0)
    return 0;
  out[0] = stripPointerAuthentication(programCounter);
  // Live frame records lie between the stack pointer and the top of the stack. A stack pointer outside the recorded
  // stack (an alternate signal stack, a coroutine's own stack) leaves only the program counter.
  if (stackPointer < stackLow || stackPointer >= stackHigh)
    return 1;
  const auto low = static_cast<std::uintptr_t>(stackPointer);
  // All scans together read at most kScanBudget bytes, which bounds the main thread's pause: a stack whose outer
  // frames lie in code without frame pointers would otherwise be scanned 4 KiB at a time up to its top.
  std::uintptr_t budget = kScanBudget;
  auto scanEnd = [&](std::uintptr_t from) {
    const std::uintptr_t length = std::min({kScanLimit, budget, stackHigh - from});
    budget -= length;
    return from + length;
  };
  std::size_t count = 1;
  std::uint64_t frame = stripPointerAuthentication(framePointer);
  if (frame > low && frame < stackHigh) {
    if (frame - low <= kScanLimit)
      count += scanForReturnAddresses(low, static_cast<std::uintptr_t>(frame), ranges, rangeCount, out + count,
                                      capacity - count);
  } else {
    // The frame register holds no frame of this stack: code without frame pointers (the C library's) was using it
    // for something else. Scan up from the stack pointer to the first frame record.
    frame = scanToFrameRecord(low, scanEnd(low), low, stackHigh, ranges, rangeCount, out, count, capacity);
  }
  // A chain that breaks inside code without frame pointers (a library's wrapper, a sanitizer's interceptor) goes on
  // at the next frame record above the last one read, a bounded number of times.
  for (int resumed = 0; frame != 0 && count < capacity; ++resumed) {
    const ChainEnd end = walkChain(frame, low, stackHigh, pageSize, ranges, rangeCount, out + count, capacity - count);
    count += end.count;
    if (!end.broken || resumed == kMaxResumes || count >= capacity || end.resumeFrom >= stackHigh)
      break;
    const std::uint64_t previous = frame;
    frame = scanToFrameRecord(end.resumeFrom, scanEnd(end.resumeFrom), low, stackHigh, ranges, rangeCount, out, count,
                              capacity);
    if (frame == previous) // the same false record again: nothing above it to go on with
      break;
  }
  return count;
}

std::size_t loadedCodeRanges(CodeRange* out, std::size_t capacity) {
  struct Collector {
    CodeRange* out;
    std::size_t capacity;
    std::size_t count;
  } collector{out, capacity, 0};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* c = static_cast<Collector*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum && c->count < c->capacity; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0)
            continue;
          const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
          c->out[c->count++] = CodeRange{begin, begin + header.p_memsz};
        }
        return 0;
      },
      &collector);
  std::sort(out, out + collector.count, [](const CodeRange& a, const CodeRange& b) { return a.begin < b.begin; });
  return collector.count;
}

namespace {

// What the kernel reports of a thread in /proc/self/task/<id>/syscall: "running", or, for a thread that is blocked,
// the system call's number and arguments (or -1 outside a system call) followed by its stack pointer and program
// counter.
struct BlockedThread {
  bool blocked = false;
  std::uint64_t stackPointer = 0;
  std::uint64_t programCounter = 0;
  char line[256] = {};
};

// False when the report cannot be read (an older kernel, a restricted /proc): then only the signal can tell.
bool readBlockedThread(const char* path, BlockedThread& state) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0)
    return false;
  ssize_t length;
  do
    length = ::read(file, state.line, sizeof state.line - 1);
  while (length < 0 && errno == EINTR);
  ::close(file);
  if (length <= 0)
    return false;
  state.line[length] = '\0';
  state.blocked = false;
  if (std::strncmp(state.line, "running", 7) == 0)
    return true;
  // The last two fields are the stack pointer and the program counter.
  std::uint64_t fields[2] = {};
  int seen = 0;
  for (char* at = state.line; *at != '\0';) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(at, &end, 0);
    if (end == at)
      break;
    fields[0] = fields[1];
    fields[1] = value;
    ++seen;
    at = end;
  }
  if (seen < 3)
    return false;
  state.blocked = true;
  state.stackPointer = fields[0];
  state.programCounter = fields[1];
  return true;
}

enum class ReadOutcome { sampled, running, unknown };

// The frame register of a thread the kernel holds, which /proc does not report. The C library's frameless code
// leaves the register as its caller set it, and saves it on the stack when it needs the register itself: the first
// word above the stack pointer that points further up to a frame record (whose second word is a return address) is
// taken for it. A real frame record found first gives its next frame, the same value. 0 when none lies within
// kScanLimit.
std::uint64_t savedFrameRegister(std::uintptr_t stackPointer, std::uintptr_t stackHigh, const CodeRange* ranges,
                                 std::size_t rangeCount) noexcept {
  const std::uintptr_t end = std::min(stackHigh, stackPointer + kScanLimit);
  for (std::uintptr_t at = (stackPointer + 7) & ~std::uintptr_t{7}; at + 8 <= end; at += 8) {
    const std::uint64_t word = readWord(at);
    if (word > at && stackHigh >= 16 && word <= stackHigh - 16 && (word & 7) == 0 &&
        looksLikeReturnAddress(readWord(static_cast<std::uintptr_t>(word) + 8), ranges, rangeCount))
      return word;
  }
  return 0;
}

// Walks the stack of a main thread that is blocked, from the state the kernel saved, without interrupting it: a
// signal would end a sleep, a poll or a wait early (none of them is restarted), the very stall being reported.
// The frame register is not reported: the walk starts from the copy the C library's frameless code saved (above),
// and scans past those wrappers as the handler does. The report is read again after the walk: when it
// changed, the thread moved while its stack was read, and the walk is made again.
ReadOutcome sampleBlockedMainThread(const SamplerState& sampler, std::vector<std::uint64_t>& frames) {
  constexpr int kAttempts = 8;
  BlockedThread before;
  BlockedThread after;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!readBlockedThread(sampler.syscallPath, before))
      return ReadOutcome::unknown;
    if (!before.blocked)
      return ReadOutcome::running;
    frames.resize(kMaxSampledFrames);
    std::uint64_t framePointer = 0;
    if (before.stackPointer >= sampler.stackLow && before.stackPointer < sampler.stackHigh)
      framePointer = savedFrameRegister(static_cast<std::uintptr_t>(before.stackPointer), sampler.stackHigh,
                                        sampler.code, sampler.codeCount);
    const std::size_t count =
        sampleFrames(before.programCounter, before.stackPointer, framePointer, sampler.stackLow, sampler.stackHigh,
                     sampler.pageSize, sampler.code, sampler.codeCount, frames.data(), kMaxSampledFrames);
    frames.resize(count);
    if (!readBlockedThread(sampler.syscallPath, after))
      return ReadOutcome::unknown;
    if (std::strcmp(before.line, after.line) == 0)
      return ReadOutcome::sampled;
  }
  // Blocked each time it was looked at, but never twice in the same place: the last walk is as good as any.
  return ReadOutcome::sampled;
}

} // namespace

std::vector<std::uint64_t> sampleMainThreadStack(std::chrono::nanoseconds timeout) {
  SamplerState* sampler = installedSampler();
  if (sampler == nullptr)
    return {};
  // Allocated before the main thread is interrupted, so that nothing it holds (the allocator's locks) matters.
  std::vector<std::uint64_t> frames;
  frames.reserve(kMaxSampledFrames);
  std::lock_guard guard(sampler->lock);
  // The main thread sampling itself is running by definition; its signal comes back before pthread_kill returns.
  if (currentKernelThreadId() != sampler->mainThreadId) {
    switch (sampleBlockedMainThread(*sampler, frames)) {
    case ReadOutcome::sampled:
      return frames;
    case ReadOutcome::running:
    case ReadOutcome::unknown:
      frames.clear();
      break;
    }
  }
  // Only a running thread gets the signal. One that blocks between the look and the signal's arrival may still see
  // its call end early; the handler's SA_RESTART restarts the calls that can be restarted.
  const std::uint64_t sequence = sampler->nextSequence++;
  sampler->requested.store(sequence, std::memory_order_release);
  if (pthread_kill(sampler->mainThread, stackSamplingSignal()) != 0) {
    std::uint64_t expected = sequence;
    sampler->requested.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    return {};
  }
  const timespec deadline = monotonicDeadline(timeout);
  while (true) {
    if (sem_clockwait(&sampler->answerPosted, CLOCK_MONOTONIC, &deadline) == 0) {
      // A post may belong to an earlier request that was answered after its sampler gave up.
      if (sampler->answered.load(std::memory_order_acquire) != sequence)
        continue;
      const std::size_t count = sampler->count.load(std::memory_order_relaxed);
      frames.assign(sampler->frames, sampler->frames + count);
      return frames;
    }
    if (errno == EINTR)
      continue;
    // Given up. Withdraw the request so that a signal delivered later does nothing; if the handler has already
    // claimed it, its answer carries this sequence number and the next sampler drops it.
    std::uint64_t expected = sequence;
    sampler->requested.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    return {};
  }
}
