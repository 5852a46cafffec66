// View animations: the clock that spreads animated changes over time, and the animatable property values of views
// and layers.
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

namespace detail {

// The timing of the animation block being run, if any (set by UIView::animateWithDuration).
// Times are readings of the monotonic clock: whole nanoseconds, so that an animation is over exactly when the clock
// reaches its end, also for ends that are sums of durations.
struct AnimationTiming {
  MonotonicClock::time_point begin;
  MonotonicClock::duration duration;
  UIViewAnimationOptions options;
};
const AnimationTiming* currentAnimationTiming();
void pushAnimationTiming(const AnimationTiming& timing);
void popAnimationTiming();

// The progress along the timing curve, 0...1, of an animation at `now`.
double animationProgress(const AnimationTiming& timing, MonotonicClock::time_point now);

} // namespace detail

inline double animationLerp(double from, double to, double progress) {
  return from + (to - from) * progress;
}

// A property value that animates when it is set inside an animation block. Values with an `animationLerp` overload
// (double) move smoothly; others (images) keep the value being left, for the renderer to cross-fade.
template <class T> class Animatable {
public:
  Animatable() = default;
  explicit Animatable(T value) : model_(std::move(value)) {}

  const T& model() const { return model_; }
  void set(T value) {
    const detail::AnimationTiming* timing = detail::currentAnimationTiming();
    if (timing && timing->duration > MonotonicClock::duration::zero()) {
      if constexpr (requires(T a) { animationLerp(a, a, 0.0); })
        transition_ = Transition{presentation(), *timing};
      else
        transition_ = Transition{model_, *timing};
    } else {
      transition_.reset();
    }
    model_ = std::move(value);
  }
  // The value to show at the monotonic clock's current reading.
  T presentation() const {
    if (!transition_)
      return model_;
    double progress = detail::animationProgress(transition_->timing, MonotonicClock::now());
    if (progress >= 1) {
      // Over: let go of the value left behind (an image may be large).
      transition_.reset();
      return model_;
    }
    if constexpr (requires(T a) { animationLerp(a, a, 0.0); })
      return animationLerp(transition_->from, model_, progress);
    else
      return progress < 0.5 ? transition_->from : model_;
  }
  // The value being left and the progress towards the model value (1 when no animation is in flight).
  std::pair<T, double> transition() const {
    if (!transition_)
      return {model_, 1.0};
    double progress = detail::animationProgress(transition_->timing, MonotonicClock::now());
    if (progress >= 1) {
      transition_.reset();
      return {model_, 1.0};
    }
    return {transition_->from, progress};
  }

private:
  struct Transition {
    T from;
    detail::AnimationTiming timing;
  };
  T model_{};
  mutable std::optional<Transition> transition_; // dropped by the first read after it has ended
};
