#include "platform/foundation/time/NSDateFormatter.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

Ref<NSDateFormatter> makeFormatter(const char* pattern, const char* locale, const char* zone) {
  auto formatter = NSDateFormatter::init();
  formatter->setDateFormat(pattern);
  formatter->setLocale(NSLocale::localeWithLocaleIdentifier(locale));
  auto timeZone = NSTimeZone::timeZoneWithName(zone);
  EXPECT_TRUE(timeZone) << zone;
  formatter->setTimeZone(timeZone);
  return formatter;
}

TEST(NSDateFormatterTest, FormatsWithPatternLocaleAndZone) {
  struct Case {
    const char* pattern;
    const char* locale;
    const char* zone;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {"yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", "en_US_POSIX", "UTC", 1.5, "1970-01-01T00:00:01.500Z"},
      {"yyyy-MM-dd HH:mm:ss.SSS", "en_US_POSIX", "UTC", -0.5, "1969-12-31 23:59:59.500"},
      {"E, d MMM yyyy HH:mm:ss Z", "en_US_POSIX", "Europe/Paris", 0, "Thu, 1 Jan 1970 01:00:00 +0100"},
      {"E, d MMM yyyy HH:mm:ss Z", "en_US_POSIX", "Europe/Paris", 1719835200, "Mon, 1 Jul 2024 14:00:00 +0200"},
      {"HH:mm:ss.SSS", "en_US_POSIX", "Asia/Kolkata", 1704098700, "14:15:00.000"},
      {"EEEE d. MMMM", "de_DE", "UTC", 0, "Donnerstag 1. Januar"},
      {"'at' h:mm a", "en_US_POSIX", "America/New_York", 1704118500, "at 9:15 AM"},
  };
  for (const Case& c : cases) {
    auto formatter = makeFormatter(c.pattern, c.locale, c.zone);
    EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(c.seconds)), c.text)
        << c.pattern << " " << c.zone;
    EXPECT_EQ(formatter->dateFormat(), c.pattern);
    EXPECT_EQ(formatter->locale()->localeIdentifier(), c.locale);
    EXPECT_EQ(formatter->timeZone()->name(), c.zone);
  }
}

TEST(NSDateFormatterTest, WithoutPatternFormatsNothingAndParsesNothing) {
  auto formatter = NSDateFormatter::init();
  EXPECT_EQ(formatter->dateFormat(), "");
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(0)), "");
  EXPECT_EQ(formatter->stringFromDate(Ref<NSDate>()), "");
  EXPECT_EQ(formatter->dateFromString("1970"), nullptr);
  formatter->setDateFormat("yyyy");
  EXPECT_EQ(formatter->stringFromDate(NSDate::dateWithTimeIntervalSince1970(0)).size(), 4u);
  formatter->setDateFormat("");
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(0)), "");
}

TEST(NSDateFormatterTest, ParsesWholeTextsAndFillsMissingFieldsFromTheDefaultDate) {
  auto full = makeFormatter("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", "en_US_POSIX", "UTC");
  auto parsed = full->dateFromString("2024-01-01T14:15:00.250Z");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->timeIntervalSince1970(), 1704118500.25);

  auto http = makeFormatter("E, d MMM yyyy HH:mm:ss Z", "en_US_POSIX", "UTC");
  auto withOffset = http->dateFromString("Mon, 1 Jul 2024 14:00:00 +0200");
  ASSERT_TRUE(withOffset);
  EXPECT_EQ(withOffset->timeIntervalSince1970(), 1719835200.0);

  auto time = makeFormatter("HH:mm:ss.SSS", "en_US_POSIX", "Asia/Kolkata");
  // No default date: the missing day is 2000-01-01 in the formatter's zone.
  auto noDefault = time->dateFromString("14:15:00.000");
  ASSERT_TRUE(noDefault);
  EXPECT_EQ(noDefault->timeIntervalSince1970(), 946716300.0);
  time->setDefaultDate(NSDate::dateWithTimeIntervalSince1970(0));
  auto withDefault = time->dateFromString("14:15:00.000");
  ASSERT_TRUE(withDefault);
  EXPECT_EQ(withDefault->timeIntervalSince1970(), 31500.0); // 1970-01-01 14:15 +05:30

  for (const char* bad :
       {"", "2024-01-01", "2024-01-01T14:15:00.250Z trailing", "2024-13-45T14:15:00.000Z", "yesterday"}) {
    EXPECT_EQ(full->dateFromString(bad), nullptr) << bad;
  }
}

