#include "platform/uikit/views/UIViewAnimation.h"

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
