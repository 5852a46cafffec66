// UNNotificationRequest: one notification as its sender asked for it: an identifier and its content.
//
// Immutable after creation, so it may be read from any thread.
//
//   auto request = UNNotificationRequest::requestWithIdentifier(Str("sample"), content);
//   request->content()->title();
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/foundation/text/NSString.h"
#include "platform/notifications/UNNotificationContent.h"

class UNNotificationRequest : public Object {
  CR_OBJECT_CLASS(UNNotificationRequest, Object)

public:
  // An absent content is taken as an empty one (no title, body, category or attachments).
  static Ref<UNNotificationRequest> requestWithIdentifier(Ref<NSString> identifier, Ref<UNNotificationContent> content);

  const Ref<NSString>& identifier() const { return identifier_; }
  const Ref<UNNotificationContent>& content() const { return content_; }

  // Use the factory; public for std::make_shared.
  UNNotificationRequest(Ref<NSString> identifier, Ref<UNNotificationContent> content);

private:
  Ref<NSString> identifier_;
  Ref<UNNotificationContent> content_;
};
