#include "platform/uikit/UIViewAnimation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

namespace {
double secondsOf(MonotonicClock::duration interval) {
  return std::chrono::duration<double>(interval).count();
}
} // namespace

AnimationClock& AnimationClock::shared() {
  static AnimationClock* clock = new AnimationClock();
  return *clock;
}

AnimationClock::AnimationClock() : origin_(MonotonicClock::now()) {}

double AnimationClock::now() const {
  const MonotonicClock::time_point reading = MonotonicClock::now();
  // The moment last asked for, exactly, while the clock still stands there: nanoseconds would round it.
  if (manualTime_ && reading == manualReading_)
    return *manualTime_;
  return secondsOf(reading - origin_);
}

void AnimationClock::setManualTime(double t) {
  const double target = std::max(t, now());
  MonotonicClock::stop();
  const MonotonicClock::time_point reading = origin_ + durationFromSeconds(target);
  if (reading > MonotonicClock::now())
    MonotonicClock::advanceTo(reading);
  manualTime_ = target;
  manualReading_ = MonotonicClock::now();
  update();
}

void AnimationClock::useRealTime() {
  manualTime_.reset();
  MonotonicClock::resume();
  update();
}

void AnimationClock::update() {
  double t = now();
  // A completion may start new animations: take the finished ones out before running any.
  std::vector<Pending> finished;
  // Ends computed as sums of the same durations may differ in the last bit: a nanosecond counts as over.
  auto split =
      std::stable_partition(pending_.begin(), pending_.end(), [t](const Pending& p) { return p.end > t + 1e-9; });
  std::move(split, pending_.end(), std::back_inserter(finished));
  pending_.erase(split, pending_.end());
  for (Pending& p : finished)
    if (p.completion)
      p.completion(true);
}

bool AnimationClock::hasPendingAnimations() const {
  return !pending_.empty();
}

std::optional<double> AnimationClock::nextAnimationEnd() const {
  if (pending_.empty())
    return std::nullopt;
  double earliest = pending_.front().end;
  for (const Pending& p : pending_)
    earliest = std::min(earliest, p.end);
  return earliest;
}

void AnimationClock::addAnimation(double end, std::function<void(bool)> completion) {
  pending_.push_back({end, std::move(completion)});
}

namespace detail {

namespace {
std::vector<AnimationTiming>& timingStack() {
  thread_local std::vector<AnimationTiming> stack;
  return stack;
}
} // namespace

const AnimationTiming* currentAnimationTiming() {
  auto& stack = timingStack();
  return stack.empty() ? nullptr : &stack.back();
}
void pushAnimationTiming(const AnimationTiming& timing) {
  timingStack().push_back(timing);
}
void popAnimationTiming() {
  timingStack().pop_back();
}

double animationProgress(const AnimationTiming& timing, double now) {
  if (timing.duration <= 0)
    return 1;
  double x = std::clamp((now - timing.begin) / timing.duration, 0.0, 1.0);
  switch (timing.options & (3u << 16)) {
  case UIViewAnimationOptionCurveLinear:
    return x;
  case UIViewAnimationOptionCurveEaseIn:
    return x * x;
  case UIViewAnimationOptionCurveEaseOut:
    return 1 - (1 - x) * (1 - x);
  default: // ease in and out, symmetric around the middle
    return x < 0.5 ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x);
  }
}

} // namespace detail
