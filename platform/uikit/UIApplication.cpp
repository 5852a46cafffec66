/*
 * Keeps one process-wide application object whose state moves between active and background under
 * a lock, and turns each state change, each memory warning and termination into a notification on
 * the default centre. State is updated inside the lock and the notification is posted only after
 * the lock is released. terminate posts at most once, whether it is called directly or by the exit
 * handler that sharedApplication registers.
 */
#include "platform/uikit/UIApplication.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSNotificationCenter.h"

#include <cstdlib>

CR_DEFINE_CLASS(UIApplication, Object)

Ref<UIApplication> UIApplication::sharedApplication() {
  // The lambda runs once, so the exit handler is also registered only once.
  static const Ref<UIApplication>* shared = [] {
    auto* application = new Ref<UIApplication>(std::make_shared<UIApplication>());
    // The centre and the application are never destroyed, so they are still there when exit runs this.
    std::atexit([] { UIApplication::sharedApplication()->terminate(); });
    return application;
  }();
  return *shared;
}

UIApplicationState UIApplication::applicationState() const {
  std::lock_guard guard(lock_);
  return state_;
}

void UIApplication::enterBackground() {
  {
    std::lock_guard guard(lock_);
    // Entering the background twice posts a single notification.
    if (state_ == UIApplicationState::Background)
      return;
    state_ = UIApplicationState::Background;
  }
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidEnterBackgroundNotification,
                                                              self<UIApplication>());
}

void UIApplication::enterForeground() {
  {
    std::lock_guard guard(lock_);
    // Only a backgrounded application comes forward; from any other state nothing is posted.
    if (state_ != UIApplicationState::Background)
      return;
    state_ = UIApplicationState::Active;
  }
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillEnterForegroundNotification,
                                                              self<UIApplication>());
}

void UIApplication::receiveMemoryWarning() {
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidReceiveMemoryWarningNotification,
                                                              self<UIApplication>());
}

void UIApplication::terminate() {
  // exchange returns the earlier value, so a second call, such as the exit handler after an
  // explicit terminate, returns here without posting.
  if (terminated_.exchange(true))
    return;
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillTerminateNotification,
                                                              self<UIApplication>());
}
