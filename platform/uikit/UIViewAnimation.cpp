#include "platform/uikit/UIViewAnimation.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

AnimationClock& AnimationClock::shared() {
  static AnimationClock* clock = new AnimationClock();
  return *clock;
}

AnimationClock::AnimationClock() : origin_(monotonicSeconds()) {}

double AnimationClock::now() const {
  return manualTime_ ? *manualTime_ : monotonicSeconds() - origin_;
}

void AnimationClock::setManualTime(double t) {
  manualTime_ = std::max(t, now());
  update();
}

void AnimationClock::useRealTime() {
  // Keep time monotonic across the switch: real time continues from where manual time stood.
  double current = now();
  manualTime_.reset();
  origin_ = std::min(origin_, monotonicSeconds() - current);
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
