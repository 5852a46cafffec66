// StackSampler: the main thread's call stack as code addresses, read from another thread while the main thread
// keeps its own state. The main-thread watchdog calls it when the main thread stops answering.
//
//   std::vector<std::uint64_t> frames = sampleMainThreadStack();  // innermost first, at most 512, maybe empty
//   Dl_info info;
//   if (!frames.empty() && dladdr(reinterpret_cast<void*>(frames[0]), &info))
//     report(info.dli_sname);
//
// How: the sampler sends the main thread a real-time signal (`stackSamplingSignal`); its handler takes the program
// counter and frame pointer of the interrupted code from the signal's context, follows the chain of saved frame
// pointers into a fixed buffer made beforehand, and posts a semaphore. Every build keeps frame pointers, so the
// chain runs through our own code; code built without them (parts of the C library) may end it early.
//
// Contract:
// - Safe from any thread, also from the main thread itself. Samples are taken one at a time under one lock.
// - The list is empty when the main thread was not recorded at load time (MainThread.h), when the signal cannot be
//   sent, or when no answer comes within `timeout` (the main thread blocks the signal, or is stopped). An answer
//   that comes after its sampler gave up is recognised by its sequence number and dropped.
// - The handler allocates nothing, takes no lock and logs nothing; it reads memory only inside the main thread's
//   recorded stack, between the interrupted stack pointer and the stack's top, so a broken chain ends the walk
//   instead of faulting.
// - The handler is installed (SA_SIGINFO | SA_RESTART) on the first sample and stays for the life of the process;
//   system calls the signal interrupts are restarted.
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

// An address with the pointer-authentication bits of this processor removed. Only arm64 signs code addresses in
// their upper bits; everywhere else the address is returned unchanged, so that no real address is cut.
std::uint64_t stripPointerAuthentication(std::uint64_t address) noexcept;
