/*
 * Checks NSDate formatting, comparison and arithmetic, and how it reads "now" from the settable
 * PlatformClock. The fixture resets that clock after each test so that a fixed moment never leaks
 * into the next one. The final test flips the fixed moment from one thread while two others read
 * it, and checks that no reader ever sees a value that is neither of the two set.
 */
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/time/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

class NSDateTest : public ::testing::Test {
protected:
  // Returns to the system clock even when a test fails partway through.
  void TearDown() override { PlatformClock::reset(); }
};

TEST_F(NSDateTest, DescriptionIsTheUTCMomentToTheSecond) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Descriptions round down to the earlier second, even before 1970: 1.999 gives :01 and -0.5
  // gives 23:59:59 of the previous day.
  const Case cases[] = {
      {978307200, "2001-01-01 00:00:00 +0000"},  {0, "1970-01-01 00:00:00 +0000"},
      {1.999, "1970-01-01 00:00:01 +0000"},      {-0.5, "1969-12-31 23:59:59 +0000"},
      {1704118500, "2024-01-01 14:15:00 +0000"}, {951782400, "2000-02-29 00:00:00 +0000"},
  };
  for (const Case& c : cases) {
    auto date = NSDate::dateWithTimeIntervalSince1970(c.seconds);
    EXPECT_EQ(date->description(), c.text) << c.seconds;
    EXPECT_EQ(Format("%@", date), c.text);
  }
  // Interval 0 from the reference date is the same moment as 978307200 since 1970 in the first
  // case.
  EXPECT_EQ(NSDate::dateWithTimeIntervalSinceReferenceDate(0)->description(), "2001-01-01 00:00:00 +0000");
  EXPECT_EQ(NSDate::distantFuture()->description(), "4001-01-01 00:00:00 +0000");
}

TEST_F(NSDateTest, NowComesFromTheSettableClock) {
  PlatformClock::setFixedNow(1'700'000'000.25);
  EXPECT_TRUE(PlatformClock::isFixed());
  EXPECT_EQ(NSDate::date()->timeIntervalSince1970(), 1'700'000'000.25);
  auto past = NSDate::dateWithTimeIntervalSince1970(1'699'999'990.25);
  // 1'699'999'990.25 − 1'700'000'000.25 = −10.
  EXPECT_EQ(past->timeIntervalSinceNow(), -10.0);
  EXPECT_EQ(NSDate::dateWithTimeIntervalSinceNow(5)->timeIntervalSince1970(), 1'700'000'005.25);
  PlatformClock::advance(2.5);
  // 1'700'000'000.25 + 2.5 = 1'700'000'002.75.
  EXPECT_EQ(NSDate::date()->timeIntervalSince1970(), 1'700'000'002.75);

  PlatformClock::reset();
  EXPECT_FALSE(PlatformClock::isFixed());
  // Back on the system clock: well after the fixed moment and moving.
  const double real = NSDate::date()->timeIntervalSince1970();
  EXPECT_GT(real, 1'750'000'000.0);
  // Within 2 s of std::time, so the reading comes from the live system clock.
  EXPECT_LT(std::fabs(real - static_cast<double>(std::time(nullptr))), 2.0);
}

TEST_F(NSDateTest, ComparisonEqualityAndArithmetic) {
  auto a = NSDate::dateWithTimeIntervalSince1970(10);
  auto b = NSDate::dateWithTimeIntervalSince1970(10.5);
  // Built from the other epoch, but at the same moment as a (10 s after 1970).
  auto a2 = NSDate::dateWithTimeIntervalSinceReferenceDate(10 - NSDate::kTimeIntervalSince1970ToReferenceDate);
  EXPECT_EQ(a->compare(*b), NSOrderedAscending);
  EXPECT_EQ(b->compare(*a), NSOrderedDescending);
  EXPECT_EQ(a->compare(*a2), NSOrderedSame);
  EXPECT_TRUE(*a < *b);
  EXPECT_TRUE(*a == *a2);
  EXPECT_TRUE(a->isEqual(a2.get()));
  EXPECT_EQ(a->hash(), a2->hash());
  EXPECT_FALSE(a->isEqual(b.get()));
  EXPECT_EQ(b->timeIntervalSinceDate(*a), 0.5);
  EXPECT_TRUE(a->dateByAddingTimeInterval(0.5)->isEqual(b.get()));
  // 0.0 and −0.0 compare equal, so their hashes must match too.
  EXPECT_EQ(NSDate::dateWithTimeIntervalSince1970(0.0)->hash(), NSDate::dateWithTimeIntervalSince1970(-0.0)->hash());
}

TEST_F(NSDateTest, ClockReadersSeeWholeValuesWhileAnotherThreadSetsIt) {
  std::atomic<bool> done{false};
  std::atomic<bool> torn{false};
  PlatformClock::setFixedNow(1000.0);
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i)
    readers.emplace_back([&] {
      while (!done) {
        const double now = PlatformClock::now();
        if (now != 1000.0 && now != 2000.0)
          torn = true;
      }
    });
  for (int i = 0; i < 20000; ++i)
    PlatformClock::setFixedNow(i % 2 ? 1000.0 : 2000.0);
  done = true;
  for (auto& reader : readers)
    reader.join();
  EXPECT_FALSE(torn.load());
}

} // namespace
