#include "platform/uikit/UIViewAnimation.h"

#include "platform/dispatch/RunLoop.h"

#include <algorithm>
#include <chrono>

AnimationClock& AnimationClock::shared() {
  static AnimationClock* clock = new AnimationClock();
  return *clock;
}

AnimationClock::AnimationClock() : origin_(MonotonicClock::now()) {}

double AnimationClock::now() const {
  return std::chrono::duration<double>(MonotonicClock::now() - origin_).count();
}

MonotonicClock::time_point AnimationClock::timePointAt(double seconds) const {
  // Half a nanosecond more, truncated, is the nearest nanosecond: a reading of now() converted back lands on itself
  // instead of the nanosecond below it.
  return MonotonicClock::saturatingAdd(origin_, durationFromSeconds(seconds + 0.5e-9));
}

bool AnimationClock::hasPendingAnimations() const {
  return pending_.load() > 0;
}

void AnimationClock::addAnimation(MonotonicClock::time_point end, std::function<void(bool)> completion) {
  ++pending_;
  MainRunLoop::shared().addTimer(end, [this, completion = std::move(completion)] {
    // Over before the completion runs: an animation it starts is the one pending then.
    --pending_;
    if (completion)
      completion(true);
  });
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

double animationProgress(const AnimationTiming& timing, MonotonicClock::time_point now) {
  if (timing.duration <= MonotonicClock::duration::zero() ||
      now >= MonotonicClock::saturatingAdd(timing.begin, timing.duration))
    return 1;
  if (now <= timing.begin)
    return 0;
  const double x = static_cast<double>((now - timing.begin).count()) / static_cast<double>(timing.duration.count());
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
