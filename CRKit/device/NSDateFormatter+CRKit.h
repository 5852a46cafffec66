// The kit's fixed, locale-independent date formatters. Each constructor returns a new, independent formatter with
// the locale "en_US_POSIX", so month and day names and digits never follow the user's settings:
//
//   cr_localeNeutralDateFormatter()     no pattern, the device's time zone
//   cr_UTCDateFormatter()               "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in "UTC"
//   cr_deviceTimezoneDateFormatter()    "HH:mm:ss.SSS" in the device's zone; parsing fills the missing date
//                                       fields from 1970-01-01 00:00:00 UTC
//   cr_fixedLengthHTTPDateFormatter()   "E, d MMM yyyy HH:mm:ss Z" in the device's zone
//
//   cr_UTCDateFormatter()->stringFromDate(*NSDate::dateWithTimeIntervalSince1970(1.5));  // 1970-01-01T00:00:01.500Z
//
// The device's time zone is the process's (TZ, else the system's) when the formatter is made. Safe from any
// thread; the formatters themselves allow concurrent formatting.
#pragma once

#include "platform/foundation/time/NSDateFormatter.h"

Ref<NSDateFormatter> cr_localeNeutralDateFormatter();
Ref<NSDateFormatter> cr_UTCDateFormatter();
Ref<NSDateFormatter> cr_deviceTimezoneDateFormatter();
Ref<NSDateFormatter> cr_fixedLengthHTTPDateFormatter();
