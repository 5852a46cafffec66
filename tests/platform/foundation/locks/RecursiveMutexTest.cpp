#include "platform/foundation/locks/RecursiveMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

TEST(RecursiveMutex, OwnerReentersAndOthersWaitUntilEveryLockIsReleased) {
  RecursiveMutex mutex;
  auto tryFromAnotherThread = [&] {
    return std::async(std::launch::async,
                      [&] {
                        bool taken = mutex.try_lock();
                        if (taken)
                          mutex.unlock();
                        return taken;
                      })
        .get();
  };
  mutex.lock();
  EXPECT_TRUE(mutex.try_lock());
  mutex.lock();
  EXPECT_FALSE(tryFromAnotherThread());
  mutex.unlock();
  mutex.unlock();
  EXPECT_FALSE(tryFromAnotherThread());
  mutex.unlock();
  EXPECT_TRUE(tryFromAnotherThread());
}

TEST(RecursiveMutex, KeepsACounterConsistentAcrossThreads) {
  RecursiveMutex mutex;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      std::lock_guard outer(mutex);
      std::lock_guard inner(mutex);
      ++counter;
    }
  };
  auto a = std::async(std::launch::async, work);
  auto b = std::async(std::launch::async, work);
  a.get();
  b.get();
  EXPECT_EQ(counter, 40000);
}

// Threads that queue behind a lock held long enough for them to stop spinning go to sleep on it; each release must
// wake one of them, or the joins below never return.
TEST(RecursiveMutex, SleepingWaitersAreAllWokenAndExcludeEachOther) {
  RecursiveMutex mutex;
  constexpr int kThreads = 4, kRounds = 2000;
  std::atomic<int> started{0};
  long counter = 0;
  mutex.lock();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      started.fetch_add(1);
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard guard(mutex);
        ++counter;
      }
    });
  while (started.load() < kThreads)
    std::this_thread::yield();
  // Every waiter spins a bounded number of rounds before it sleeps; this keeps the lock well past that.
  for (int i = 0; i < 1000; ++i)
    std::this_thread::yield();
  EXPECT_EQ(counter, 0);
  mutex.unlock();
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}
