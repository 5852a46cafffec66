/*
 * Checks CRTimer against a provider whose time the test sets by hand: start, split and stop
 * arithmetic, and what a stopped timer answers. It also checks the default provider and
 * timeForBlock against the stopped monotonic clock, the exception raised for a missing block, and
 * CRDateProvider against a fixed platform clock.
 */
#include "CRKit/diagnostics/launches/CRTimer.h"

#include "CRKit/diagnostics/launches/CRDateProvider.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/time/Clock.h"
#include "platform/foundation/time/MonotonicClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// A clock that the test sets by hand.
class ManualTimeProvider : public CRTimeIntervalProvider {
public:
  double currentTime() const override { return now; }
  // Starts at 100 rather than 0, so a split taken from a stopped timer's zero split time shows up
  // as 100 and not as 0.
  double now = 100;
};

TEST(CRTimer, StartSplitAndStopFollowTheProvidersClock) {
  auto clock = std::make_shared<ManualTimeProvider>();
  auto timer = CRTimer::initWithTimeProvider(clock);
  EXPECT_EQ(timer->timeProvider(), clock);
  // Stop on a timer that was never started answers 0 rather than a difference from the clock.
  EXPECT_EQ(timer->stop(), 0) << "a timer that never started";
  EXPECT_FALSE(timer->isRunning());

  timer->start();
  EXPECT_TRUE(timer->isRunning());
  EXPECT_EQ(timer->startTime(), 100);
  EXPECT_EQ(timer->splitTime(), 100);
  clock->now = 101.5;
  timer->start(); // already running: keeps the first start
  EXPECT_EQ(timer->startTime(), 100);

  // 101.5 - 100 = 1.5, and the split time moves to 101.5, so the next split at 104 gives 104 -
  // 101.5 = 2.5.
  EXPECT_EQ(timer->split(), 1.5);
  clock->now = 104;
  EXPECT_EQ(timer->split(), 2.5) << "the second split counts from the first";
  EXPECT_EQ(timer->splitTime(), 104);
  clock->now = 110;
  // 110 - 100 = 10; stopping then clears both start and split time to 0, and a second stop answers
  // 0 again.
  EXPECT_EQ(timer->stop(), 10) << "stop counts from start, not from the last split";
  EXPECT_FALSE(timer->isRunning());
  EXPECT_EQ(timer->startTime(), 0);
  EXPECT_EQ(timer->splitTime(), 0);
  EXPECT_EQ(timer->stop(), 0);
}

TEST(CRTimer, SplitDoesNotRequireARunningTimer) {
  auto clock = std::make_shared<ManualTimeProvider>();
  auto timer = CRTimer::initWithTimeProvider(clock);
  EXPECT_EQ(timer->split(), 100) << "from the zero split time of a stopped timer";
  clock->now = 103;
  // The first split moved the split time from 0 to 100, so 103 - 100 = 3 even though the timer
  // never ran.
  EXPECT_EQ(timer->split(), 3);
  EXPECT_FALSE(timer->isRunning());
}

TEST(CRTimer, TheDefaultProviderAndTimeForBlockReadTheMonotonicClock) {
  // Stopped so that only advance moves the time; it is resumed at the end so later tests in the
  // same process see a running clock.
  MonotonicClock::stop();
  auto provider = CRDefaultTimeProvider::init();
  const double before = provider->currentTime();
  MonotonicClock::advance(std::chrono::milliseconds(1500));
  // 1500 ms on the monotonic clock reads as 1.5 seconds from the provider.
  EXPECT_DOUBLE_EQ(provider->currentTime() - before, 1.5);

  bool ran = false;
  const double took = CRTimer::timeForBlock([&] {
    ran = true;
    MonotonicClock::advance(std::chrono::seconds(2));
  });
  EXPECT_TRUE(ran);
  EXPECT_DOUBLE_EQ(took, 2.0);
  EXPECT_TRUE(as<CRDefaultTimeProvider>(CRTimer::init()->timeProvider()));
  MonotonicClock::resume();
}

TEST(CRTimer, TimeForBlockWithoutABlockRaisesTheParameterAssertion) {
  try {
    CRTimer::timeForBlock(nullptr);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), NSInvalidArgumentException);
    // rfind with position 0 matches only at the start, so this is a prefix check; the line number
    // after "CRTimer:" is left open.
    EXPECT_EQ(e.reason().rfind("Parameter assertion failure: block in +[CRTimer timeForBlock:] on line CRTimer:", 0),
              0u)
        << e.reason();
    // The reason ends in ". " with nothing after it.
    EXPECT_EQ(e.reason().substr(e.reason().size() - 2), ". ") << "the message is empty";
  }
}

TEST(CRDateProvider, AnswersThePlatformsCurrentMoment) {
  // The platform clock is fixed, and advance(10) adds exactly ten seconds; reset restores it for
  // later tests.
  PlatformClock::setFixedNow(1'700'000'000.5);
  auto provider = CRDateProvider::dateProvider();
  EXPECT_EQ(provider->currentDate()->timeIntervalSince1970(), 1'700'000'000.5);
  PlatformClock::advance(10);
  EXPECT_EQ(provider->currentDate()->timeIntervalSince1970(), 1'700'000'010.5);
  PlatformClock::reset();
}

} // namespace
