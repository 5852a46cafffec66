// The main-thread watchdog against a main thread that this test program holds or lets run. The monotonic clock is
// stopped and moved by hand, so the timer, the pings and the checks come due exactly when a test says; the main
// thread "stalls" simply by not running its loop while a helper thread moves the clock. Stack samples are real.
#include "CRKit/diagnostics/launches/CRMainThreadWatchdog.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/bundles/NSUserDefaults.h"
#include "platform/foundation/time/MonotonicClock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryContainer.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// The function the main thread is stuck in while a test holds it: the samples must name it. External linkage puts it
// in the dynamic symbol table, where dladdr looks (the suite links with -rdynamic).
[[gnu::noinline]] void crWatchdogTestHoldMainThread(const std::function<void()>& whileHeld);

void crWatchdogTestHoldMainThread(const std::function<void()>& whileHeld) {
  std::thread helper(whileHeld);
  helper.join();
  asm volatile("" ::: "memory"); // keeps the join from becoming the function's last jump
}

namespace {

// Each test process gets its own application container, so that the stored stall mark starts absent. Child
// processes inherit their parent's.
class ContainerEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (std::getenv("CR_CONTAINER_DIR") == nullptr)
      created_ = std::make_unique<TemporaryContainer>();
  }
  void TearDown() override { created_.reset(); }

private:
  std::unique_ptr<TemporaryContainer> created_;
};
const auto* const kContainer = ::testing::AddGlobalTestEnvironment(new ContainerEnvironment);

bool stallMarked() {
  return NSUserDefaults::standardUserDefaults()->boolForKey(CRMainThreadWatchdog::kStalledMainThreadKey);
}

// What the watchdog handed to its callback, and where it ran.
struct Callbacks {
  std::mutex lock;
  std::vector<std::vector<std::uint64_t>> samples;
  bool ranOnMainThread = false;

  CRMainThreadWatchdog::Block block() {
    return [this](const std::vector<std::uint64_t>& frames) {
      std::lock_guard guard(lock);
      samples.push_back(frames);
      ranOnMainThread = ranOnMainThread || isMainThread();
    };
  }
  std::size_t count() {
    std::lock_guard guard(lock);
    return samples.size();
  }
  std::vector<std::uint64_t> sample(std::size_t index) {
    std::lock_guard guard(lock);
    return samples.at(index);
  }
};

std::vector<std::string> symbolNames(const std::vector<std::uint64_t>& frames) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Dl_info info{};
    // A return address points just past its call.
    const std::uint64_t address = i == 0 ? frames[i] : frames[i] - 1;
    names.push_back(dladdr(reinterpret_cast<void*>(address), &info) && info.dli_sname ? info.dli_sname : "?");
  }
  return names;
}

bool names(const std::vector<std::uint64_t>& frames, const std::string& function, std::string* listing) {
  bool found = false;
  for (const std::string& name : symbolNames(frames)) {
    *listing += name + "\n";
    found = found || name.find(function) != std::string::npos;
  }
  return found;
}

// Moves the stopped clock on the main thread, which answers pings as they come: a responsive main thread.
void runResponsively(MonotonicClock::duration total) {
  for (auto done = MonotonicClock::duration::zero(); done < total; done += 100ms)
    MonotonicClock::advance(100ms);
}

// Moves the stopped clock while the main thread stays stuck in crWatchdogTestHoldMainThread.
void stallFor(MonotonicClock::duration total, const std::function<void()>& atTheEnd = {}) {
  crWatchdogTestHoldMainThread([&] {
    for (auto done = MonotonicClock::duration::zero(); done < total; done += 100ms)
      MonotonicClock::advance(100ms);
    if (atTheEnd)
      atTheEnd();
  });
}

// The first tick fires on the clock's own thread as soon as the watchdog starts; its ping then waits on the main
// queue. Waits for that event (not for an amount of time).
void awaitFirstPing() {
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!MainRunLoop::shared().hasPendingWork()) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the watchdog sent no ping";
    std::this_thread::yield();
  }
}

class CRMainThreadWatchdogTest : public ::testing::Test {
protected:
  void SetUp() override { MonotonicClock::stop(); }
  void TearDown() override {
    MainRunLoop::shared().runUntilIdle();
    MonotonicClock::resume();
  }
  Callbacks callbacks;
};

