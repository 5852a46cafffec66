// View animations: the clock that spreads animated changes over time, and the animatable property values of views
// and layers.
//
// A change made inside `UIView::animateWithDuration` takes its new (model) value at once; only what the renderer
// shows, the presentation value, moves from the old value to the new one over the duration, measured by the
// `AnimationClock`. Once an animation's time is over, presentation equals model and the completion runs on the next
// `update` of the clock.
//
//   UIView::animateWithDuration(0.5, 0, UIViewAnimationOptionNone, [&] { view->setAlpha(0); }, nullptr);
//   view->alpha();              // 0 at once
//   view->presentationAlpha();  // 1 now, 0.5 halfway, 0 after half a second
//
// The clock reads the platform's monotonic clock (MonotonicClock.h), in seconds since the animation clock was first
// used. `setManualTime` stops that clock, for the whole platform, and advances it to a time of the caller's choosing,
// which tests and the host use to show a chosen moment; `useRealTime` lets it run again. The host keeps its main
// loop turning, calling `update`, while `hasPendingAnimations` is true. Main thread only, like the views.
#pragma once

#include "platform/foundation/time/MonotonicClock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

  // Monotonic seconds since the clock was first used.
  double now() const;
  // Stops the monotonic clock and advances it to `t` (time only moves forward), then runs the completions now due.
  void setManualTime(double t);
  // Lets the monotonic clock run again (the default).
  void useRealTime();
  // Runs, in start order, the completions of the animations that are over.
  void update();
  // True while an animation is in flight or its completion has not run yet.
  bool hasPendingAnimations() const;
  // When the earliest pending animation ends, if any.
  std::optional<double> nextAnimationEnd() const;

  // Bookkeeping of `animateWithDuration` (UIView.cpp): one entry per call.
  void addAnimation(double end, std::function<void(bool)> completion);

private:
  AnimationClock();
  struct Pending {
    double end;
    std::function<void(bool)> completion;
  };
  std::vector<Pending> pending_;
  std::optional<double> manualTime_;         // the time last set by hand...
  MonotonicClock::time_point manualReading_; // ...and the monotonic reading it was set at
  MonotonicClock::time_point origin_;
};

namespace detail {

// The timing of the animation block being run, if any (set by UIView::animateWithDuration).
struct AnimationTiming {
  double begin;
  double duration;
  UIViewAnimationOptions options;
};
const AnimationTiming* currentAnimationTiming();
void pushAnimationTiming(const AnimationTiming& timing);
void popAnimationTiming();

// The progress along the timing curve, 0...1, of an animation at `now`.
double animationProgress(const AnimationTiming& timing, double now);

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
    if (timing && timing->duration > 0) {
      if constexpr (requires(T a) { animationLerp(a, a, 0.0); })
        transition_ = Transition{presentation(), *timing};
      else
        transition_ = Transition{model_, *timing};
    } else {
      transition_.reset();
    }
    model_ = std::move(value);
  }
  // The value to show at the clock's current time.
  T presentation() const {
    if (!transition_)
      return model_;
    double progress = detail::animationProgress(transition_->timing, AnimationClock::shared().now());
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
    double progress = detail::animationProgress(transition_->timing, AnimationClock::shared().now());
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
