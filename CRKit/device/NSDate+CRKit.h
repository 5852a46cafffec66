// The kit's time stamps: one process-wide formatter for the time of day in the device's zone, used by the log
// lines of every formatting logger target.
//
//   cr_deviceTimezoneString(*NSDate::date());   // "14:03:07.125"
//
// `cr_sharedDeviceTimezoneDateFormatter` (the date type's class-level `cr_deviceTimezoneDateFormatter`) is made
// with cr_deviceTimezoneDateFormatter() on first use, exactly once even when first uses race, and kept to the end
// of the process; it fixes the device's zone at that moment. Both operations are safe from any thread.
#pragma once

#include "platform/foundation/time/NSDateFormatter.h"

#include <string>

const Ref<NSDateFormatter>& cr_sharedDeviceTimezoneDateFormatter();
// The date formatted with the process-wide formatter: wall-clock time of day with milliseconds.
std::string cr_deviceTimezoneString(const NSDate& date);
