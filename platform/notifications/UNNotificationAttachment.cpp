/*
 * Registers UNNotificationAttachment's identifier and URL as read-only properties and builds
 * attachments through make_shared, turning a null identifier into the empty string. Its
 * description shows the class name and address. The process-wide maximum file size lives in a
 * function-local atomic that starts at kDefaultMaximumFileSize, 64 << 20 = 67108864 bytes.
 */
#include "platform/notifications/UNNotificationAttachment.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"

#include <atomic>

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

namespace {
std::atomic<std::uint64_t>& maximumAttachmentFileSize() {
  // A function-local static is initialised on first use, and being atomic it can be read and
  // written from any thread without a lock.
  static std::atomic<std::uint64_t> bytes{UNNotificationAttachment::kDefaultMaximumFileSize};
  return bytes;
}
} // namespace

std::uint64_t UNNotificationAttachment::maximumFileSize() {
  return maximumAttachmentFileSize().load();
}

// Affects only later reads; AttachmentStore::add reads the limit once for each file it copies.
void UNNotificationAttachment::setMaximumFileSize(std::uint64_t bytes) {
  maximumAttachmentFileSize().store(bytes);
}
