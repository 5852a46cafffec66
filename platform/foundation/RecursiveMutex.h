// RecursiveMutex: a re-entrant mutex for short critical sections that many threads enter, such as a logger's.
//
// Its owner may lock it again and it is free after as many unlocks as locks, like std::recursive_mutex; unlike
// that one, a thread that finds it taken spins briefly before it sleeps (glibc's adaptive mutex), which keeps
// threads that take turns at a busy lock from paying a sleep and a wake-up every time. Meets the standard Lockable
// requirements:
//
//   RecursiveMutex lock;
//   std::lock_guard guard(lock);
#pragma once

#include <atomic>
#include <pthread.h>
#include <thread>

class RecursiveMutex {
public:
  RecursiveMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~RecursiveMutex() { pthread_mutex_destroy(&mutex_); }
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() {
    // Only this thread can have stored its own id, so a relaxed read answers "do I hold it?" exactly.
    if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      ++depth_;
      return;
    }
    pthread_mutex_lock(&mutex_);
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() {
    if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      ++depth_;
      return true;
    }
    if (pthread_mutex_trylock(&mutex_) != 0)
      return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() {
    if (--depth_ > 0)
      return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
  }

private:
  pthread_mutex_t mutex_;
  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;
};
