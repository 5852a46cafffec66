/*
 * Keeps an optional fixed calendar moment in one process-wide atomic double, where NaN means none,
 * and answers now() from it or from the system clock. Tests set, advance and clear it from any
 * thread. advance uses a compare-exchange loop, so concurrent steps add up instead of overwriting
 * each other.
 */
#include "platform/foundation/time/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace {
// NaN means "not fixed". One atomic word, so a reader never sees half of an update.
std::atomic<double>& fixedMoment() {
  static std::atomic<double> moment{std::numeric_limits<double>::quiet_NaN()};
  return moment;
}

double systemNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}
} // namespace

double PlatformClock::now() {
  const double fixed = fixedMoment().load(std::memory_order_acquire);
  return std::isnan(fixed) ? systemNow() : fixed;
}

void PlatformClock::setFixedNow(double secondsSince1970) {
  fixedMoment().store(secondsSince1970, std::memory_order_release);
}

void PlatformClock::advance(double seconds) {
  double current = fixedMoment().load(std::memory_order_acquire);
  double next;
  do {
    // While nothing is fixed, each retry reads the system clock again; a failed exchange reloads
    // current.
    next = (std::isnan(current) ? systemNow() : current) + seconds;
  } while (!fixedMoment().compare_exchange_weak(current, next, std::memory_order_acq_rel));
}

void PlatformClock::reset() {
  fixedMoment().store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_release);
}

bool PlatformClock::isFixed() {
  return !std::isnan(fixedMoment().load(std::memory_order_acquire));
}
