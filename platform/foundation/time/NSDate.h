// NSDate: an immutable moment in time, stored as seconds since 1970-01-01 00:00:00 UTC (a double, so moments
// before 1970 are negative and sub-millisecond precision is kept).
//
//   auto start = NSDate::date();                  // now, read from PlatformClock
//   auto later = start->dateByAddingTimeInterval(1.5);
//   later->timeIntervalSinceDate(*start);         // 1.5
//   NSDate::dateWithTimeIntervalSince1970(978307200)->description();  // "2001-01-01 00:00:00 +0000"
//
// Dates are equal, and hash alike, when they denote the same moment. Immutable, so safe to share between threads.
#pragma once

#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/runtime/Object.h"

#include <compare>

class NSDate : public Object {
  CR_OBJECT_CLASS(NSDate, Object)

public:
  // Seconds from 1970-01-01 to 2001-01-01, the platform's reference date.
  static constexpr double kTimeIntervalSince1970ToReferenceDate = 978307200.0;

  explicit NSDate(double secondsSince1970 = 0) : seconds_(secondsSince1970) {}
  // The current moment of PlatformClock.
  static Ref<NSDate> date();
  static Ref<NSDate> dateWithTimeIntervalSince1970(double seconds) { return std::make_shared<NSDate>(seconds); }
  static Ref<NSDate> dateWithTimeIntervalSinceReferenceDate(double seconds) {
    return std::make_shared<NSDate>(seconds + kTimeIntervalSince1970ToReferenceDate);
  }
  static Ref<NSDate> dateWithTimeIntervalSinceNow(double seconds);
  static Ref<NSDate> distantPast();
  static Ref<NSDate> distantFuture();

  double timeIntervalSince1970() const { return seconds_; }
  double timeIntervalSinceReferenceDate() const { return seconds_ - kTimeIntervalSince1970ToReferenceDate; }
  // Negative for a moment in the past.
  double timeIntervalSinceNow() const;
  double timeIntervalSinceDate(const NSDate& other) const { return seconds_ - other.seconds_; }
  Ref<NSDate> dateByAddingTimeInterval(double seconds) const { return std::make_shared<NSDate>(seconds_ + seconds); }

  NSComparisonResult compare(const NSDate& other) const;
  bool isEqualToDate(const NSDate& other) const { return seconds_ == other.seconds_; }
  std::partial_ordering operator<=>(const NSDate& other) const { return seconds_ <=> other.seconds_; }
  bool operator==(const NSDate& other) const { return seconds_ == other.seconds_; }

  bool isEqual(const Object* other) const override;
  // 0 and -0 are one moment, so they must hash alike.
  std::size_t hash() const override { return std::hash<double>()(seconds_ == 0 ? 0.0 : seconds_); }
  // The moment in UTC to the second: "2001-01-01 00:00:00 +0000".
  std::string description() const override;

private:
  double seconds_;
};
