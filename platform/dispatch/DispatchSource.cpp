/*
 * Drives a timer source under one mutex: arm books a clock entry for nextFire_, fire counts the
 * firings due and submits runEventHandler unless one is in flight, and runEventHandler passes each
 * batch's count to the handler until none remain. Cancellation drops the clock entry and submits
 * the cancel block once, and that block releases both handlers.
 */
#include "platform/dispatch/DispatchSource.h"

#include "platform/dispatch/internal/WorkerPool.h"

DispatchSource::~DispatchSource() {
  MonotonicClock::cancel(clockEntry_);
}

void DispatchSource::setTimer(dispatch_time_t start, std::uint64_t interval, std::uint64_t leeway) {
  std::lock_guard guard(lock_);
  if (cancelled_)
    return;
  nextFire_ = detail::timePointOf(start);
  // Zero, or an interval too large for the clock's duration (DISPATCH_TIME_FOREVER included),
  // becomes zero, which fire treats as a single firing.
  interval_ = interval == 0 || interval >= static_cast<std::uint64_t>(MonotonicClock::duration::max().count())
                  ? MonotonicClock::duration::zero()
                  : MonotonicClock::duration(static_cast<std::int64_t>(interval));
  leeway_ = leeway;
  ++generation_;
  pendingFirings_ = 0;
  if (activated_)
    arm();
}

void DispatchSource::arm() {
  MonotonicClock::cancel(clockEntry_);
  clockEntry_ = 0;
  if (cancelled_ || nextFire_ == MonotonicClock::time_point::max())
    return;
  // A weak pointer, so a booked clock entry does not keep the source alive; the generation is
  // copied so fire can tell an entry from an older setTimer.
  std::weak_ptr<DispatchSource> weak = weak_from_this();
  clockEntry_ = MonotonicClock::schedule(nextFire_, [weak, generation = generation_] {
    if (auto source = weak.lock())
      source->fire(generation);
  });
}

void DispatchSource::fire(std::uint64_t generation) {
  std::lock_guard guard(lock_);
  if (cancelled_ || generation != generation_)
    return;
  clockEntry_ = 0;
  const MonotonicClock::time_point now = MonotonicClock::now();
  if (interval_ == MonotonicClock::duration::zero()) {
    nextFire_ = MonotonicClock::time_point::max();
    ++pendingFirings_;
  } else {
    // Firings the clock has already passed are folded into this one.
    const auto behind = now > nextFire_ ? (now - nextFire_) / interval_ : 0;
    pendingFirings_ += static_cast<unsigned long>(behind) + 1;
    nextFire_ = MonotonicClock::saturatingAdd(nextFire_, interval_ * (behind + 1));
    arm();
  }
  // A handler already queued or running picks up the new count in its loop, so nothing more is
  // submitted.
  if (handlerInFlight_ || !eventHandler_)
    return;
  handlerInFlight_ = true;
  detail::submitTimedWork(queue_, [self = shared_from_this()] { self->runEventHandler(); });
}

void DispatchSource::runEventHandler() {
  while (true) {
    dispatch_block_t handler;
    {
      std::lock_guard guard(lock_);
      if (cancelled_ || pendingFirings_ == 0 || !eventHandler_) {
        handlerInFlight_ = false;
        // Cancel left the cancel block to this point when a handler was in flight, so it runs
        // after the last event handler.
        if (cancelled_ && activated_)
          submitCancelHandler();
        return;
      }
      // Published for data() during the handler, which runs without the lock so it may call back
      // into the source.
      handlerData_ = pendingFirings_;
      pendingFirings_ = 0;
      handler = eventHandler_;
    }
    handler();
  }
}

void DispatchSource::setEventHandler(dispatch_block_t handler) {
  std::lock_guard guard(lock_);
  if (!cancelled_)
    eventHandler_ = std::move(handler);
}

void DispatchSource::setCancelHandler(dispatch_block_t handler) {
  std::lock_guard guard(lock_);
  if (!cancelled_)
    cancelHandler_ = std::move(handler);
}

void DispatchSource::activate() {
  std::lock_guard guard(lock_);
  if (activated_)
    return;
  activated_ = true;
  if (cancelled_)
    submitCancelHandler();
  else
    arm();
}

void DispatchSource::cancel() {
  std::lock_guard guard(lock_);
  if (cancelled_)
    return;
  cancelled_ = true;
  MonotonicClock::cancel(clockEntry_);
  clockEntry_ = 0;
  if (activated_ && !handlerInFlight_)
    submitCancelHandler();
}

void DispatchSource::submitCancelHandler() {
  if (cancelHandlerSubmitted_)
    return;
  cancelHandlerSubmitted_ = true;
  queue_->async([self = shared_from_this()] {
    dispatch_block_t cancelHandler, eventHandler;
    {
      std::lock_guard guard(self->lock_);
      cancelHandler = std::move(self->cancelHandler_);
      eventHandler = std::move(self->eventHandler_);
      self->cancelHandler_ = nullptr;
      self->eventHandler_ = nullptr;
    }
    if (cancelHandler)
      cancelHandler();
    // Both handlers go here, after the cancel handler, without the lock: they may hold the last reference to us.
  });
}

bool DispatchSource::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

unsigned long DispatchSource::data() const {
  std::lock_guard guard(lock_);
  return handlerData_;
}

dispatch_source_t dispatch_source_create(dispatch_source_type_t, std::uintptr_t, unsigned long,
                                         dispatch_queue_t queue) {
  return std::make_shared<DispatchSource>(queue ? std::move(queue) : dispatch_get_global_queue());
}