// Time-stamp patterns reuse the text of the current second; a trailing literal makes ICU format every moment, so
// the two must always agree.
TEST(NSDateFormatterTest, TimeStampsAgreeWithFullFormatting) {
  struct Case {
    const char* pattern;
    const char* locale;
    const char* zone;
  };
  const Case cases[] = {
      {"HH:mm:ss.SSS", "en_US_POSIX", "Europe/Paris"},
      {"yyyy-MM-dd HH:mm:ss,SSS", "en_US_POSIX", "Asia/Kolkata"},
      {"HH:mm:ss.SSS", "ar_EG", "UTC"},
      {"'S' h:mm:ss a SSS", "en_US_POSIX", "America/New_York"},
      // Longer than the text that a thread keeps of its last second.
      {"EEEE, MMMM d, yyyy 'at' HH 'hours' mm 'minutes' ss 'seconds and' SSS", "en_US_POSIX", "Europe/Paris"}};
  std::vector<double> moments = {
      0,      -0.0005,        -0.5,         -1.0,           0.9995,          1.5,
      1.5004, 1711846799.999, 1711846800.0, 1711846800.001, 1729990799.9999, 1729990800.0005};
  for (int i = 0; i < 2500; ++i)
    moments.push_back(1704098700 + i * 0.0007);
  for (const Case& c : cases) {
    auto cached = makeFormatter(c.pattern, c.locale, c.zone);
    auto full = makeFormatter((std::string(c.pattern) + "'|'").c_str(), c.locale, c.zone);
    for (double moment : moments) {
      auto date = NSDate::dateWithTimeIntervalSince1970(moment);
      ASSERT_EQ(cached->stringFromDate(*date) + "|", full->stringFromDate(*date)) << c.pattern << " " << moment;
    }
  }
}

TEST(NSDateFormatterTest, ReusedSecondsFollowSettingsAndFormatters) {
  auto date = NSDate::dateWithTimeIntervalSince1970(1704098700.25);
  auto later = NSDate::dateWithTimeIntervalSince1970(1704098700.75);
  auto kolkata = makeFormatter("HH:mm:ss.SSS", "en_US_POSIX", "Asia/Kolkata");
  auto utc = makeFormatter("HH:mm:ss.SSS", "en_US_POSIX", "UTC");
  // Two formatters alternating within one second on one thread.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kolkata->stringFromDate(*date), "14:15:00.250");
    EXPECT_EQ(utc->stringFromDate(*later), "08:45:00.750");
  }
  kolkata->setTimeZone(NSTimeZone::timeZoneWithName("Europe/Paris"));
  EXPECT_EQ(kolkata->stringFromDate(*later), "09:45:00.750");
  kolkata->setDateFormat("mm:ss.SSS");
  EXPECT_EQ(kolkata->stringFromDate(*later), "45:00.750");
  kolkata->setLocale(NSLocale::localeWithLocaleIdentifier("ar_EG"));
  EXPECT_NE(kolkata->stringFromDate(*later), "45:00.750");
}

