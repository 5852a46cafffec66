// MainThread: what the process knows about its main thread, recorded once while the program loads (static
// initialisers run on the initial thread), so that a background thread can later signal and inspect it.
//
//   const MainThreadRecord& main = mainThreadRecord();
//   if (main.recorded)
//     pthread_kill(main.thread, SIGRTMIN + 5);
//
// Contract:
// - The record is taken by a load-time initialiser of this file and, failing that (a consumer that links the
//   archive selectively and never pulls this file in before `main`), by the first call of `mainThreadRecord` made on
//   the initial thread. A first call made on another thread records nothing: `recorded` stays false and every
//   user of the record must then give up (the stack sampler answers an empty list).
// - `stackLow`/`stackHigh` bound the main thread's stack as `pthread_getattr_np` reports it (zero when it could not
//   be read); `pageSize` is the virtual-memory page size (4096 when the system does not say).
// - Never changes once taken; safe to read from any thread and from a signal handler once `recorded` is true.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct MainThreadRecord {
  bool recorded = false;
  pthread_t thread{};
  pid_t threadId = 0; // the kernel's id of the thread
  std::uintptr_t stackLow = 0;
  std::uintptr_t stackHigh = 0;
  std::size_t pageSize = 4096;
};

// The main thread's record (see above). The first call on the initial thread takes it if load time did not.
const MainThreadRecord& mainThreadRecord();

// The kernel's id of the calling thread; async-signal-safe.
pid_t currentKernelThreadId() noexcept;
