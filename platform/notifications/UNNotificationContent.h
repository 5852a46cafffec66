// UNNotificationContent: what a notification says: its title, body, category and file attachments.
//
// A content is made once by the host from the notification it delivers and never changes afterwards, so it may be
// read from any thread. Every field may be absent (nullptr), except `attachments`, which is an empty list when the
// notification carries none.
//
//   auto content = UNNotificationContent::contentWithTitle(Str("Ready"), Str("Two looks"), Str("looks"), attachments);
//   content->attachments()->count();  // one UNNotificationAttachment per file, in the sender's order
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/Object.h"
#include "platform/foundation/text/NSString.h"

class UNNotificationContent : public Object {
  CR_OBJECT_CLASS(UNNotificationContent, Object)

public:
  // `attachments` holds UNNotificationAttachment objects; an absent list is taken as an empty one.
  static Ref<UNNotificationContent> contentWithTitle(Ref<NSString> title, Ref<NSString> body,
                                                     Ref<NSString> categoryIdentifier, Ref<NSArray> attachments);

  const Ref<NSString>& title() const { return title_; }
  const Ref<NSString>& body() const { return body_; }
  const Ref<NSString>& categoryIdentifier() const { return categoryIdentifier_; }
  const Ref<NSArray>& attachments() const { return attachments_; }

  // Use the factory; public for std::make_shared.
  UNNotificationContent(Ref<NSString> title, Ref<NSString> body, Ref<NSString> categoryIdentifier,
                        Ref<NSArray> attachments);

private:
  Ref<NSString> title_;
  Ref<NSString> body_;
  Ref<NSString> categoryIdentifier_;
  Ref<NSArray> attachments_;
};
