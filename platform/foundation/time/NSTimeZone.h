// NSTimeZone: a named time zone of the IANA database (through ICU), or a fixed offset from GMT.
//
//   auto utc = NSTimeZone::timeZoneWithName("UTC");
//   auto device = NSTimeZone::systemTimeZone();   // the process's zone: TZ, else the system's
//   device->secondsFromGMTForDate(*NSDate::date());
//
// Immutable and safe to share between threads.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <memory>
#include <string>
#include <string_view>

class NSDate;
namespace detail {
struct TimeZoneData;
}

class NSTimeZone : public Object {
  CR_OBJECT_CLASS(NSTimeZone, Object)

public:
  // nullptr for a name that the time-zone database does not know.
  static Ref<NSTimeZone> timeZoneWithName(std::string_view name);
  // A zone at a fixed offset, named "GMT+0100" style ("GMT" for 0).
  static Ref<NSTimeZone> timeZoneForSecondsFromGMT(int seconds);
  // The process's time zone, read afresh on each call as the C library reads it: TZ (a zone name, a zone file's
  // path or a POSIX rule) or, when TZ is unset, /etc/localtime. It follows the same rules, offsets, daylight flags
  // and abbreviations as localtime_r. Named by its database name where it has one, by the rule text for a rule
  // with daylight time, "GMT+0300" style for a single offset.
  static Ref<NSTimeZone> systemTimeZone();
  static Ref<NSTimeZone> localTimeZone() { return systemTimeZone(); }

  const std::string& name() const { return name_; }
  int secondsFromGMTForDate(const NSDate& date) const;
  bool isDaylightSavingTimeForDate(const NSDate& date) const;
  // "CEST"; a zone of the database without an abbreviation of its own gives "GMT+2" style.
  std::string abbreviationForDate(const NSDate& date) const;

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return std::hash<std::string>()(name_); }
  std::string description() const override { return name_; }

  const detail::TimeZoneData& data() const { return *data_; }
  NSTimeZone(std::string name, std::shared_ptr<const detail::TimeZoneData> data);

private:
  std::string name_;
  std::shared_ptr<const detail::TimeZoneData> data_;
};