TEST_F(CRMainThreadWatchdogTest, AStallIsReportedOnceWithTheBlockingFunctionAndMarkedUntilTheMainThreadRuns) {
  auto watchdog = CRMainThreadWatchdog::initWithPollingInterval(0.2, 0.5, callbacks.block());
  EXPECT_FALSE(stallMarked());

  std::size_t callbacksDuringStall = 0;
  bool markedDuringStall = false;
  stallFor(2s, [&] {
    callbacksDuringStall = callbacks.count();
    markedDuringStall = stallMarked();
  });
  // Ten ticks passed while the ping stayed unanswered: one stall, one callback.
  EXPECT_EQ(callbacksDuringStall, 1u);
  EXPECT_TRUE(markedDuringStall);
  MainRunLoop::shared().runUntilIdle(); // the main thread runs again: the ping, then the recovery step
  EXPECT_FALSE(stallMarked());

  ASSERT_EQ(callbacks.count(), 1u);
  const std::vector<std::uint64_t> frames = callbacks.sample(0);
  EXPECT_GE(frames.size(), 1u);
  EXPECT_LE(frames.size(), 512u);
  std::string listing;
  EXPECT_TRUE(names(frames, "crWatchdogTestHoldMainThread", &listing)) << listing;
  EXPECT_FALSE(callbacks.ranOnMainThread);

  // Answered pings for a while: nothing more is reported.
  runResponsively(3s);
  EXPECT_EQ(callbacks.count(), 1u);
  EXPECT_FALSE(stallMarked());

  // A later stall is reported again.
  stallFor(1s);
  EXPECT_EQ(callbacks.count(), 2u);
  EXPECT_TRUE(stallMarked());
  MainRunLoop::shared().runUntilIdle();
  EXPECT_FALSE(stallMarked());
}

TEST_F(CRMainThreadWatchdogTest, AResponsiveMainThreadIsNeverReported) {
  auto watchdog = CRMainThreadWatchdog::initWithPollingInterval(0.2, 0.5, callbacks.block());
  runResponsively(10s);
  EXPECT_EQ(callbacks.count(), 0u);
  EXPECT_FALSE(stallMarked());
}

TEST_F(CRMainThreadWatchdogTest, APingIsJudgedOnlyByItsOwnCheck) {
  auto watchdog = CRMainThreadWatchdog::initWithPollingInterval(0.2, 0.5, callbacks.block());
  awaitFirstPing();
  MainRunLoop::shared().runUntilIdle(); // the first ping is answered at once

  std::size_t atHalfASecond = 0, afterTheSecondCheck = 0;
  crWatchdogTestHoldMainThread([&] {
    // The tick at 0.2 s sends a second ping; the first ping's check at 0.5 s finds a ping unanswered, but a newer
    // one, which has been waiting only 0.3 s.
    MonotonicClock::advance(550ms);
    atHalfASecond = callbacks.count();
    // The second ping's own check at 0.7 s declares the stall.
    MonotonicClock::advance(200ms);
    afterTheSecondCheck = callbacks.count();
  });
  EXPECT_EQ(atHalfASecond, 0u);
  EXPECT_EQ(afterTheSecondCheck, 1u);
}

TEST_F(CRMainThreadWatchdogTest, ChecksAlreadyScheduledDoNothingOnceTheWatchdogIsStoppedOrGone) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "released" : "stopped");
    Callbacks seen;
    auto watchdog = CRMainThreadWatchdog::initWithPollingInterval(0.2, 0.5, seen.block());
    awaitFirstPing(); // the first check is now scheduled for 0.5 s
    crWatchdogTestHoldMainThread([&] {
      if (release)
        watchdog.reset();
      else
        watchdog->stopPolling();
      MonotonicClock::advance(2s);
    });
    EXPECT_EQ(seen.count(), 0u);
    EXPECT_FALSE(stallMarked());
    MainRunLoop::shared().runUntilIdle();
  }
}

TEST_F(CRMainThreadWatchdogTest, TheCallbackMayReleaseTheLastReferenceToItsWatchdog) {
  auto holder = std::make_shared<Ref<CRMainThreadWatchdog>>();
  std::atomic<int> calls{0};
  *holder = CRMainThreadWatchdog::initWithPollingInterval(0.2, 0.5, [holder, &calls](const auto&) {
    ++calls;
    holder->reset(); // destroyed on its own queue, inside its own callback: stopping must not wait for the queue
  });
  std::weak_ptr<CRMainThreadWatchdog> watched = *holder;
  stallFor(1s);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(watched.expired());
  MainRunLoop::shared().runUntilIdle();
  stallFor(2s);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(stallMarked());
}

