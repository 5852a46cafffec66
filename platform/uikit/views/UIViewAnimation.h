// View animations: the animation blocks of the view toolkit and the clock they are measured on. The values that move,
// the views' and layers' animatable properties, are Animatable (platform/graphics/Animatable.h).
//
// A change made inside `UIView::animateWithDuration` takes its new (model) value at once; only what the renderer
// shows, the presentation value, moves from the old value to the new one over the duration. Once an animation's time
// is over, presentation equals model, and its completion runs as a once-only timer of the main run loop set for the
// animation's end: completions are run-loop work, run in the order the animations end (equal ends in the order
// started).
//
//   UIView::animateWithDuration(0.5, 0, UIViewAnimationOptionNone, [&] { view->setAlpha(0); }, nullptr);
//   view->alpha();              // 0 at once
//   view->presentationAlpha();  // 1 now, 0.5 halfway, 0 after half a second
//
// Time belongs to the platform's monotonic clock (MonotonicClock.h); animations only read it. Nothing here stops,
// resumes or moves it: a test or the host that wants a chosen moment stops that clock and advances it, to
// `AnimationClock::timePointAt(t)` for the animation time t, and the completions due on the way run at their end
// times as the advance passes them. Main thread only, like the views.
#pragma once

#include "platform/foundation/time/MonotonicClock.h"
#include "platform/graphics/Animatable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using NSTimeInterval = double;

enum UIViewAnimationOptions : std::uint64_t {
  UIViewAnimationOptionNone = 0,
  UIViewAnimationOptionCurveEaseInOut = 0 << 16,
  UIViewAnimationOptionCurveEaseIn = 1 << 16,
  UIViewAnimationOptionCurveEaseOut = 2 << 16,
  UIViewAnimationOptionCurveLinear = 3 << 16,
};

class AnimationClock {
public:
  static AnimationClock& shared();

  // Seconds of the monotonic clock since the animation clock was first used.
  double now() const;
  // The monotonic reading at which `now()` reads `seconds`, to the nearest nanosecond (`timePointAt(now())` is the
  // current reading): where a test or the host advances the stopped clock to show animation time `seconds`.
  MonotonicClock::time_point timePointAt(double seconds) const;
  // True while an animation is in flight or its completion has not run yet.
  bool hasPendingAnimations() const;

  // Bookkeeping of `animateWithDuration` (UIView.cpp), one call per animation: sets the main run loop's timer that
  // runs `completion` (may be empty) with true at `end`. Every animation gets one, so that whoever drives the loop
  // through its timers also comes to the animation's end.
  void addAnimation(MonotonicClock::time_point end, std::function<void(bool)> completion);

private:
  AnimationClock();
  MonotonicClock::time_point origin_;
  std::atomic<std::size_t> pending_{0};
};

// The timing curve that `options` ask for.
constexpr AnimationCurve animationCurveOf(UIViewAnimationOptions options) {
  switch (options & (3u << 16)) {
  case UIViewAnimationOptionCurveEaseIn:
    return AnimationCurve::EaseIn;
  case UIViewAnimationOptionCurveEaseOut:
    return AnimationCurve::EaseOut;
  case UIViewAnimationOptionCurveLinear:
    return AnimationCurve::Linear;
  default:
    return AnimationCurve::EaseInOut;
  }
}