TEST(NSDateFormatterTest, ConcurrentFormattingGivesEachThreadItsOwnCorrectText) {
  auto formatter = makeFormatter("yyyy-MM-dd HH:mm:ss.SSS", "en_US_POSIX", "Europe/Paris");
  constexpr int kThreads = 4, kDates = 400;
  std::vector<std::string> expected;
  for (int i = 0; i < kThreads * kDates; ++i)
    expected.push_back(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1e9 + i * 86461.123)));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (int i = t * kDates; i < (t + 1) * kDates; ++i)
          if (formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1e9 + i * 86461.123)) != expected[i])
            ++wrong;
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(NSDateFormatterTest, SettingsChangedDuringFormattingApplyWhole) {
  auto formatter = makeFormatter("HH:mm:ss.SSS", "en_US_POSIX", "UTC");
  auto date = NSDate::dateWithTimeIntervalSince1970(1704118500.5);
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!done) {
      const std::string text = formatter->stringFromDate(*date);
      if (text != "14:15:00.500" && text != "2024/01/01 00.500")
        ++mixed;
    }
  });
  for (int i = 0; i < 2000; ++i)
    formatter->setDateFormat(i % 2 ? "HH:mm:ss.SSS" : "yyyy/MM/dd ss.SSS");
  done = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
}

TEST(NSTimeZoneTest, NamedAndFixedZones) {
  EXPECT_EQ(NSTimeZone::timeZoneWithName("Mars/Olympus"), nullptr);
  EXPECT_EQ(NSTimeZone::timeZoneWithName(""), nullptr);
  auto paris = NSTimeZone::timeZoneWithName("Europe/Paris");
  ASSERT_TRUE(paris);
  EXPECT_EQ(paris->name(), "Europe/Paris");
  EXPECT_EQ(paris->description(), "Europe/Paris");
  EXPECT_EQ(paris->secondsFromGMTForDate(*NSDate::dateWithTimeIntervalSince1970(0)), 3600);
  EXPECT_EQ(paris->secondsFromGMTForDate(*NSDate::dateWithTimeIntervalSince1970(1719835200)), 7200);
  EXPECT_TRUE(paris->isEqual(NSTimeZone::timeZoneWithName("Europe/Paris").get()));
  EXPECT_FALSE(paris->isEqual(NSTimeZone::timeZoneWithName("UTC").get()));

  auto minus = NSTimeZone::timeZoneForSecondsFromGMT(-(3 * 3600 + 30 * 60));
  EXPECT_EQ(minus->name(), "GMT-0330");
  EXPECT_EQ(minus->secondsFromGMTForDate(*NSDate::dateWithTimeIntervalSince1970(0)), -12600);
  EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(0)->name(), "GMT");
}

TEST(NSTimeZoneTest, SystemZoneFollowsTheProcessEnvironment) {
  struct Case {
    const char* tz;
    const char* name;
    int offsetAtEpoch;
  };
  const Case cases[] = {
      {"Asia/Tokyo", "Asia/Tokyo", 32400},
      {":Europe/Paris", "Europe/Paris", 3600},
      {"/usr/share/zoneinfo/Asia/Kolkata", "Asia/Kolkata", 19800},
      {"", "UTC", 0},
      {"XYZ-3", "GMT+0300", 10800}, // a POSIX rule that no database entry names
  };
  for (const Case& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    auto zone = NSTimeZone::systemTimeZone();
    ASSERT_TRUE(zone) << c.tz;
    EXPECT_EQ(zone->name(), c.name) << c.tz;
    EXPECT_EQ(zone->secondsFromGMTForDate(*NSDate::dateWithTimeIntervalSince1970(0)), c.offsetAtEpoch) << c.tz;
  }
}

TEST(NSDateFormatterTest, NewFormatterKeepsTheZoneOfTheProcessAtItsMaking) {
  std::optional<ScopedEnv> tz;
  tz.emplace("TZ", "Asia/Tokyo");
  auto formatter = NSDateFormatter::init();
  formatter->setDateFormat("HH:mm");
  tz.reset();
  ScopedEnv utc("TZ", "UTC");
  EXPECT_EQ(formatter->timeZone()->name(), "Asia/Tokyo");
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(0)), "09:00");
  formatter->setTimeZone(nullptr);
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(0)), "00:00");
}

