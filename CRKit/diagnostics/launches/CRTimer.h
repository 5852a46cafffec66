// CRTimer: a stopwatch over a CRTimeIntervalProvider (CRTimeIntervalProvider.h), with split times.
//
//   auto timer = CRTimer::init();
//   timer->start();
//   load();
//   double loading = timer->split();  // seconds since start
//   parse();
//   double parsing = timer->split();  // seconds since the previous split
//   double total = timer->stop();     // seconds since start; the timer is reset
//   double took = CRTimer::timeForBlock([] { work(); });
//
// Contract: `start` while running does nothing (the first start time stays). `split` returns the time since the
// previous split (or start) and does not check that the timer runs. `stop` returns 0 when not running, otherwise the
// time since start, and resets both times to 0. `timeForBlock` without a block raises the parameter-assertion
// NSInvalidArgumentException with the condition "block". A timer is used by one thread at a time.
#pragma once

#include "CRKit/diagnostics/launches/CRTimeIntervalProvider.h"

#include <functional>

class CRTimer : public Object {
  CR_OBJECT_CLASS(CRTimer, Object)

public:
  // A timer on the default (media time) provider.
  static Ref<CRTimer> init() { return initWithTimeProvider(CRDefaultTimeProvider::init()); }
  static Ref<CRTimer> initWithTimeProvider(Ref<CRTimeIntervalProvider> timeProvider) {
    return std::make_shared<CRTimer>(std::move(timeProvider));
  }
  explicit CRTimer(Ref<CRTimeIntervalProvider> timeProvider) : timeProvider_(std::move(timeProvider)) {}

  const Ref<CRTimeIntervalProvider>& timeProvider() const { return timeProvider_; }
  double startTime() const { return startTime_; }
  double splitTime() const { return splitTime_; }
  bool isRunning() const { return running_; }

  void start();
  double split();
  double stop();

  // Seconds that `block` took, on a new timer with the default provider.
  static double timeForBlock(const std::function<void()>& block);

private:
  Ref<CRTimeIntervalProvider> timeProvider_;
  double startTime_ = 0;
  double splitTime_ = 0;
  bool running_ = false;
};
