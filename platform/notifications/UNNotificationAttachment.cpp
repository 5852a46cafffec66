#include "platform/notifications/UNNotificationAttachment.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Format.h"

CR_DEFINE_CLASS_WITH(UNNotificationAttachment, Object, [](ClassInfo& c) {
  c.addReadOnlyProperty<UNNotificationAttachment>("identifier", &UNNotificationAttachment::identifier);
  c.addReadOnlyProperty<UNNotificationAttachment>("URL", &UNNotificationAttachment::URL);
})

UNNotificationAttachment::UNNotificationAttachment(Ref<NSString> identifier, Ref<NSURL> URL)
    : identifier_(identifier ? std::move(identifier) : Str("")), URL_(std::move(URL)) {}

Ref<UNNotificationAttachment> UNNotificationAttachment::attachmentWithIdentifier(Ref<NSString> identifier,
                                                                                 Ref<NSURL> URL) {
  return std::make_shared<UNNotificationAttachment>(std::move(identifier), std::move(URL));
}

std::string UNNotificationAttachment::description() const {
  return Format("<%s: %p; identifier: %@, URL: %@>", className(), static_cast<const void*>(this), identifier_, URL_);
}
