/*
 * Checks the kit's date formatters on a simulated device in Asia/Kolkata with a de_DE locale. Each
 * constructor must use en_US_POSIX with its own pattern and zone, and must format one fixed
 * instant to a known text. Other tests check that the HTTP formatter parses an offset back to the
 * same instant and that the device-time formatter places time-only texts on 1970-01-01. They also
 * check that the shared formatter is made once across racing threads and is never the object a
 * constructor returns. Output of the shared path from many threads is compared with an independent
 * formatter.
 */
#include "CRKit/device/NSDate+CRKit.h"
#include "CRKit/device/NSDateFormatter+CRKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Runs in the simulated device of FixedDeviceEnvironment.cpp: zone Asia/Kolkata (+05:30), locale de_DE.
namespace {

// 1.5 s after the epoch: the half second shows whether milliseconds print, and the +05:30 zone
// turns 00:00:01.500 UTC into 05:30:01.500 locally.
const auto kOneAndAHalfSeconds = NSDate::dateWithTimeIntervalSince1970(1.5);

TEST(DateFormattingTest, ConstructorsConfigureTheirFormatters) {
  struct Case {
    const char* name;
    Ref<NSDateFormatter> formatter;
    const char* pattern;
    const char* zone;
    const char* text;
  };
  // The locale-neutral formatter has an empty pattern, so it prints an empty text while still
  // carrying the POSIX locale and the device zone.
  const Case cases[] = {
      {"localeNeutral", cr_localeNeutralDateFormatter(), "", "Asia/Kolkata", ""},
      {"UTC", cr_UTCDateFormatter(), "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", "UTC", "1970-01-01T00:00:01.500Z"},
      {"deviceTimezone", cr_deviceTimezoneDateFormatter(), "HH:mm:ss.SSS", "Asia/Kolkata", "05:30:01.500"},
      {"HTTP", cr_fixedLengthHTTPDateFormatter(), "E, d MMM yyyy HH:mm:ss Z", "Asia/Kolkata",
       "Thu, 1 Jan 1970 05:30:01 +0530"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.formatter->dateFormat(), c.pattern) << c.name;
    EXPECT_EQ(c.formatter->locale()->localeIdentifier(), "en_US_POSIX") << c.name;
    EXPECT_EQ(c.formatter->timeZone()->name(), c.zone) << c.name;
    EXPECT_EQ(c.formatter->stringFromDate(*kOneAndAHalfSeconds), c.text) << c.name;
  }
  // Only the device-time formatter has a default date, the epoch, which is why a time-only text
  // parses onto 1970-01-01; the UTC formatter has none.
  auto deviceDefault = cr_deviceTimezoneDateFormatter()->defaultDate();
  ASSERT_TRUE(deviceDefault);
  EXPECT_EQ(deviceDefault->timeIntervalSince1970(), 0.0);
  EXPECT_EQ(cr_UTCDateFormatter()->defaultDate(), nullptr);
}

TEST(DateFormattingTest, HTTPFormatterKeepsEnglishNamesOnAGermanDevice) {
  // The device really is German: a plain formatter follows it.
  auto plain = NSDateFormatter::init();
  plain->setDateFormat("EEEE, d MMMM");
  EXPECT_EQ(plain->locale()->localeIdentifier(), "de_DE");
  EXPECT_EQ(plain->stringFromDate(*kOneAndAHalfSeconds), "Donnerstag, 1 Januar");

  auto http = cr_fixedLengthHTTPDateFormatter();
  // 1719835200 is 12:00 UTC, which the +05:30 zone prints as 17:30; the English day and month
  // names show that the de_DE locale is ignored.
  EXPECT_EQ(http->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1719835200)), "Mon, 1 Jul 2024 17:30:00 +0530");
  // 14:00 at +0200 is the same 12:00 UTC, so parsing must honour the written offset rather than
  // the device zone.
  auto parsed = http->dateFromString("Mon, 1 Jul 2024 14:00:00 +0200");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->timeIntervalSince1970(), 1719835200.0);
}

TEST(DateFormattingTest, DeviceTimezoneFormatterParsesTimesOfTheReferenceDay) {
  auto parsed = cr_deviceTimezoneDateFormatter()->dateFromString("14:15:00.000");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->timeIntervalSince1970(), 31500.0); // 1970-01-01 14:15 at +05:30
  // Without seconds and milliseconds the text does not match HH:mm:ss.SSS, so parsing gives nil
  // instead of a partial date.
  EXPECT_EQ(cr_deviceTimezoneDateFormatter()->dateFromString("14:15"), nullptr);
}

TEST(DateFormattingTest, SharedFormatterIsMadeOnceAndIndependentOfNewOnes) {
  // Eight threads spin on go so that their first calls to the shared getter overlap; each must
  // record the same pointer.
  std::vector<const NSDateFormatter*> seen(8);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go) {
      }
      seen[i] = cr_sharedDeviceTimezoneDateFormatter().get();
    });
  go = true;
  for (auto& thread : threads)
    thread.join();
  for (auto* formatter : seen)
    EXPECT_EQ(formatter, cr_sharedDeviceTimezoneDateFormatter().get());

  // Each constructor call is a new formatter: changing one leaves the shared one alone.
  auto fresh = cr_deviceTimezoneDateFormatter();
  EXPECT_NE(fresh.get(), cr_sharedDeviceTimezoneDateFormatter().get());
  fresh->setDateFormat("yyyy");
  EXPECT_EQ(cr_sharedDeviceTimezoneDateFormatter()->dateFormat(), "HH:mm:ss.SSS");
  EXPECT_EQ(cr_deviceTimezoneString(*kOneAndAHalfSeconds), "05:30:01.500");
}

TEST(DateFormattingTest, DeviceTimezoneStringFromManyThreads) {
  constexpr int kThreads = 4, kDates = 300;
  // Dates start at 1704098700, printed as 14:15:00.000, and step by 3723.457 s (1 h 2 min 3.457
  // s), so hours, minutes, seconds and milliseconds all change from one date to the next.
  auto moment = [](int i) { return NSDate::dateWithTimeIntervalSince1970(1704098700 + i * 3723.457); };
  std::vector<std::string> expected;
  auto reference = cr_deviceTimezoneDateFormatter(); // an independent formatter as the oracle
  for (int i = 0; i < kThreads * kDates; ++i)
    expected.push_back(reference->stringFromDate(*moment(i)));
  EXPECT_EQ(expected[0], "14:15:00.000");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Thread t takes indices t, t+4, t+8 and so on, so the four threads cover all 1200 dates
      // between them without overlap.
      for (int i = t; i < kThreads * kDates; i += kThreads)
        if (cr_deviceTimezoneString(*moment(i)) != expected[i])
          ++wrong;
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
