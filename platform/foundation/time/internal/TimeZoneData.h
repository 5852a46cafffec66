// The ICU side of NSTimeZone, shared with the date formatter.
#pragma once

#include <unicode/timezone.h>

#include <memory>

namespace detail {
struct TimeZoneData {
  std::unique_ptr<const icu::TimeZone> zone;
};
} // namespace detail
