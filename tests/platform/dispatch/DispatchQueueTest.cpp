/*
 * Exercises the dispatch queue, group and semaphore functions against behaviour the tests pin
 * down: concurrent queues run plain blocks side by side while barriers run alone, serial queues
 * run blocks one at a time in submission order, and a shared worker pool serves many queues with a
 * bounded number of threads. Many tests coordinate threads through semaphores with a ten-second
 * timeout, so a broken implementation makes an assertion fail rather than hang the run. Death
 * tests check that self-deadlocking syncs, uncaught exceptions and unbalanced group leaves stop
 * the process with a message naming the queue. Timeout tests stop the monotonic clock, advance it
 * by hand and resume it at the end.
 */
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Long enough that a test which would hang fails instead; never reached by a passing test.
dispatch_time_t inTenSeconds() {
  // NSEC_PER_SEC is cast to a signed 64-bit value so that the delta of 10 × 1'000'000'000 ns is
  // formed as a signed nanosecond offset from now.
  return dispatch_time(DISPATCH_TIME_NOW, 10 * static_cast<std::int64_t>(NSEC_PER_SEC));
}

// Blocks the calling thread until the process ends.
void waitForever() {
  // Nothing ever signals a semaphore created with zero, so this wait never returns; death tests
  // use it to park the main thread while a worker brings the process down.
  dispatch_semaphore_wait(dispatch_semaphore_create(0), DISPATCH_TIME_FOREVER);
}

TEST(ConcurrentQueueTest, RunsBlocksSideBySide) {
  // Each of the two blocks waits for the other: only a queue that runs them at the same time lets both finish.
  auto queue = dispatch_queue_create("com.corvane.test.concurrent", DISPATCH_QUEUE_CONCURRENT);
  EXPECT_EQ(queue->kind(), DispatchQueue::Kind::concurrent);
  auto first = dispatch_semaphore_create(0), second = dispatch_semaphore_create(0);
  auto group = dispatch_group_create();
  std::atomic<int> met{0};
  dispatch_group_async(group, queue, [&] {
    dispatch_semaphore_signal(first);
    if (dispatch_semaphore_wait(second, inTenSeconds()) == 0)
      ++met;
  });
  dispatch_group_async(group, queue, [&] {
    dispatch_semaphore_signal(second);
    if (dispatch_semaphore_wait(first, inTenSeconds()) == 0)
      ++met;
  });
  // If the queue ran the blocks one at a time, the first block would time out after ten seconds
  // waiting for second, and met would end at 1 instead of 2.
  ASSERT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  EXPECT_EQ(met.load(), 2);
}

TEST(ConcurrentQueueTest, ABarrierNeverRunsBesideAnotherBlock) {
  auto queue = dispatch_queue_create("com.corvane.test.barrier", DISPATCH_QUEUE_CONCURRENT);
  // readers and writers count the blocks currently inside read or write; overlaps counts every
  // time a writer met another writer or a reader; maxReaders records the peak reader count.
  std::atomic<int> readers{0}, writers{0}, overlaps{0}, maxReaders{0};
  std::vector<int> written; // touched by barriers only: a data race here is what TSan would see
  auto read = [&] {
    ++readers;
    if (writers.load() != 0)
      ++overlaps;
    int seen = readers.load();
    // The compare-exchange loop raises maxReaders to seen only while seen is larger; a failed
    // exchange reloads m and the loop tests again.
    for (int m = maxReaders.load(); seen > m && !maxReaders.compare_exchange_weak(m, seen);) {
    }
    // Yielding while still counted widens the window in which another block could run, so an
    // overlap is more likely to be caught.
    std::this_thread::yield();
    --readers;
  };
  auto write = [&](int value) {
    // writers++ yields the previous count, so a nonzero value means another write was already
    // inside.
    if (writers++ != 0 || readers.load() != 0)
      ++overlaps;
    written.push_back(value);
    std::this_thread::yield();
    --writers;
  };
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&, t] {
      // Per producer: i%25==0 gives 10 async barriers (0, 25, …, 225) and i%50==13 gives 5 sync
      // barriers (13, 63, 113, 163, 213); these sets are disjoint, and the remaining iterations
      // are reads, those with i%10==7 synchronous.
      for (int i = 0; i < 250; ++i) {
        if (i % 25 == 0)
          dispatch_barrier_async(queue, [&, t, i] { write(t * 1000 + i); });
        else if (i % 50 == 13)
          dispatch_barrier_sync(queue, [&, t, i] { write(t * 1000 + i); });
        else if (i % 10 == 7)
          dispatch_sync(queue, read);
        else
          dispatch_async(queue, read);
      }
    });
  for (auto& p : producers)
    p.join();
  // An empty sync barrier runs only after every block queued before it, including the producers'
  // async barriers and reads, so the counters are final afterwards.
  dispatch_barrier_sync(queue, [] {});
  EXPECT_EQ(overlaps.load(), 0);
  // Four producers times the 15 writes each traced above gives 60.
  EXPECT_EQ(written.size(), 4u * 15u);
  EXPECT_EQ(readers.load(), 0);
}

