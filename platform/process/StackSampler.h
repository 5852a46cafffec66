// StackSampler: the main thread's call stack as code addresses, read from another thread while the main thread
// keeps its own state. The main-thread watchdog calls it when the main thread stops answering.
//
//   std::vector<std::uint64_t> frames = sampleMainThreadStack();  // innermost first, at most 512, maybe empty
//   Dl_info info;
//   if (!frames.empty() && dladdr(reinterpret_cast<void*>(frames[0]), &info))
//     report(info.dli_sname);
//
// How: a main thread blocked in the kernel (a system call, a wait) is not disturbed: the kernel reports its saved
// stack pointer and program counter (/proc/self/task/<id>/syscall), and the stack is read from there. The frame
// register is not reported: the first word above the stack pointer that points further up the stack to a frame
// record stands for it (frameless code saves the register it was given there), and the walk goes on as below. The
// report is read again afterwards to see that the thread stayed where it was. A running main thread instead
// gets a real-time signal (`stackSamplingSignal`), since its registers change as they are read. A signal would end
// a sleep, a poll or a wait early, and sampling must not end the stall it reports.
//
// The signal: the sampler sends the main thread a real-time signal (`stackSamplingSignal`); its handler takes the
// program counter, stack pointer and frame pointer of the interrupted code from the signal's context, and follows the
// chain of saved frame pointers into a fixed buffer made beforehand, then posts a semaphore. Every build keeps frame
// pointers, but a function that needs no stack frame (a leaf, or a C library wrapper around a system call, which is
// where a blocked main thread sits) saves no frame record, and the chain would skip its caller, the very function
// that blocks. So the words between the stack pointer and the first frame record are scanned for return addresses
// first: a word counts when it points into executable code just after a call instruction.
//
// Contract:
// - Safe from any thread, also from the main thread itself. Samples are taken one at a time under one lock.
// - The list is empty when the main thread was not recorded at load time (MainThread.h), or when it is running and
//   the signal cannot be sent or no answer comes within `timeout` (the main thread blocks the signal). An answer
//   that comes after its sampler gave up is recognised by its sequence number and dropped.
// - The handler allocates nothing, takes no lock and logs nothing; it reads memory only inside the main thread's
//   recorded stack, between the interrupted stack pointer and the stack's top, so a broken chain ends the walk
//   instead of faulting.
// - The handler is installed (SA_SIGINFO | SA_RESTART) on the first sample and stays for the life of the process;
//   system calls the signal interrupts are restarted. A thread that blocks between the look at its state and the
//   signal's arrival can still see a call that is never restarted (a sleep, a poll) end early; that window is short.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kMaxSampledFrames = 512;

// The signal the sampler sends: SIGRTMIN + 5, clear of the few real-time signals that libraries commonly take.
int stackSamplingSignal() noexcept;

// The main thread's call stack, innermost first (see above).
std::vector<std::uint64_t> sampleMainThreadStack(std::chrono::nanoseconds timeout = std::chrono::seconds(1));

// The walk the signal handler makes, given the interrupted program counter and frame pointer and the range of memory
// it may read ([readableLow, readableHigh)). Stores the program counter, then, from the frame pointer, the return
// address of each frame record (two words: the next frame address, the return address). It ends the walk: before it
// starts when the frame pointer is zero or odd; when a record does not lie wholly inside the readable range; when a
// return address is below `pageSize` (not stored); after storing a return address whose next frame address is not
// above the current one or is odd; and when `capacity` addresses are held. Returns the number stored.
// Async-signal-safe.
std::size_t walkFramePointers(std::uint64_t programCounter, std::uint64_t framePointer, std::uintptr_t readableLow,
                              std::uintptr_t readableHigh, std::size_t pageSize, std::uint64_t* out,
                              std::size_t capacity) noexcept;

// A range of executable code, [begin, end).
struct CodeRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

// True when `address` lies inside one of `ranges` (sorted by their beginning, not overlapping; with the 8 bytes
// before it) and the instruction just before it is
// a call, so that it can be a return address. Reads only code inside the ranges. Async-signal-safe.
bool looksLikeReturnAddress(std::uint64_t address, const CodeRange* ranges, std::size_t rangeCount) noexcept;

// Scans the words in [from, to) (both inside readable stack memory) upwards for return addresses as above, storing
// them innermost first; at most `capacity`. Async-signal-safe.
std::size_t scanForReturnAddresses(std::uintptr_t from, std::uintptr_t to, const CodeRange* ranges,
                                   std::size_t rangeCount, std::uint64_t* out, std::size_t capacity) noexcept;

// The whole walk of the handler: the program counter, the return addresses scanned between the stack pointer and the
// frame pointer (none when they lie more than 4 KiB apart), then the frame-pointer chain by the rules of
// `walkFramePointers`. A frame pointer that is not above the stack pointer inside the stack was used for something
// else by code without frame pointers: then the scan goes up from the stack pointer (4 KiB at most) until the first
// return address that sits in a frame record (the word before it pointing further up the stack), and the chain
// starts from that record. A chain that breaks inside code without frame pointers (a record whose next frame is not
// above it or lies outside the stack, or whose return address is small or follows no call in known code) is taken
// up again the same way from just above the last good record, at most 16 times and 16 KiB of scanning in all. The
// readable range is the stack from the stack pointer to `stackHigh`; a stack pointer outside [stackLow, stackHigh)
// leaves only the program counter. Async-signal-safe.
std::size_t sampleFrames(std::uint64_t programCounter, std::uint64_t stackPointer, std::uint64_t framePointer,
                         std::uintptr_t stackLow, std::uintptr_t stackHigh, std::size_t pageSize,
                         const CodeRange* ranges, std::size_t rangeCount, std::uint64_t* out,
                         std::size_t capacity) noexcept;

// The executable ranges of the program and the libraries loaded now, sorted, at most `capacity`; returns the count.
std::size_t loadedCodeRanges(CodeRange* out, std::size_t capacity);

// An address with the pointer-authentication bits of this processor removed. Only arm64 signs code addresses in
// their upper bits; everywhere else the address is returned unchanged, so that no real address is cut.
std::uint64_t stripPointerAuthentication(std::uint64_t address) noexcept;
