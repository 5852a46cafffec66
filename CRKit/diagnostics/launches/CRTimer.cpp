/*
 * Registers the provider and timer classes and implements the media-time clock, the date clock and
 * the stopwatch, whose start, split and stop all read the same provider.
 */
#include "CRKit/diagnostics/launches/CRTimer.h"

#include "CRKit/diagnostics/launches/CRDateProvider.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/graphics/CAMediaTiming.h"

CR_DEFINE_CLASS(CRTimeIntervalProvider, Object)
CR_DEFINE_CLASS(CRDefaultTimeProvider, CRTimeIntervalProvider)
CR_DEFINE_CLASS(CRDateProvider, Object)
CR_DEFINE_CLASS(CRTimer, Object)

double CRDefaultTimeProvider::currentTime() const {
  return CACurrentMediaTime();
}

Ref<NSDate> CRDateProvider::currentDate() const {
  return NSDate::date();
}

void CRTimer::start() {
  if (running_)
    return;
  // Both stamps start equal, so the first split measures from start: started at 10.0 and split at
  // 12.5, it returns 2.5 and moves the split stamp to 12.5.
  startTime_ = splitTime_ = timeProvider_->currentTime();
  running_ = true;
}

double CRTimer::split() {
  const double now = timeProvider_->currentTime();
  const double elapsed = now - splitTime_;
  splitTime_ = now;
  return elapsed;
}

double CRTimer::stop() {
  if (!running_)
    return 0;
  const double elapsed = timeProvider_->currentTime() - startTime_;
  startTime_ = splitTime_ = 0;
  running_ = false;
  return elapsed;
}

double CRTimer::timeForBlock(const std::function<void()>& block) {
  if (!block)
    raiseParameterAssertion("block", "+[CRTimer timeForBlock:]", "CRTimer", __LINE__);
  auto timer = init();
  timer->start();
  block();
  return timer->stop();
}