TEST(ConcurrentQueueTest, BlocksAfterABarrierWaitForItAndBlocksBeforeItFinishFirst) {
  auto queue = dispatch_queue_create("com.corvane.test.barrier-order", DISPATCH_QUEUE_CONCURRENT);
  auto gate = dispatch_semaphore_create(0);
  std::mutex lock;
  std::vector<std::string> order;
  auto note = [&](std::string what) {
    std::lock_guard guard(lock);
    order.push_back(std::move(what));
  };
  // This block holds on gate until the barrier and the after block are both queued; the barrier
  // must wait for it to finish, and the after block must wait for the barrier.
  dispatch_async(queue, [&] {
    dispatch_semaphore_wait(gate, inTenSeconds()); // held open until everything is queued
    note("before");
  });
  dispatch_barrier_async(queue, [&] { note("barrier"); });
  dispatch_async(queue, [&] { note("after"); });
  dispatch_semaphore_signal(gate);
  // Returns once all three blocks have run, so order is complete.
  dispatch_barrier_sync(queue, [] {});
  EXPECT_EQ(order, (std::vector<std::string>{"before", "barrier", "after"}));
}

TEST(SerialQueueTest, SyncRunsOnTheCallerAfterTheBlocksBeforeIt) {
  auto queue = dispatch_queue_create("com.corvane.test.sync");
  std::vector<int> order;
  for (int i = 0; i < 20; ++i)
    dispatch_async(queue, [&, i] { order.push_back(i); });
  std::thread::id ranOn;
  // The sync block runs after the 20 async blocks already queued, and on the calling thread rather
  // than on a worker.
  dispatch_sync(queue, [&] {
    ranOn = std::this_thread::get_id();
    order.push_back(20);
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  ASSERT_EQ(order.size(), 21u);
  for (int i = 0; i <= 20; ++i)
    EXPECT_EQ(order[i], i);
}

TEST(SerialQueueTest, SyncFromABlockOfAnotherQueueAndNestedReadersWork) {
  auto serial = dispatch_queue_create("com.corvane.test.outer");
  auto table = dispatch_queue_create("com.corvane.test.table", DISPATCH_QUEUE_CONCURRENT);
  int value = 0;
  // The outer sync holds the serial queue; syncs onto a different queue from inside it must not be
  // taken for a self-deadlock, and value ends at 1 + 1 = 2.
  dispatch_sync(serial, [&] {
    dispatch_barrier_sync(table, [&] { value = 1; });
    dispatch_sync(table, [&] {
      dispatch_sync(table, [&] { value += 1; }); // a reader inside a reader runs at once
    });
  });
  EXPECT_EQ(value, 2);
}

TEST(WorkerPoolTest, BlocksWaitingForLaterBlocksDoNotStarveThePool) {
  // More waiting blocks than there are cores: the last block, which releases them all, still gets a thread.
  const int waiting = 3 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  auto queue = dispatch_queue_create("com.corvane.test.starve", DISPATCH_QUEUE_CONCURRENT);
  auto release = dispatch_semaphore_create(0);
  auto group = dispatch_group_create();
  std::atomic<int> released{0};
  for (int i = 0; i < waiting; ++i)
    dispatch_group_async(group, queue, [&] {
      if (dispatch_semaphore_wait(release, inTenSeconds()) == 0)
        ++released;
    });
  dispatch_group_async(group, queue, [&] {
    for (int i = 0; i < waiting; ++i)
      dispatch_semaphore_signal(release);
  });
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  EXPECT_EQ(released.load(), waiting);
}

TEST(WorkerPoolTest, ManyQueuesShareFewThreads) {
  std::mutex lock;
  std::set<std::thread::id> threads;
  auto group = dispatch_group_create();
  std::vector<dispatch_queue_t> queues;
  // 64 serial queues with 10 blocks each: 640 blocks in all.
  for (int q = 0; q < 64; ++q) {
    queues.push_back(dispatch_queue_create("com.corvane.test.many." + std::to_string(q)));
    for (int i = 0; i < 10; ++i)
      dispatch_group_async(group, queues.back(), [&] {
        std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
      });
  }
  ASSERT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  // The set of threads that ran blocks is bounded by the core count (at least 2), and the test's
  // own thread never appears because dispatch_group_async only submits.
  EXPECT_LE(threads.size(), static_cast<std::size_t>(std::max(2u, std::thread::hardware_concurrency())));
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(DispatchSyncDeathTest, SyncOntoTheSerialQueueRunningTheCallerStopsNamingTheQueue) {
  // The child uses the worker pool: it must not inherit a parent's pool without its threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The predicate accepts only death by a signal other than SIGABRT, and the expected output names
  // the queue by its label.
  EXPECT_EXIT(
      {
        auto queue = dispatch_queue_create("com.corvane.test.self-sync");
        dispatch_sync(queue, [&] { dispatch_sync(queue, [] {}); });
      },
      [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) != SIGABRT; },
      "dispatch_sync called on the queue \"com.corvane.test.self-sync\" already owned by the current thread");
}

TEST(DispatchSyncDeathTest, DeadlockingSyncsStopTheProcess) {
  // The child uses the worker pool: it must not inherit a parent's pool without its threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // From a worker, not only from a sync caller; a barrier onto the concurrent queue one runs on; the main queue.
  EXPECT_DEATH(
      {
        auto queue = dispatch_queue_create("com.corvane.test.worker-self");
        dispatch_async(queue, [queue] { dispatch_sync(queue, [] {}); });
        waitForever(); // ended by the worker's stop
      },
      "\"com.corvane.test.worker-self\" already owned");
  EXPECT_DEATH(
      {
        auto queue = dispatch_queue_create("com.corvane.test.barrier-self", DISPATCH_QUEUE_CONCURRENT);
        dispatch_sync(queue, [&] { dispatch_barrier_sync(queue, [] {}); });
      },
      "\"com.corvane.test.barrier-self\" already owned");
  // A dispatch_sync onto the main queue from the main thread is the same deadlock, reported with
  // the main queue's label.
  EXPECT_DEATH(dispatch_sync(dispatch_get_main_queue(), [] {}), "main queue \"com.apple.main-thread\"");
}

TEST(DispatchSyncDeathTest, AnExceptionOutOfABlockStopsTheProcessWithItsMessage) {
  // The child uses the worker pool: it must not inherit a parent's pool without its threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exception escaping an async block ends the process with a message carrying the queue label
  // and the exception's text.
  EXPECT_DEATH(
      {
        auto queue = dispatch_queue_create("com.corvane.test.throws");
        dispatch_async(queue, [] { throw std::runtime_error("disk on fire"); });
        waitForever();
      },
      "block of the queue \"com.corvane.test.throws\": disk on fire");
}

TEST(MainQueueSyncTest, SyncOntoTheMainQueueFromAWorkerRunsOnTheMainThread) {
  std::atomic<bool> done{false};
  bool ranOnMain = false;
  std::thread caller([&] {
    // The caller thread blocks in dispatch_sync until the main thread drains the main queue.
    dispatch_sync(dispatch_get_main_queue(), [&] { ranOnMain = isMainThread(); });
    done = true;
  });
  // The main thread keeps draining until done is set; ranOnMain is read only after join.
  while (!done.load())
    MainRunLoop::shared().runUntilIdle();
  caller.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(DispatchGroupTest, NotifyRunsOnceWhenTheLastMemberLeaves) {
  auto group = dispatch_group_create();
  auto queue = dispatch_queue_create("com.corvane.test.group");
  auto done = dispatch_semaphore_create(0);
  std::atomic<int> notified{0};
  // Two enters bring the count to 2 before the notify is registered.
  dispatch_group_enter(group);
  dispatch_group_enter(group);
  dispatch_group_notify(group, queue, [&] {
    ++notified;
    dispatch_semaphore_signal(done);
  });
  dispatch_group_leave(group);
  // After one leave the count is 1, so a wait with DISPATCH_TIME_NOW returns nonzero at once.
  EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
  dispatch_group_leave(group);
  ASSERT_EQ(dispatch_semaphore_wait(done, inTenSeconds()), 0);
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
  // On an empty group a notify goes at once; the earlier one does not run again.
  dispatch_group_notify(group, queue, [&] { dispatch_semaphore_signal(done); });
  ASSERT_EQ(dispatch_semaphore_wait(done, inTenSeconds()), 0);
  // Draining the serial queue means any second run of the first notify would already have been
  // counted.
  dispatch_sync(queue, [] {});
  EXPECT_EQ(notified.load(), 1);
}

TEST(DispatchGroupTest, WaitTimesOutOnTheMonotonicClock) {
  // With the clock stopped, time moves only by advance, so the 2 s timeout is reached exactly at
  // the second advance.
  MonotonicClock::stop();
  auto group = dispatch_group_create();
  dispatch_group_enter(group);
  std::atomic<long> result{-1};
  const dispatch_time_t timeout = dispatch_time(DISPATCH_TIME_NOW, 2 * static_cast<std::int64_t>(NSEC_PER_SEC));
  std::thread waiter([&] { result = dispatch_group_wait(group, timeout); });
  MonotonicClock::advance(1s);
  // After 1 s of the 2 s the waiter has not returned, so result still holds its -1 sentinel.
  EXPECT_EQ(result.load(), -1);
  MonotonicClock::advance(1s);
  waiter.join();
  EXPECT_NE(result.load(), 0);
  dispatch_group_leave(group);
  // With the count back to 0, the wait returns 0 even though its deadline has already passed.
  EXPECT_EQ(dispatch_group_wait(group, timeout), 0);
  MonotonicClock::resume();
}

TEST(DispatchGroupDeathTest, ALeaveWithoutAnEnterStopsTheProcess) {
  // A leave on a group that was never entered is fatal, with a message about leave being called
  // more often than enter.
  EXPECT_DEATH(dispatch_group_leave(dispatch_group_create()), "more often than dispatch_group_enter");
}

TEST(DispatchSemaphoreTest, CountsWaitsAndSignals) {
  // A negative initial value yields nullptr.
  EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
  auto semaphore = dispatch_semaphore_create(2);
  EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0); // a timeout takes nothing
  EXPECT_EQ(dispatch_semaphore_signal(semaphore), 0);                  // nobody was waiting
  EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);

  // A waiter is woken by a signal from another thread, and takes what it was given.
  std::atomic<long> result{-1};
  // Count trace so far: 2, two waits take it to 0, the timed-out wait leaves 0, the signal gives
  // 1, the last wait returns it to 0, so this waiter blocks until the signal below.
  std::thread waiter([&] { result = dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER); });
  dispatch_semaphore_signal(semaphore);
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  // The waiter consumed that single signal, so nothing is left to take.
  EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
}

TEST(DispatchSemaphoreTest, AWaitTimesOutOnlyWhenTheClockReachesItsTimeout) {
  MonotonicClock::stop();
  auto semaphore = dispatch_semaphore_create(0);
  std::atomic<long> result{-1};
  const dispatch_time_t timeout = dispatch_time(DISPATCH_TIME_NOW, 500 * NSEC_PER_MSEC);
  std::thread waiter([&] { result = dispatch_semaphore_wait(semaphore, timeout); });
  // One millisecond short of the 500 ms timeout the waiter has not returned; the next 1 ms reaches
  // the deadline exactly.
  MonotonicClock::advance(499ms);
  EXPECT_EQ(result.load(), -1);
  MonotonicClock::advance(1ms);
  waiter.join();
  EXPECT_NE(result.load(), 0);
  MonotonicClock::resume();
}

} // namespace
