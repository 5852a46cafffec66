// DispatchSource: a timer that submits its event handler to a queue, the way the watchdog pings and the retry
// driver waits.
//
//   auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
//   dispatch_source_set_timer(timer, DISPATCH_TIME_NOW, 4 * NSEC_PER_SEC, NSEC_PER_MSEC);  // now, then every 4 s
//   dispatch_source_set_event_handler(timer, [] { ping(); });
//   dispatch_source_set_cancel_handler(timer, [] { cleanUp(); });
//   dispatch_resume(timer);
//   ...
//   dispatch_source_cancel(timer);
//
// Life cycle:
// - A new source is inactive and has no time set: it fires only once it is activated (`dispatch_resume` or
//   `dispatch_activate`, which do the same and may be repeated) and a time is set.
// - `dispatch_source_set_timer(start, interval, leeway)` (re)arms it: first at `start` on the monotonic clock, then
//   every `interval` nanoseconds; an interval of 0 or DISPATCH_TIME_FOREVER fires once, a start of
//   DISPATCH_TIME_FOREVER never. The leeway is accepted; firings are never late on purpose. A timer that falls
//   behind (its handler still running, or the clock moved past several firings) fires once for all of them:
//   `dispatch_source_get_data` in the handler tells how many firings it stands for.
// - The event handler runs on the source's queue, never beside itself.
// - `dispatch_source_cancel` stops all further firing; it may be repeated. After it, every setting is ignored. The
//   cancel handler runs once on the source's queue, after any event handler in flight has finished (and once the
//   source is activated); then both handlers are released, which breaks the cycles that handlers capturing their
//   source make.
// - The source does not keep itself alive: a source that nobody holds stops firing.
// Safe from any thread.
#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <cstdint>
#include <memory>
#include <mutex>

enum class dispatch_source_type_t { timer };
inline constexpr dispatch_source_type_t DISPATCH_SOURCE_TYPE_TIMER = dispatch_source_type_t::timer;

class DispatchSource : public std::enable_shared_from_this<DispatchSource> {
public:
  explicit DispatchSource(dispatch_queue_t queue) : queue_(std::move(queue)) {}
  DispatchSource(const DispatchSource&) = delete;
  DispatchSource& operator=(const DispatchSource&) = delete;
  ~DispatchSource();

  void setTimer(dispatch_time_t start, std::uint64_t interval, std::uint64_t leeway);
  void setEventHandler(dispatch_block_t handler);
  void setCancelHandler(dispatch_block_t handler);
  void activate();
  void cancel();
  bool isCancelled() const;
  unsigned long data() const;

private:
  void arm(); // lock held
  void fire(std::uint64_t generation);
  void runEventHandler();
  void submitCancelHandler(); // lock held

  const dispatch_queue_t queue_;
  mutable std::mutex lock_;
  dispatch_block_t eventHandler_;
  dispatch_block_t cancelHandler_;
  bool activated_ = false;
  bool cancelled_ = false;
  bool cancelHandlerSubmitted_ = false;
  bool handlerInFlight_ = false;
  MonotonicClock::time_point nextFire_ = MonotonicClock::time_point::max();
  MonotonicClock::duration interval_ = MonotonicClock::duration::zero(); // zero: once
  std::uint64_t leeway_ = 0;
  std::uint64_t generation_ = 0; // a new setting outdates the clock entries of the old one
  MonotonicClock::Token clockEntry_ = 0;
  unsigned long pendingFirings_ = 0;
  unsigned long handlerData_ = 0;
};

using dispatch_source_t = std::shared_ptr<DispatchSource>;

// A timer source on `queue` (the global queue when null). Handle and mask are unused for timers.
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, std::uintptr_t handle, unsigned long mask,
                                         dispatch_queue_t queue);
inline void dispatch_source_set_timer(const dispatch_source_t& source, dispatch_time_t start, std::uint64_t interval,
                                      std::uint64_t leeway) {
  source->setTimer(start, interval, leeway);
}
inline void dispatch_source_set_event_handler(const dispatch_source_t& source, dispatch_block_t handler) {
  source->setEventHandler(std::move(handler));
}
inline void dispatch_source_set_cancel_handler(const dispatch_source_t& source, dispatch_block_t handler) {
  source->setCancelHandler(std::move(handler));
}
inline void dispatch_resume(const dispatch_source_t& source) {
  source->activate();
}
inline void dispatch_activate(const dispatch_source_t& source) {
  source->activate();
}
inline void dispatch_source_cancel(const dispatch_source_t& source) {
  source->cancel();
}
inline long dispatch_source_testcancel(const dispatch_source_t& source) {
  return source->isCancelled() ? 1 : 0;
}
inline unsigned long dispatch_source_get_data(const dispatch_source_t& source) {
  return source->data();
}
