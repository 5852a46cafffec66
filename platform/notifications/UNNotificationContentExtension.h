// UNNotificationContentExtension: what a content extension's principal view controller adopts so that the host
// can show notifications with it.
//
// The host makes the controller by the class name of the extension's Info.plist, loads its view, then calls
// `didReceiveNotification` once for every notification of the extension's category, always on the main thread.
// A class adopting it also names the protocol "UNNotificationContentExtension" in its class-registry entry.
//
//   class MyController : public UIViewController, public UNNotificationContentExtension {
//     void didReceiveNotification(const Ref<UNNotification>& notification) override { ... }
//   };
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/notifications/UNNotification.h"

inline constexpr const char* UNNotificationContentExtensionProtocol = "UNNotificationContentExtension";

class UNNotificationContentExtension {
public:
  virtual ~UNNotificationContentExtension() = default;
  virtual void didReceiveNotification(const Ref<UNNotification>& notification) = 0;
};
