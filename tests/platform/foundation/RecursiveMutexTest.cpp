/*
 * Checks RecursiveMutex in two ways. The owning thread may lock it again, and another thread gets
 * it only after every lock is matched by an unlock. Two threads taking it twice per step also keep
 * a shared counter exact.
 */
#include "platform/foundation/RecursiveMutex.h"

#include <gtest/gtest.h>

#include <future>

TEST(RecursiveMutex, OwnerReentersAndOthersWaitUntilEveryLockIsReleased) {
  RecursiveMutex mutex;
  // The probe has to run on another thread, because on the owner try_lock succeeds by reentry. A
  // lock it does take is released at once, so the probe leaves nothing held.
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
  // Two workers of 20000 steps each give 40000.
  EXPECT_EQ(counter, 40000);
}
