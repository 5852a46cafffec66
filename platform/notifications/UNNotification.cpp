/*
 * Registers the three notification value classes with the class registry, each exposing its
 * accessors as read-only properties, and defines their constructors and factories. Absent
 * arguments are filled in on the way down. A null request becomes one with a null identifier and
 * empty content, and a null content becomes one with every field absent. A null attachment list
 * becomes NSArray::array(), so the chain request()->content()->attachments() needs no null checks
 * at any step. Each factory forwards to std::make_shared, and the one-argument
 * notificationWithRequest stamps the current system-clock time.
 */
#include "platform/notifications/UNNotification.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/notifications/UNNotificationContent.h"
#include "platform/notifications/UNNotificationRequest.h"

// Only getters are registered, so the registry can read these fields by name but never set them,
// which keeps the objects unchanged after creation.
CR_DEFINE_CLASS_WITH(UNNotificationContent, Object, [](ClassInfo& c) {
  c.addReadOnlyProperty<UNNotificationContent>("title", &UNNotificationContent::title);
  c.addReadOnlyProperty<UNNotificationContent>("body", &UNNotificationContent::body);
  c.addReadOnlyProperty<UNNotificationContent>("categoryIdentifier", &UNNotificationContent::categoryIdentifier);
  c.addReadOnlyProperty<UNNotificationContent>("attachments", &UNNotificationContent::attachments);
})

CR_DEFINE_CLASS_WITH(UNNotificationRequest, Object, [](ClassInfo& c) {
  c.addReadOnlyProperty<UNNotificationRequest>("identifier", &UNNotificationRequest::identifier);
  c.addReadOnlyProperty<UNNotificationRequest>("content", &UNNotificationRequest::content);
})

CR_DEFINE_CLASS_WITH(UNNotification, Object,
                     [](ClassInfo& c) { c.addReadOnlyProperty<UNNotification>("request", &UNNotification::request); })

UNNotificationContent::UNNotificationContent(Ref<NSString> title, Ref<NSString> body, Ref<NSString> categoryIdentifier,
                                             Ref<NSArray> attachments)
    : title_(std::move(title)), body_(std::move(body)), categoryIdentifier_(std::move(categoryIdentifier)),
      attachments_(attachments ? std::move(attachments) : NSArray::array()) {}

Ref<UNNotificationContent> UNNotificationContent::contentWithTitle(Ref<NSString> title, Ref<NSString> body,
                                                                   Ref<NSString> categoryIdentifier,
                                                                   Ref<NSArray> attachments) {
  // std::make_shared needs a public constructor, which is why the constructors are public even
  // though callers are meant to use the factories.
  return std::make_shared<UNNotificationContent>(std::move(title), std::move(body), std::move(categoryIdentifier),
                                                 std::move(attachments));
}

// A null content is replaced by a new empty content for each request; no instance is shared
// between requests.
UNNotificationRequest::UNNotificationRequest(Ref<NSString> identifier, Ref<UNNotificationContent> content)
    : identifier_(std::move(identifier)),
      content_(content ? std::move(content)
                       : UNNotificationContent::contentWithTitle(nullptr, nullptr, nullptr, nullptr)) {}

Ref<UNNotificationRequest> UNNotificationRequest::requestWithIdentifier(Ref<NSString> identifier,
                                                                        Ref<UNNotificationContent> content) {
  return std::make_shared<UNNotificationRequest>(std::move(identifier), std::move(content));
}

// The date is stored as given and is not registered as a property, so only date() reads it.
UNNotification::UNNotification(Ref<UNNotificationRequest> request, Date date)
    : request_(request ? std::move(request) : UNNotificationRequest::requestWithIdentifier(nullptr, nullptr)),
      date_(date) {}

Ref<UNNotification> UNNotification::notificationWithRequest(Ref<UNNotificationRequest> request) {
  // Delegates to the two-argument form with system_clock::now(), so the date is the moment of this
  // call.
  return notificationWithRequest(std::move(request), std::chrono::system_clock::now());
}

Ref<UNNotification> UNNotification::notificationWithRequest(Ref<UNNotificationRequest> request, Date date) {
  return std::make_shared<UNNotification>(std::move(request), date);
}
