/*
 * Wraps ICU time zones as NSTimeZone objects and reports their offset from GMT for a date. Every
 * factory ends in make, which takes the ICU zone's own ID as the name and hands the zone to a
 * shared TimeZoneData, so all holders of one NSTimeZone share the same ICU object. systemTimeZone
 * tries the TZ variable first, then ICU's host detection, and falls back to a fixed offset taken
 * from the C library. Offsets are whole seconds on this side and milliseconds inside ICU.
 */
#include "platform/foundation/NSTimeZone.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/internal/TimeZoneData.h"

#include <unicode/simpletz.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

CR_DEFINE_CLASS(NSTimeZone, Object)

namespace {

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The name comes from the ICU zone's ID, so for a fixed offset it is the generated "GMT+hhmm"
// text.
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
  // tm_gmtoff already includes any daylight saving in effect right now, so the zone built here is
  // a fixed offset that will not follow later rule changes.
  return NSTimeZone::timeZoneForSecondsFromGMT(static_cast<int>(local.tm_gmtoff));
}

} // namespace

NSTimeZone::NSTimeZone(std::string name, std::shared_ptr<const detail::TimeZoneData> data)
    : name_(std::move(name)), data_(std::move(data)) {}

Ref<NSTimeZone> NSTimeZone::timeZoneWithName(std::string_view name) {
  if (name.empty())
    return nullptr;
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()))));
  // ICU answers an unrecognised ID with its unknown zone rather than null, so both cases count as
  // no such zone.
  if (!zone || *zone == icu::TimeZone::getUnknown())
    return nullptr;
  return make(std::move(zone));
}

Ref<NSTimeZone> NSTimeZone::timeZoneForSecondsFromGMT(int seconds) {
  // Worked example: -5400 seconds gives 90 minutes and the name "GMT-0130". Leftover seconds under
  // a minute are dropped from the name but kept in the offset, so 30 is named "GMT+0000" with an
  // offset of 30000 ms.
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
    // A leading ':' in TZ is stripped before the value is used as a zone name.
    if (value.starts_with(':'))
      value.remove_prefix(1);
    // POSIX: an empty TZ is UTC.
    if (value.empty())
      return timeZoneWithName("UTC");
    // A path into the zone database names its zone.
    if (const std::size_t at = value.find("zoneinfo/"); at != std::string_view::npos)
      value = value.substr(at + std::string_view("zoneinfo/").size());
    // A value ICU cannot name, such as a POSIX rule, falls through to the C library's current
    // offset.
    if (auto named = timeZoneWithName(value))
      return named;
    return zoneOfCLibrary();
  }
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  if (!host || *host == icu::TimeZone::getUnknown())
    return zoneOfCLibrary();
  return make(std::move(host));
}

int NSTimeZone::secondsFromGMTForDate(const NSDate& date) const {
  std::int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // With local set to false the time is read as UTC milliseconds; raw and dst together give the
  // total offset.
  data_->zone->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
  // If ICU reports an error, the result is 0, the same as GMT.
  return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

bool NSTimeZone::isEqual(const Object* other) const {
  auto* zone = dynamic_cast<const NSTimeZone*>(other);
  // Both the name and the ICU rules must match, so a named zone and a fixed offset that happen to
  // agree right now are not equal.
  return zone && zone->name_ == name_ && *zone->data_->zone == *data_->zone;
}
