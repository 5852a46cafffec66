// Animatable: a property value of a layer or view that moves from its old value to a new one over the time of the
// animation block it was set in. The model value changes at once; what the renderer shows, the presentation value,
// follows the animation's timing curve on the platform's monotonic clock (MonotonicClock.h), which it only reads.
//
//   Animatable<double> alpha{1};
//   alpha.set(0);           // inside an animation block of half a second (UIView::animateWithDuration)
//   alpha.model();          // 0 at once
//   alpha.presentation();   // 1 now, 0.5 halfway, 0 after half a second
//
// The view toolkit opens the animation blocks (UIViewAnimation.h); layers and views hold their animated properties
// in this type. Main thread only, like the views.
#pragma once

#include "platform/foundation/time/MonotonicClock.h"

#include <optional>
#include <utility>

// The pace of an animation over its time.
enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

namespace detail {

// The timing of the animation block being run, if any (set by the view toolkit's animation blocks,
// UIView::animateWithDuration). Times are readings of the monotonic clock: whole nanoseconds, so that an animation is
// over exactly when the clock reaches its end, also for ends that are sums of durations.
struct AnimationTiming {
  MonotonicClock::time_point begin;
  MonotonicClock::duration duration;
  AnimationCurve curve;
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
