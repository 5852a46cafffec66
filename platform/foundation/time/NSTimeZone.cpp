#include "platform/foundation/time/NSTimeZone.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/time/Clock.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/time/internal/TimeZoneData.h"

#include <unicode/simpletz.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

CR_DEFINE_CLASS(NSTimeZone, Object)

namespace {

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

Ref<NSTimeZone> make(std::unique_ptr<icu::TimeZone> zone) {
  icu::UnicodeString id;
  zone->getID(id);
  auto data = std::make_shared<detail::TimeZoneData>();
  data->zone = std::move(zone);
  return std::make_shared<NSTimeZone>(utf8(id), std::move(data));
}

// The offset that the C library applies now, for a TZ value that ICU cannot name (a POSIX rule such as "CET-1").
Ref<NSTimeZone> zoneOfCLibrary() {
  ::tzset();
  const std::time_t now = static_cast<std::time_t>(PlatformClock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return NSTimeZone::timeZoneForSecondsFromGMT(static_cast<int>(local.tm_gmtoff));
}

// A POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3": standard name and offset (west of Greenwich positive),
// optionally a daylight name, its offset (one hour ahead by default) and the moments daylight time starts and ends.
class PosixRule {
public:
  explicit PosixRule(std::string_view text) : text_(text) {}

  // The zone of a rule with daylight time, following the rule at each moment; nullptr for a rule without daylight
  // time or one this reader cannot follow exactly (zero-based day numbers, or a change time outside the day).
  std::unique_ptr<icu::TimeZone> zone() {
    int standardOffset = 0;
    if (!name() || !offset(standardOffset))
      return nullptr;
    const std::int32_t rawMillis = -standardOffset * 1000;
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(text_.data(), text_.size()));
    if (at_ == text_.size())
      return nullptr; // a fixed offset: the C library's offset names it
    if (!name())
      return nullptr;
    int daylightOffset = standardOffset - 3600;
    if (at_ < text_.size() && text_[at_] != ',' && !offset(daylightOffset))
      return nullptr;
    Change start, end;
    if (at_ == text_.size()) {
      // No change dates: the C library's default, the second Sunday of March to the first of November.
      start = {2, 2, 1, 2 * 3600 * 1000};
      end = {10, 1, 1, 2 * 3600 * 1000};
    } else if (!change(start) || !change(end) || at_ != text_.size()) {
      return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    auto zone = std::make_unique<icu::SimpleTimeZone>(
        rawMillis, id, start.month, start.dayOfWeekInMonth, start.dayOfWeek, start.millis,
        icu::SimpleTimeZone::WALL_TIME, end.month, end.dayOfWeekInMonth, end.dayOfWeek, end.millis,
        icu::SimpleTimeZone::WALL_TIME, (standardOffset - daylightOffset) * 1000, status);
    return U_SUCCESS(status) ? std::move(zone) : nullptr;
  }

private:
  // A change date in ICU's terms: month from 0; a week of the month (-1 the last) with a weekday from 1 (Sunday),
  // or a day of the month with weekday 0.
  struct Change {
    int month = 0, dayOfWeekInMonth = 0, dayOfWeek = 0, millis = 2 * 3600 * 1000;
  };

  bool number(int& value, int maximum) {
    const std::size_t start = at_;
    value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - start < 4)
      value = value * 10 + (text_[at_++] - '0');
    return at_ > start && value <= maximum;
  }

  bool name() {
    if (at_ < text_.size() && text_[at_] == '<') {
      const std::size_t close = text_.find('>', at_);
      if (close == std::string_view::npos || close - at_ < 4)
        return false;
      at_ = close + 1;
      return true;
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_])))
      ++at_;
    return at_ - start >= 3;
  }

  // [+-]hh[:mm[:ss]] in seconds.
  bool offset(int& seconds, int maximumHours = 24) {
    int sign = 1;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
      sign = text_[at_++] == '-' ? -1 : 1;
    int hours = 0, minutes = 0, secs = 0;
    if (!number(hours, maximumHours))
      return false;
    if (at_ < text_.size() && text_[at_] == ':' && (++at_, !number(minutes, 59)))
      return false;
    if (at_ < text_.size() && text_[at_] == ':' && (++at_, !number(secs, 59)))
      return false;
    seconds = sign * (hours * 3600 + minutes * 60 + secs);
    return true;
  }

  bool change(Change& out) {
    if (at_ >= text_.size() || text_[at_++] != ',')
      return false;
    if (at_ < text_.size() && text_[at_] == 'M') {
      ++at_;
      int month = 0, week = 0, day = 0;
      if (!number(month, 12) || month < 1 || at_ >= text_.size() || text_[at_++] != '.' || !number(week, 5) ||
          week < 1 || at_ >= text_.size() || text_[at_++] != '.' || !number(day, 6))
        return false;
      out.month = month - 1;
      out.dayOfWeekInMonth = week == 5 ? -1 : week;
      out.dayOfWeek = day + 1;
    } else if (at_ < text_.size() && text_[at_] == 'J') {
      // Julian day 1-365, February 29 never counted: a fixed date.
      ++at_;
      int julian = 0;
      if (!number(julian, 365) || julian < 1)
        return false;
      static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int month = 0;
      while (julian > kDays[month])
        julian -= kDays[month++];
      out.month = month;
      out.dayOfWeekInMonth = julian;
      out.dayOfWeek = 0;
    } else {
      return false; // zero-based days that count February 29 have no fixed date
    }
    if (at_ < text_.size() && text_[at_] == '/') {
      ++at_;
      int seconds = 0;
      if (!offset(seconds, 167) || seconds < 0 || seconds >= 24 * 3600)
        return false;
      out.millis = seconds * 1000;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

} // namespace

NSTimeZone::NSTimeZone(std::string name, std::shared_ptr<const detail::TimeZoneData> data)
    : name_(std::move(name)), data_(std::move(data)) {}

Ref<NSTimeZone> NSTimeZone::timeZoneWithName(std::string_view name) {
  if (name.empty())
    return nullptr;
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()))));
  if (!zone || *zone == icu::TimeZone::getUnknown())
    return nullptr;
  return make(std::move(zone));
}

