/*
 * Holds the process's single application, moves its state between active and background under a
 * mutex, and posts each change to the default notification centre. Notifications are posted after
 * the lock is released. Will-terminate is posted at most once, whether it comes from `terminate`
 * or from the handler registered with `atexit` on first use.
 */
#include "platform/uikit/views/UIApplication.h"

#include "platform/foundation/observation/NSNotificationCenter.h"
#include "platform/foundation/runtime/ClassRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

CR_DEFINE_CLASS(UIApplication, Object)

Ref<UIApplication> UIApplication::sharedApplication() {
  // The static is initialised once even when threads race, so there is one application and one
  // `atexit` registration. The pointer is never deleted.
  static const Ref<UIApplication>* shared = [] {
    auto* application = new Ref<UIApplication>(std::make_shared<UIApplication>());
    // The centre and the application are never destroyed, so they are still there when exit runs this.
    std::atexit([] {
      // An observer's exception must not turn an orderly exit into an abort, which would read as a quit.
      try {
        // This reaches the same static that was set up before exit began, so no second application
        // is made.
        UIApplication::sharedApplication()->terminate();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "UIApplication: a will-terminate observer failed: %s\n", e.what());
      }
    });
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
    // Repeating the call while in the background posts nothing.
    if (state_ == UIApplicationState::Background)
      return;
    state_ = UIApplicationState::Background;
  }
  // The post happens outside the lock, so observers can call applicationState without deadlocking
  // on the non-recursive mutex.
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidEnterBackgroundNotification,
                                                              self<UIApplication>());
}

void UIApplication::enterForeground() {
  {
    std::lock_guard guard(lock_);
    // Both Active and Inactive return here, so only a move out of the background posts.
    if (state_ != UIApplicationState::Background)
      return;
    state_ = UIApplicationState::Active;
  }
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillEnterForegroundNotification,
                                                              self<UIApplication>());
}

// This changes no state and posts on every call.
void UIApplication::receiveMemoryWarning() {
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidReceiveMemoryWarningNotification,
                                                              self<UIApplication>());
}

void UIApplication::terminate() {
  // The atomic exchange lets exactly one caller, on any thread, post will-terminate. A later
  // `exit` after an explicit `terminate` posts nothing.
  if (terminated_.exchange(true))
    return;
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillTerminateNotification,
                                                              self<UIApplication>());
}
