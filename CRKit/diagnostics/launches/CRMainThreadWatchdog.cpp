#include "CRKit/diagnostics/launches/CRMainThreadWatchdog.h"

#include "platform/dispatch/DispatchTime.h"
#include "platform/foundation/bundles/NSUserDefaults.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/time/MonotonicClock.h"
#include "platform/process/MainThread.h"
#include "platform/process/StackSampler.h"

#include <atomic>

CR_DEFINE_CLASS(CRMainThreadWatchdog, Object)

struct CRMainThreadWatchdog::SharedState {
  // Set by the tick when it sends a ping, cleared by the main thread when it runs it.
  std::atomic<bool> awaitingMainThread{false};
  // Set by stopPolling: checks still scheduled then neither mark a stall nor call back.
  std::atomic<bool> stopped{false};
  // Touched only on the timer queue.
  std::uint64_t pingCounter = 0;
  double stallingThreshold = 0;
  dispatch_queue_t timerQueue;
  Block block;
};

namespace {

// The watchdog samples the main thread recorded while the program loads. Naming the record here keeps its file in
// every program that uses the watchdog, also one that links the archive without taking every object, and takes the
// record during this file's own load-time initialisation at the latest.
[[gnu::used]] const bool kMainThreadRecorded = mainThreadRecord().recorded;

void setStalledMainThread(bool stalled) {
  NSUserDefaults::standardUserDefaults()->setBool(stalled, CRMainThreadWatchdog::kStalledMainThreadKey);
}

void checkForStall(const std::shared_ptr<CRMainThreadWatchdog::SharedState>& state, std::uint64_t ping) {
  if (state->stopped.load(std::memory_order_acquire))
    return;
  // Answered in time, or a newer ping is under way and will be judged by its own check.
  if (!state->awaitingMainThread.load(std::memory_order_acquire) || state->pingCounter != ping)
    return;
  setStalledMainThread(true);
  dispatch_async(dispatch_get_main_queue(), [] { setStalledMainThread(false); });
  const std::vector<std::uint64_t> frames = sampleMainThreadStack();
  // Sampling may take up to a second: the watchdog may have been stopped meanwhile.
  if (state->stopped.load(std::memory_order_acquire) || !state->block)
    return;
  state->block(frames);
}

} // namespace

CRMainThreadWatchdog::CRMainThreadWatchdog(double pollingInterval, double stallingThreshold)
    : pollingInterval_(pollingInterval), stallingThreshold_(stallingThreshold) {}

CRMainThreadWatchdog::~CRMainThreadWatchdog() {
  stopPolling();
}

Ref<CRMainThreadWatchdog> CRMainThreadWatchdog::initWithBlock(Block block) {
  return initWithPollingInterval(kDefaultPollingInterval, kDefaultStallingThreshold, std::move(block));
}

Ref<CRMainThreadWatchdog> CRMainThreadWatchdog::initWithPollingInterval(double pollingInterval,
                                                                        double stallingThreshold, Block block) {
  auto watchdog = std::make_shared<CRMainThreadWatchdog>(pollingInterval, stallingThreshold);
  watchdog->startPollingWithBlock(std::move(block));
  return watchdog;
}

void CRMainThreadWatchdog::startPollingWithBlock(Block block) {
  stopPolling();
  auto state = std::make_shared<SharedState>();
  state->stallingThreshold = stallingThreshold_;
  state->block = std::move(block);
  state->timerQueue = dispatch_queue_create(kQueueLabel);
  dispatch_source_t source = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, state->timerQueue);
  dispatch_source_set_timer(source, DISPATCH_TIME_NOW,
                            static_cast<std::uint64_t>(nanosecondsFromSeconds(pollingInterval_)), kTimerLeeway);
  // The source keeps itself alive until it is cancelled; running its cancel handler lets go of it.
  dispatch_source_set_cancel_handler(source, [keepAlive = source] {});

  // The previous run's mark must be read before this run overwrites it.
  appTerminatedWhileStalled();
  setStalledMainThread(false);

  std::weak_ptr<CRMainThreadWatchdog> weakSelf = std::static_pointer_cast<CRMainThreadWatchdog>(shared_from_this());
  dispatch_source_set_event_handler(source, [weakSelf, state] {
    if (weakSelf.expired() || state->stopped.load(std::memory_order_acquire))
      return;
    if (state->awaitingMainThread.load(std::memory_order_acquire))
      return;
    state->awaitingMainThread.store(true, std::memory_order_release);
    dispatch_async(dispatch_get_main_queue(),
                   [state] { state->awaitingMainThread.store(false, std::memory_order_release); });
    const std::uint64_t ping = ++state->pingCounter;
    dispatch_after(dispatch_time_seconds(DISPATCH_TIME_NOW, state->stallingThreshold), state->timerQueue,
                   [state, ping] { checkForStall(state, ping); });
  });
  {
    std::lock_guard guard(lock_);
    timerQueue_ = state->timerQueue;
    pollingSource_ = source;
    state_ = state;
  }
  dispatch_resume(source);
}

void CRMainThreadWatchdog::stopPolling() {
  dispatch_source_t source;
  std::shared_ptr<SharedState> state;
  {
    std::lock_guard guard(lock_);
    source = pollingSource_;
    state = std::move(state_);
  }
  if (state)
    state->stopped.store(true, std::memory_order_release);
  if (source)
    dispatch_source_cancel(source);
}

bool CRMainThreadWatchdog::appTerminatedWhileStalled() {
  static const bool stalled = NSUserDefaults::standardUserDefaults()->boolForKey(kStalledMainThreadKey);
  return stalled;
}

dispatch_queue_t CRMainThreadWatchdog::timerQueue() const {
  std::lock_guard guard(lock_);
  return timerQueue_;
}

dispatch_source_t CRMainThreadWatchdog::pollingSource() const {
  std::lock_guard guard(lock_);
  return pollingSource_;
}
