// UIApplication: the running application's life cycle, told to the rest of the process through the default
// notification centre (NSNotificationCenter.h) with the application as the sender.
//
//   auto application = UIApplication::sharedApplication();
//   application->enterBackground();       // posts UIApplicationDidEnterBackgroundNotification
//   application->receiveMemoryWarning();  // posts UIApplicationDidReceiveMemoryWarningNotification
//   std::exit(0);                          // posts UIApplicationWillTerminateNotification first
//
// There is no system to drive this stand-in: the host (or a test) calls `enterBackground`, `enterForeground` and
// `receiveMemoryWarning` where the phone's system would. Will-terminate is posted once, on an orderly end only: by
// `terminate`, or by `exit` and a return from `main` once the application has been made. A process that ends by a
// signal (killed, crashed, quit) or by `_exit` posts nothing, so observers see such a run as never terminated. It is
// never posted from a signal handler.
//
// The application is made on first use and never destroyed. Every call is safe from any thread; notifications are
// delivered on the calling thread (on the exiting thread for will-terminate).
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <atomic>
#include <mutex>

inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

enum class UIApplicationState { Active, Inactive, Background };

class UIApplication : public Object {
  CR_OBJECT_CLASS(UIApplication, Object)

public:
  // The process's application; the first call arranges for will-terminate at `exit`.
  static Ref<UIApplication> sharedApplication();

  UIApplicationState applicationState() const;
  // Moves to the background and posts did-enter-background; nothing happens when already there.
  void enterBackground();
  // Posts will-enter-foreground and becomes active; nothing happens unless in the background.
  void enterForeground();
  void receiveMemoryWarning();
  // Posts will-terminate, the first time only. `exit` calls it.
  void terminate();
  bool hasTerminated() const { return terminated_.load(); }

private:
  mutable std::mutex lock_;
  UIApplicationState state_ = UIApplicationState::Active;
  std::atomic<bool> terminated_{false};
};
