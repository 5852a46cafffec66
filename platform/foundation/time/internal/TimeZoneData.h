// The ICU side of NSTimeZone, shared with the date formatter.
#pragma once

#include "platform/foundation/time/internal/ZoneRules.h"

#include <unicode/timezone.h>

#include <memory>

namespace detail {
struct TimeZoneData {
  std::unique_ptr<const icu::TimeZone> zone;
  // The rules the zone follows when it was read as the C library reads it (the process's zone); null for a zone of
  // ICU's database.
  std::shared_ptr<const ZoneRules> rules;
};
} // namespace detail