TEST_F(CRMainThreadWatchdogTest, StartsPollingWithTheDefaultsOnItsOwnQueueAndStopsTheTimer) {
  auto watchdog = CRMainThreadWatchdog::initWithBlock(callbacks.block());
  EXPECT_EQ(watchdog->pollingInterval(), 4.0);
  EXPECT_EQ(watchdog->stallingThreshold(), 6.0);
  ASSERT_NE(watchdog->timerQueue(), nullptr);
  EXPECT_STREQ(dispatch_queue_get_label(watchdog->timerQueue()), "com.corvane.CRKit.Watchdog");
  ASSERT_NE(watchdog->pollingSource(), nullptr);
  EXPECT_EQ(dispatch_source_testcancel(watchdog->pollingSource()), 0);
  watchdog->stopPolling();
  EXPECT_EQ(dispatch_source_testcancel(watchdog->pollingSource()), 1);
  watchdog->stopPolling(); // again: nothing changes

  // With the defaults, a stall is declared six seconds after the unanswered ping.
  auto defaults = CRMainThreadWatchdog::initWithBlock(callbacks.block());
  std::size_t before = 0;
  stallFor(5900ms, [&] { before = callbacks.count(); });
  EXPECT_EQ(before, 0u);
  stallFor(200ms);
  EXPECT_EQ(callbacks.count(), 1u);
}

// Child processes of the test below; they run only when it starts them.
TEST(CRMainThreadWatchdogChild, DISABLED_KilledDuringAStall) {
  MonotonicClock::stop();
  Callbacks callbacks;
  auto watchdog = CRMainThreadWatchdog::initWithPollingInterval(0.2, 0.5, callbacks.block());
  stallFor(1s, [&] {
    if (callbacks.count() == 1 && stallMarked())
      ::kill(::getpid(), SIGKILL); // ends here, the main thread still stuck
  });
  FAIL() << "no stall was declared";
}

TEST(CRMainThreadWatchdogChild, DISABLED_ReadsThePreviousRunsStall) {
  const char* expected = std::getenv("CR_WATCHDOG_EXPECT_STALLED");
  ASSERT_NE(expected, nullptr);
  const bool stalled = std::string(expected) == "1";
  EXPECT_EQ(CRMainThreadWatchdog::appTerminatedWhileStalled(), stalled);
  auto watchdog = CRMainThreadWatchdog::initWithBlock([](const auto&) {});
  // The new run's watchdog resets the stored mark, on disk too, but the answer stays the previous run's.
  EXPECT_FALSE(stallMarked());
  EXPECT_FALSE(NSUserDefaults::defaultsWithPath(NSUserDefaults::standardUserDefaultsPath())
                   ->boolForKey(CRMainThreadWatchdog::kStalledMainThreadKey));
  EXPECT_EQ(CRMainThreadWatchdog::appTerminatedWhileStalled(), stalled);
  watchdog->stopPolling();
}

TEST(CRMainThreadWatchdogLaunchTest, ARunKilledDuringAStallIsReportedByTheNextRunOnly) {
  TemporaryFolder folder("cr-watchdog-runs");
  const ProcessEnvironment container = {{"CR_CONTAINER_DIR", folder.string()}};
  auto run = [&](const char* test, const char* expectStalled) {
    auto environment = container;
    environment.emplace_back("CR_WATCHDOG_EXPECT_STALLED", expectStalled);
    return runProcess({currentExecutable(), "--gtest_also_run_disabled_tests",
                       std::string("--gtest_filter=CRMainThreadWatchdogChild.") + test},
                      environment);
  };

  // A first run knows of no stall.
  ProcessResult first = run("DISABLED_ReadsThePreviousRunsStall", "0");
  EXPECT_EQ(first.exitStatus, 0) << first.output << first.errors;

  ProcessResult killed = run("DISABLED_KilledDuringAStall", "");
  EXPECT_EQ(killed.exitStatus, -1) << "expected to be killed\n" << killed.output << killed.errors;

  ProcessResult next = run("DISABLED_ReadsThePreviousRunsStall", "1");
  EXPECT_EQ(next.exitStatus, 0) << next.output << next.errors;

  // That run ended normally with no stall under way.
  ProcessResult after = run("DISABLED_ReadsThePreviousRunsStall", "0");
  EXPECT_EQ(after.exitStatus, 0) << after.output << after.errors;
}

} // namespace
