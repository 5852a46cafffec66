/*
 * Keeps a per-thread stack of animation timings and maps a timing and a clock reading to curve
 * progress. Animation blocks push a timing on entry and pop it on exit, and Animatable::set reads
 * the top entry through currentAnimationTiming. Nested blocks therefore use the innermost timing.
 */
#include "platform/graphics/Animatable.h"

#include <vector>

namespace detail {

namespace {
std::vector<AnimationTiming>& timingStack() {
  // One stack per thread, so animation blocks opened on different threads don't see each other.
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
  // Must be paired with an earlier push on the same thread; popping an empty stack is undefined
  // behaviour.
  timingStack().pop_back();
}

double animationProgress(const AnimationTiming& timing, MonotonicClock::time_point now) {
  // A zero or negative duration, or a reading at or past the end, counts as finished, so instant
  // changes never divide by zero.
  if (timing.duration <= MonotonicClock::duration::zero() ||
      now >= MonotonicClock::saturatingAdd(timing.begin, timing.duration))
    return 1;
  if (now <= timing.begin)
    return 0;
  // The fraction of the duration that has passed, strictly between 0 and 1 here.
  const double x = static_cast<double>((now - timing.begin).count()) / static_cast<double>(timing.duration.count());
  switch (timing.curve) {
  case AnimationCurve::Linear:
    return x;
  case AnimationCurve::EaseIn:
    return x * x;
  case AnimationCurve::EaseOut:
    return 1 - (1 - x) * (1 - x);
  case AnimationCurve::EaseInOut: // symmetric around the middle
    break;
  }
  // EaseInOut: at x = 0.25 this gives 2·0.0625 = 0.125, and at x = 0.75 it gives 1 − 2·0.0625 =
  // 0.875; both halves meet at 0.5.
  return x < 0.5 ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x);
}

} // namespace detail