TEST(NSLocaleTest, CurrentLocaleComesFromTheEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lang;
    const char* identifier;
  };
  const Case cases[] = {{nullptr, "de_DE.UTF-8", "de_DE"},
                        {"fr_FR@euro", "de_DE.UTF-8", "fr_FR"},
                        {nullptr, "C", "en_US_POSIX"},
                        {nullptr, nullptr, "en_US_POSIX"},
                        {"POSIX", nullptr, "en_US_POSIX"}};
  for (const Case& c : cases) {
    ScopedEnv all("LC_ALL", c.lcAll), time("LC_TIME", nullptr), lang("LANG", c.lang);
    EXPECT_EQ(NSLocale::currentLocale()->localeIdentifier(), c.identifier) << (c.lang ? c.lang : "-");
  }
  auto posix = NSLocale::localeWithLocaleIdentifier("en_US_POSIX");
  EXPECT_TRUE(posix->isEqual(NSLocale::localeWithLocaleIdentifier("en_US_POSIX").get()));
  EXPECT_EQ(posix->description(), "en_US_POSIX");
}

} // namespace

// A rule-style TZ is followed at each moment: its offsets agree with the zone database's zone that keeps the same
// rules, across a whole year and on both sides of each change.
TEST(NSTimeZoneTest, RuleStyleZoneFollowsItsRuleAtEachMoment) {
  struct Case {
    const char* rule;
    const char* databaseZone;
  };
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", "Europe/Berlin"},
      {"EST5EDT,M3.2.0,M11.1.0", "America/New_York"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "Australia/Sydney"},
      {"XST6XDT", "America/Chicago"}, // no change dates: the C library's default ones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    ScopedEnv tz("TZ", c.rule);
    auto zone = NSTimeZone::systemTimeZone();
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->name(), c.rule);
    auto reference = NSTimeZone::timeZoneWithName(c.databaseZone);
    // Every hour of 2024, plus the seconds around each change.
    for (double t = 1704067200; t < 1735689600; t += 3600) {
      for (double moment : {t, t - 1}) {
        auto date = NSDate::dateWithTimeIntervalSince1970(moment);
        ASSERT_EQ(zone->secondsFromGMTForDate(*date), reference->secondsFromGMTForDate(*date)) << moment;
      }
    }
  }
}

TEST(NSDateFormatterTest, FormatterOfARuleStyleZonePrintsTheSummerOffsetInJuly) {
  ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  // Made in winter, used in summer and in winter, as a long-running process's log formatter is.
  auto formatter = NSDateFormatter::init();
  formatter->setDateFormat("yyyy-MM-dd HH:mm xx");
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1720008000)), "2024-07-03 14:00 +0200");
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1704283200)), "2024-01-03 13:00 +0100");
  // The last second of summer time and the first of winter time in 2024 (01:00 UTC on the last Sunday of October).
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1729990799)), "2024-10-27 02:59 +0200");
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1729990800)), "2024-10-27 02:00 +0100");
}

namespace {

// Sets TZ for the C library as well as for NSTimeZone, and restores both afterwards.
class ScopedTZ {
public:
  explicit ScopedTZ(const char* value) : env_(std::in_place, "TZ", value) { ::tzset(); }
  ~ScopedTZ() {
    env_.reset();
    ::tzset();
  }

private:
  std::optional<ScopedEnv> env_;
};

struct CLibraryTime {
  long offset;
  bool isDaylight;
  std::string abbreviation;
};

CLibraryTime cLibraryTime(std::int64_t seconds) {
  const std::time_t moment = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&moment, &local);
  return {local.tm_gmtoff, local.tm_isdst > 0, local.tm_zone ? local.tm_zone : ""};
}

// Compares the process's zone with localtime_r at one moment; returns whether they agreed.
bool agreesWithCLibrary(const NSTimeZone& zone, std::int64_t seconds) {
  const CLibraryTime expected = cLibraryTime(seconds);
  auto date = NSDate::dateWithTimeIntervalSince1970(static_cast<double>(seconds));
  const int offset = zone.secondsFromGMTForDate(*date);
  const bool daylight = zone.isDaylightSavingTimeForDate(*date);
  const std::string abbreviation = zone.abbreviationForDate(*date);
  EXPECT_EQ(offset, expected.offset) << "at " << seconds;
  EXPECT_EQ(daylight, expected.isDaylight) << "at " << seconds;
  EXPECT_EQ(abbreviation, expected.abbreviation) << "at " << seconds;
  return offset == expected.offset && daylight == expected.isDaylight && abbreviation == expected.abbreviation;
}