Ref<NSTimeZone> NSTimeZone::timeZoneForSecondsFromGMT(int seconds) {
  const int minutes = (seconds < 0 ? -seconds : seconds) / 60;
  char name[32] = "GMT";
  if (seconds != 0)
    std::snprintf(name, sizeof name, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return make(std::make_unique<icu::SimpleTimeZone>(seconds * 1000, icu::UnicodeString(name, -1, US_INV)));
}

Ref<NSTimeZone> NSTimeZone::systemTimeZone() {
  const char* tz = std::getenv("TZ");
  if (tz) {
    std::string_view value = tz;
    if (value.starts_with(':'))
      value.remove_prefix(1);
    // POSIX: an empty TZ is UTC.
    if (value.empty())
      return timeZoneWithName("UTC");
    // A path into the zone database names its zone.
    if (const std::size_t at = value.find("zoneinfo/"); at != std::string_view::npos)
      value = value.substr(at + std::string_view("zoneinfo/").size());
    if (auto named = timeZoneWithName(value))
      return named;
    // A rule is followed at each moment, so that a process that runs across a change of daylight time keeps the
    // right offset.
    if (auto rule = PosixRule(value).zone())
      return make(std::move(rule));
    return zoneOfCLibrary();
  }
  std::unique_ptr<icu::TimeZone> host;
  {
    // ICU reads the host's zone through a static buffer of its own (and the C library's tzname): two threads making
    // formatters at once would race on it.
    static std::mutex detecting;
    std::lock_guard<std::mutex> hold(detecting);
    host.reset(icu::TimeZone::detectHostTimeZone());
  }
  if (!host || *host == icu::TimeZone::getUnknown())
    return zoneOfCLibrary();
  return make(std::move(host));
}

int NSTimeZone::secondsFromGMTForDate(const NSDate& date) const {
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  data_->zone->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
  return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

bool NSTimeZone::isEqual(const Object* other) const {
  auto* zone = dynamic_cast<const NSTimeZone*>(other);
  return zone && zone->name_ == name_ && *zone->data_->zone == *data_->zone;
}
