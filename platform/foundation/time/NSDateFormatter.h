// NSDateFormatter: turns dates into text and back with a Unicode (CLDR) date pattern, through ICU.
//
//   auto formatter = NSDateFormatter::init();
//   formatter->setDateFormat("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'");
//   formatter->setLocale(NSLocale::localeWithLocaleIdentifier("en_US_POSIX"));
//   formatter->setTimeZone(NSTimeZone::timeZoneWithName("UTC"));
//   formatter->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1.5));  // "1970-01-01T00:00:01.500Z"
//
// A new formatter has no pattern, the current locale and the process's time zone as it is when the formatter is
// made. A formatter without a pattern formats to the empty text and parses nothing.
//
// Parsing (`dateFromString`) must consume the whole text; fields that the pattern lacks come from `defaultDate`,
// or from 2000-01-01 00:00:00 in the formatter's zone when there is none. Text that does not match gives nullptr.
//
// Threading: formatting and parsing may run on any number of threads at once, also while another thread changes
// the settings (each call sees the settings before or after a change, never a mix).
#pragma once

#include "platform/foundation/locale/NSLocale.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/time/NSTimeZone.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace detail {
struct DateFormatterEngine;
}

class NSDateFormatter : public Object {
  CR_OBJECT_CLASS(NSDateFormatter, Object)

public:
  NSDateFormatter();
  ~NSDateFormatter() override;
  static Ref<NSDateFormatter> init() { return std::make_shared<NSDateFormatter>(); }

  std::string dateFormat() const;
  void setDateFormat(std::string pattern);
  Ref<NSLocale> locale() const;
  void setLocale(Ref<NSLocale> locale);
  Ref<NSTimeZone> timeZone() const;
  // An absent zone restores the process's zone.
  void setTimeZone(Ref<NSTimeZone> timeZone);
  Ref<NSDate> defaultDate() const;
  void setDefaultDate(Ref<NSDate> date);

  std::string stringFromDate(const NSDate& date) const;
  // Appends the same text to `out`; a caller that builds a longer line (a log line) saves a temporary text.
  void appendStringFromDate(std::string& out, const NSDate& date) const;
  // The empty text for an absent date.
  std::string stringFromDate(const Ref<NSDate>& date) const { return date ? stringFromDate(*date) : std::string(); }
  Ref<NSDate> dateFromString(std::string_view text) const;

private:
  struct Settings {
    std::string pattern;
    Ref<NSLocale> locale;
    Ref<NSTimeZone> timeZone;
    Ref<NSDate> defaultDate;
  };
  // Formats with ICU alone; lock_ held and the engine built.
  std::string stringFromDateLocked(double milliseconds) const;

  const std::uint64_t serial_;
  // Counts settings changes that affect formatting; lets a thread reuse the text of a second it formatted before.
  std::atomic<std::uint64_t> generation_{0};
  mutable std::mutex lock_;
  Settings settings_;
  // Rebuilt lazily after a settings change; used under lock_ (ICU formatters are not safe for concurrent calls).
  mutable std::unique_ptr<detail::DateFormatterEngine> engine_;
};
