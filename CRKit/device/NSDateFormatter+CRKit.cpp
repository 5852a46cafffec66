/*
 * Builds the kit's date formatters, each a new object: a locale-neutral base in the system zone,
 * and three variants that start from that base and add a pattern, the UTC one also replacing the
 * zone.
 */
#include "CRKit/device/NSDateFormatter+CRKit.h"

Ref<NSDateFormatter> cr_localeNeutralDateFormatter() {
  auto formatter = NSDateFormatter::init();
  formatter->setLocale(NSLocale::localeWithLocaleIdentifier("en_US_POSIX"));
  formatter->setTimeZone(NSTimeZone::systemTimeZone());
  return formatter;
}

Ref<NSDateFormatter> cr_UTCDateFormatter() {
  auto formatter = cr_localeNeutralDateFormatter();
  formatter->setDateFormat("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'");
  // Replaces the base's system zone, so this output never depends on the device's zone.
  formatter->setTimeZone(NSTimeZone::timeZoneWithName("UTC"));
  return formatter;
}

Ref<NSDateFormatter> cr_deviceTimezoneDateFormatter() {
  auto formatter = cr_localeNeutralDateFormatter();
  formatter->setDateFormat("HH:mm:ss.SSS");
  formatter->setDefaultDate(NSDate::dateWithTimeIntervalSince1970(0));
  return formatter;
}

Ref<NSDateFormatter> cr_fixedLengthHTTPDateFormatter() {
  auto formatter = cr_localeNeutralDateFormatter();
  formatter->setDateFormat("E, d MMM yyyy HH:mm:ss Z");
  return formatter;
}
