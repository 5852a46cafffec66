// CRDateProvider: where code that needs "now" as a calendar date gets it, so that a test can hand in another
// provider. The kit's class answers the platform's current date (NSDate::date(), which follows PlatformClock).
//
//   auto dates = CRDateProvider::dateProvider();
//   Ref<NSDate> now = dates->currentDate();
//
// Override `currentDate` to stand in for it. Safe from any thread.
#pragma once

#include "platform/foundation/time/NSDate.h"

class CRDateProvider : public Object {
  CR_OBJECT_CLASS(CRDateProvider, Object)

public:
  static Ref<CRDateProvider> dateProvider() { return std::make_shared<CRDateProvider>(); }
  virtual Ref<NSDate> currentDate() const;
};