// Sweeps [from, to) in steps of a few days, and at each change that the C library shows between two samples finds
// the exact second and checks both sides of it. Returns the number of changes seen.
int sweepAgainstCLibrary(const NSTimeZone& zone, std::int64_t from, std::int64_t to) {
  constexpr std::int64_t kStep = 3 * 86400 + 7 * 3600 + 13 * 60 + 7; // drifts through the hours of the day
  int changes = 0;
  CLibraryTime before = cLibraryTime(from);
  for (std::int64_t t = from; t < to; t += kStep) {
    if (!agreesWithCLibrary(zone, t))
      return changes;
    const CLibraryTime now = cLibraryTime(t);
    if (t != from && (now.offset != before.offset || now.abbreviation != before.abbreviation)) {
      std::int64_t low = t - kStep, high = t; // the change lies in (low, high]
      while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        const CLibraryTime probe = cLibraryTime(middle);
        (probe.offset == before.offset && probe.abbreviation == before.abbreviation ? low : high) = middle;
      }
      ++changes;
      if (!agreesWithCLibrary(zone, high - 1) || !agreesWithCLibrary(zone, high))
        return changes;
    }
    before = now;
  }
  return changes;
}

constexpr std::int64_t k1900 = -2208988800, k1970 = 0, k2100 = 4102444800;

} // namespace

