#include "CRKit/device/NSDate+CRKit.h"

#include "CRKit/device/NSDateFormatter+CRKit.h"

const Ref<NSDateFormatter>& cr_sharedDeviceTimezoneDateFormatter() {
  // Leaked on purpose: logging from static destructors at exit still finds it.
  static const Ref<NSDateFormatter>* const shared = new Ref<NSDateFormatter>(cr_deviceTimezoneDateFormatter());
  return *shared;
}

std::string cr_deviceTimezoneString(const NSDate& date) {
  return cr_sharedDeviceTimezoneDateFormatter()->stringFromDate(date);
}
