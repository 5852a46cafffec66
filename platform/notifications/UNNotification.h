// UNNotification: a delivered notification, as the host hands it to a content extension: the request it came
// from and the moment it was delivered.
//
// Immutable after creation, so it may be read from any thread.
//
//   auto notification = UNNotification::notificationWithRequest(request);
//   notification->request()->content()->attachments();
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/notifications/UNNotificationRequest.h"

#include <chrono>

class UNNotification : public Object {
  CR_OBJECT_CLASS(UNNotification, Object)

public:
  using Date = std::chrono::system_clock::time_point;

  // Delivered now; an absent request is taken as one with an empty content.
  static Ref<UNNotification> notificationWithRequest(Ref<UNNotificationRequest> request);
  static Ref<UNNotification> notificationWithRequest(Ref<UNNotificationRequest> request, Date date);

  const Ref<UNNotificationRequest>& request() const { return request_; }
  Date date() const { return date_; }

  // Use the factories; public for std::make_shared.
  UNNotification(Ref<UNNotificationRequest> request, Date date);

private:
  Ref<UNNotificationRequest> request_;
  Date date_;
};
