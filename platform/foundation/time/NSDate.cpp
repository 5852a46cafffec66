/*
 * Implements the moment object: creation from PlatformClock, the distant dates through the
 * reference-date offset, ordering, equality by stored seconds and a UTC text to the second.
 */
#include "platform/foundation/time/NSDate.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/time/Clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

CR_DEFINE_CLASS(NSDate, Object)

Ref<NSDate> NSDate::date() {
  return std::make_shared<NSDate>(PlatformClock::now());
}

Ref<NSDate> NSDate::dateWithTimeIntervalSinceNow(double seconds) {
  return std::make_shared<NSDate>(PlatformClock::now() + seconds);
}

// The platform's distant moments: 0001-01-01 and 4001-01-01 00:00:00 UTC.
Ref<NSDate> NSDate::distantPast() {
  return dateWithTimeIntervalSinceReferenceDate(-63114076800.0);
}
Ref<NSDate> NSDate::distantFuture() {
  return dateWithTimeIntervalSinceReferenceDate(63113904000.0);
}

double NSDate::timeIntervalSinceNow() const {
  return seconds_ - PlatformClock::now();
}

NSComparisonResult NSDate::compare(const NSDate& other) const {
  if (seconds_ < other.seconds_)
    return NSOrderedAscending;
  if (seconds_ > other.seconds_)
    return NSOrderedDescending;
  return NSOrderedSame;
}

bool NSDate::isEqual(const Object* other) const {
  auto* date = dynamic_cast<const NSDate*>(other);
  return date && date->seconds_ == seconds_;
}

std::string NSDate::description() const {
  // NaN and the infinities have no calendar form, so they print as words.
  if (!std::isfinite(seconds_))
    return seconds_ > 0 ? "inf" : seconds_ < 0 ? "-inf" : "nan";
  // floor rounds towards the past: -0.5 becomes -1, which prints as 1969-12-31 23:59:59.
  const std::time_t whole = static_cast<std::time_t>(std::floor(seconds_));
  std::tm utc{};
  // When gmtime_r cannot represent the year, the raw seconds are printed instead.
  if (!gmtime_r(&whole, &utc))
    return std::to_string(seconds_);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}
