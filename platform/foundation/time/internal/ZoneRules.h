// The local-time rules of a zone read the way the C library reads them: a compiled zone file (TZif, with the rule
// of its footer for moments past its table) or a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3". The process's
// zone follows these rather than ICU's own copy of the database, so that its time stamps agree with every other
// program on the machine. Immutable once built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace detail {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

struct LocalTimeType {
  int offset = 0; // seconds east of UTC, daylight saving included
  bool isDaylight = false;
  std::string abbreviation;
  bool operator==(const LocalTimeType&) const = default;
};

// What holds at one moment: the local time type and the standard offset beneath it.
struct LocalTime {
  LocalTimeType type;
  int standardOffset = 0;
};

// "std offset [dst [offset] [,start[/time],end[/time]]]", offsets west of Greenwich positive; a date is Jn (1-365,
// February 29 never counted), n (0-365, counted) or Mm.w.d, and a time may run from -167 to 167 hours.
class PosixZoneRule {
public:
  // Reads as much of the text as the C library would; a part it cannot read keeps the C library's default. A rule
  // that names daylight time without dates follows the United States' rule (the C library would take the dates
  // of the database's "posixrules" zone, shifting them the wrong way by the difference in offsets).
  static PosixZoneRule parse(std::string_view text);

  LocalTime at(std::int64_t seconds) const;
  bool hasDaylight() const { return daylight_.offset != standard_.offset || start_ != end_; }
  const LocalTimeType& standard() const { return standard_; }
  const LocalTimeType& daylight() const { return daylight_; }

  bool operator==(const PosixZoneRule&) const = default;

private:
  struct ChangeDate {
    enum Kind { ZeroBasedDay, JulianDay, MonthWeekDay } kind = ZeroBasedDay;
    int month = 0, week = 0, day = 0;
    std::int64_t secondsOfDay = 0;
    bool operator==(const ChangeDate&) const = default;
  };
  static std::int64_t changeTime(const ChangeDate& date, std::int64_t year, int offset);

  LocalTimeType standard_, daylight_{0, true, ""};
  ChangeDate start_, end_;
};

class ZoneRules {
public:
  // nullptr when the file is missing or not a zone file.
  static std::shared_ptr<const ZoneRules> fromFile(const std::string& path);
  static std::shared_ptr<const ZoneRules> fromPosixRule(std::string_view text);
  static std::shared_ptr<const ZoneRules> utc();

  LocalTime at(std::int64_t seconds) const;
  bool hasDaylight() const;
  // True when the zone keeps one offset with no daylight time at all.
  bool isFixed() const { return transitions_.empty() && !(footer_ && footer_->hasDaylight()); }

  bool operator==(const ZoneRules&) const = default;

private:
  std::vector<std::int64_t> transitions_;
  std::vector<std::uint8_t> typeOf_; // per transition
  std::vector<int> standardOf_;      // per transition: the standard offset beneath its type
  std::vector<LocalTimeType> types_;
  std::optional<PosixZoneRule> footer_;
};

} // namespace detail
