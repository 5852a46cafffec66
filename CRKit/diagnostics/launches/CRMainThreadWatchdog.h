// CRMainThreadWatchdog: notices a main thread that has stopped answering. A serial background queue pings the main
// queue every `pollingInterval` seconds; a ping still unanswered `stallingThreshold` seconds after it was sent is a
// stall: the watchdog marks it in the standard user defaults ("CRStalledMainThread", true until the main thread runs
// the recovery step), samples the main thread's call stack and hands the addresses to the callback.
//
//   auto watchdog = CRMainThreadWatchdog::initWithBlock([](const std::vector<std::uint64_t>& frames) {
//     report(frames);  // on the watchdog's queue; innermost first, at most 512, possibly empty
//   });
//   if (CRMainThreadWatchdog::appTerminatedWhileStalled())
//     noteThatTheLastRunHung();
//   ...
//   watchdog->stopPolling();  // or let the last reference go
//
// Contract:
// - A new watchdog is already polling, on its serial queue "com.corvane.CRKit.Watchdog"; the timer fires at once and
//   then every `pollingInterval` seconds (defaults: 4.0 and 6.0 s). The main queue is served by the main run loop,
//   which the host drives: a loop that is not driven does not answer pings.
// - No ping is sent while one is unanswered, so one stall gives one callback; after the main thread runs again,
//   pinging resumes and a later stall is reported again.
// - The callback, the timer and the checks run on `timerQueue`, never on the main thread. Once `stopPolling` has
//   returned, or the watchdog is gone, no check still scheduled calls the callback or marks a stall; a callback
//   already under way on the queue at that moment finishes. `stopPolling` never waits for the queue, so the watchdog
//   may be stopped or released anywhere, also from its own callback. A recovery step already sent to the main queue
//   still clears the stall mark, so that a stopped watchdog never leaves a stall recorded that is over.
// - `appTerminatedWhileStalled` reads the stall mark the previous run left, once per process, before any watchdog
//   of this run overwrites it; every later call returns the same answer.
// - `startPollingWithBlock` on a polling watchdog stops the earlier polling first. Safe from any thread.
#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSource.h"
#include "platform/foundation/runtime/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CRMainThreadWatchdog : public Object {
  CR_OBJECT_CLASS(CRMainThreadWatchdog, Object)

public:
  using Block = std::function<void(const std::vector<std::uint64_t>& frames)>;

  static constexpr double kDefaultPollingInterval = 4.0;
  static constexpr double kDefaultStallingThreshold = 6.0;
  static constexpr const char* kQueueLabel = "com.corvane.CRKit.Watchdog";
  static constexpr const char* kStalledMainThreadKey = "CRStalledMainThread";
  static constexpr std::uint64_t kTimerLeeway = 1'000'000; // nanoseconds

  // Not yet polling: the factories below start it, as a watchdog is meant to be used.
  CRMainThreadWatchdog(double pollingInterval, double stallingThreshold);
  ~CRMainThreadWatchdog() override;

  static Ref<CRMainThreadWatchdog> initWithBlock(Block block);
  static Ref<CRMainThreadWatchdog> initWithPollingInterval(double pollingInterval, double stallingThreshold,
                                                           Block block);

  // Sets up the queue, the timer and its handlers, and starts pinging. Needs the watchdog held by a Ref.
  void startPollingWithBlock(Block block);
  // Cancels the timer; checks already scheduled do nothing any more. Repeating it changes nothing.
  void stopPolling();

  // True when the previous run ended while its main thread was stalled.
  static bool appTerminatedWhileStalled();

  double pollingInterval() const { return pollingInterval_; }
  double stallingThreshold() const { return stallingThreshold_; }
  // Null before polling has started.
  dispatch_queue_t timerQueue() const;
  dispatch_source_t pollingSource() const;

  struct SharedState; // what the ping, the checks and the recovery step share; they own it, not the watchdog

private:
  const double pollingInterval_;
  const double stallingThreshold_;
  mutable std::mutex lock_;
  dispatch_queue_t timerQueue_;
  dispatch_source_t pollingSource_;
  std::shared_ptr<SharedState> state_;
};
