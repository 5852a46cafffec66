#include "platform/process/MainThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

struct RecordHolder {
  MainThreadRecord record;
  std::atomic<bool> published{false};
  std::mutex lock;
};

RecordHolder& holder() {
  // Never destroyed: a signal handler or a late background thread may still read it while the process exits.
  static RecordHolder* const instance = new RecordHolder;
  return *instance;
}

// Takes the record when called on the initial thread; Linux gives that thread the process id as its thread id.
void recordIfOnMainThread() {
  RecordHolder& h = holder();
  if (h.published.load(std::memory_order_acquire))
    return;
  std::lock_guard guard(h.lock);
  if (h.published.load(std::memory_order_relaxed))
    return;
  const pid_t self = currentKernelThreadId();
  if (self != getpid())
    return;
  MainThreadRecord record;
  record.thread = pthread_self();
  record.threadId = self;
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0)
    record.pageSize = static_cast<std::size_t>(page);
  pthread_attr_t attributes;
  if (pthread_getattr_np(record.thread, &attributes) == 0) {
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &base, &size) == 0 && base != nullptr && size > 0) {
      record.stackLow = reinterpret_cast<std::uintptr_t>(base);
      record.stackHigh = record.stackLow + size;
    }
    pthread_attr_destroy(&attributes);
  }
  record.recorded = true;
  h.record = record;
  h.published.store(true, std::memory_order_release);
}

// Runs while the program loads, on the initial thread, before any thread of ours exists.
[[gnu::used]] const bool kRecordedAtLoad = (recordIfOnMainThread(), true);

} // namespace

const MainThreadRecord& mainThreadRecord() {
  recordIfOnMainThread();
  // Until the record is published (a first call on another thread), callers see the empty one: the holder's may
  // still be written by a later call on the initial thread.
  static const MainThreadRecord kNotRecorded;
  const RecordHolder& h = holder();
  return h.published.load(std::memory_order_acquire) ? h.record : kNotRecorded;
}

pid_t currentKernelThreadId() noexcept {
  return static_cast<pid_t>(syscall(SYS_gettid));
}
