// CRTimeIntervalProvider: the clock a CRTimer (CRTimer.h) reads, in seconds from an arbitrary fixed point.
// CRDefaultTimeProvider reads the platform's monotonic media clock (CACurrentMediaTime), which never goes back and
// which tests move by stopping and advancing the monotonic clock; a test may also give a timer a provider of its own.
//
//   auto provider = CRDefaultTimeProvider::init();
//   double t0 = provider->currentTime();
//
// Implementations must be safe from any thread.
#pragma once

#include "platform/foundation/runtime/Object.h"

class CRTimeIntervalProvider : public Object {
  CR_OBJECT_CLASS(CRTimeIntervalProvider, Object)

public:
  virtual double currentTime() const = 0;
};

class CRDefaultTimeProvider : public CRTimeIntervalProvider {
  CR_OBJECT_CLASS(CRDefaultTimeProvider, CRTimeIntervalProvider)

public:
  static Ref<CRDefaultTimeProvider> init() { return std::make_shared<CRDefaultTimeProvider>(); }
  double currentTime() const override;
};