// Every form of TZ that the C library reads gives the same offsets, daylight flags and abbreviations as
// localtime_r over decades: rules with change times outside the day, signed and quoted names, J and zero-based
// days, files by name and by path, and the rule in a zone file's footer for moments past its table.
TEST(NSTimeZoneTest, ProcessZoneAgreesWithTheCLibraryForEveryFormOfTZ) {
  struct Case {
    const char* tz;
    std::int64_t from, to;
    int minimumChanges; // daylight time must really be followed, not only a fixed offset checked
  };
  const Case cases[] = {
      {"IST-2IDT,M3.4.4/26,M10.5.0", k1970, k2100, 200},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", k1970, k2100, 200},
      {"AAA3BBB,M3.1.0/167,M10.5.0/-167", k1970, k2100, 200},
      {"<+1030>-10:30<+1130>-11:30,M10.1.0/-2:15:30,M4.1.0/3", k1970, k2100, 200}, // southern hemisphere
      {"JST-9JDT,J60/1:30,J300", k1970, k2100, 200},
      {"ABC3DEF,59/2,300/-1", k1970, k2100, 200},
      {"EST5EDT,0/0,J365/25", k1970, k2100, 0}, // daylight time all year
      {"CET-1CEST,M3.5.0,M10.5.0/3", k1970, k2100, 200},
      {"GMT+5", k1970, k2100, 0},
      {"GMT-5", k1970, k2100, 0},
      {"<UTC+3>-3", k1970, k2100, 0},
      {"UTC0", k1970, k2100, 0},
      {"", k1900, k2100, 0},
      {"Asia/Jerusalem", k1900, k2100, 200},
      {"America/Sao_Paulo", k1900, k2100, 50},
      {"Europe/Dublin", k1900, k2100, 200}, // winter time is the daylight-flagged one
      {"Australia/Lord_Howe", k1900, k2100, 200},
      {"America/Nuuk", k1900, k2100, 100},
      {":Europe/Paris", k1900, k2100, 200},
      {"/usr/share/zoneinfo/America/New_York", k1900, k2100, 200},
      {":/etc/localtime", k1900, k2100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTZ tz(c.tz);
    auto zone = NSTimeZone::systemTimeZone();
    ASSERT_TRUE(zone);
    EXPECT_GE(sweepAgainstCLibrary(*zone, c.from, c.to), c.minimumChanges);
  }
}

TEST(NSTimeZoneTest, ZoneFilesOutsideTheDatabaseAreReadAndNamedThroughTheirLinks) {
  const TemporaryFolder folder("zone-files");
  const std::filesystem::path& root = folder.path();
  std::filesystem::create_directories(root / "zoneinfo" / "Asia");
  std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Jerusalem", root / "zoneinfo/Asia/Jerusalem");
  std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Jerusalem", root / "copy");
  std::filesystem::create_symlink(root / "zoneinfo/Asia/Jerusalem", root / "link");
  { std::ofstream(root / "notazone") << "CET-1CEST"; }
  struct Case {
    std::string tz, name;
  };
  const Case cases[] = {
      {(root / "copy").string(), (root / "copy").string()},
      {":" + (root / "link").string(), "Asia/Jerusalem"},
      {(root / "zoneinfo/Asia/Jerusalem").string(), "Asia/Jerusalem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTZ tz(c.tz.c_str());
    auto zone = NSTimeZone::systemTimeZone();
    EXPECT_EQ(zone->name(), c.name);
    EXPECT_GE(sweepAgainstCLibrary(*zone, k1970, k2100), 200);
  }
  {
    // A path that is not a zone file falls back to reading TZ as a rule, as the C library does.
    ScopedTZ tz((root / "notazone").c_str());
    EXPECT_EQ(sweepAgainstCLibrary(*NSTimeZone::systemTimeZone(), k1970, k2100), 0);
  }
}

TEST(NSTimeZoneTest, NamesOfTheProcessZone) {
  struct Case {
    const char* tz;
    const char* name;
    const char* abbreviationAtEpoch;
  };
  const Case cases[] = {
      {"GMT+5", "GMT-0500", "GMT"}, // west of Greenwich is positive in a rule
      {"<+0330>-3:30", "GMT+0330", "+0330"},
      {"IST-2IDT,M3.4.4/26,M10.5.0", "IST-2IDT,M3.4.4/26,M10.5.0", "IST"},
      {"Asia/Jerusalem", "Asia/Jerusalem", "IST"},
      {"", "UTC", "UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTZ tz(c.tz);
    auto zone = NSTimeZone::systemTimeZone();
    EXPECT_EQ(zone->name(), c.name);
    EXPECT_EQ(zone->abbreviationForDate(*NSDate::dateWithTimeIntervalSince1970(0)), c.abbreviationAtEpoch);
  }
  auto paris = NSTimeZone::timeZoneWithName("Europe/Paris");
  EXPECT_FALSE(paris->isDaylightSavingTimeForDate(*NSDate::dateWithTimeIntervalSince1970(1704283200)));
  EXPECT_TRUE(paris->isDaylightSavingTimeForDate(*NSDate::dateWithTimeIntervalSince1970(1720008000)));
}

// The time stamps of a process whose rule changes at 26:00 follow the change to the second.
TEST(NSDateFormatterTest, FormatterFollowsARuleWithAChangeTimePastMidnight) {
  ScopedTZ tz("IST-2IDT,M3.4.4/26,M10.5.0");
  auto formatter = NSDateFormatter::init();
  formatter->setDateFormat("yyyy-MM-dd HH:mm:ss xx");
  // 2024: daylight time from Friday 29 March 02:00 (the fourth Thursday plus 26 hours) to the last Sunday of
  // October 02:00.
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1711670399)), "2024-03-29 01:59:59 +0200");
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1711670400)), "2024-03-29 03:00:00 +0300");
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1729983599)), "2024-10-27 01:59:59 +0300");
  EXPECT_EQ(formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1729983600)), "2024-10-27 01:00:00 +0200");
  // A wall time read back in that zone lands on its moment, in summer and in winter.
  auto reader = NSDateFormatter::init();
  reader->setDateFormat("yyyy-MM-dd HH:mm:ss");
  auto summer = reader->dateFromString("2024-07-01 12:00:00");
  auto winter = reader->dateFromString("2024-01-01 12:00:00");
  ASSERT_TRUE(summer && winter);
  EXPECT_EQ(summer->timeIntervalSince1970(), 1719824400);
  EXPECT_EQ(winter->timeIntervalSince1970(), 1704103200);
}
