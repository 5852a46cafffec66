/*
 * Turns a notification's attachment list into pairs of URLs, taking the items two at a time in
 * order. imagesURL is filled once, inside initWithAttachments, before the model is returned to a
 * caller. selectedIndex is the only value that changes after that, and its setter announces every
 * change to observers.
 */
#include "extension/KIVNotificationModel.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/notifications/UNNotificationAttachment.h"

#include <vector>

CR_DEFINE_CLASS_WITH(KIVNotificationModel, Object, [](ClassInfo& c) {
  c.addReadOnlyProperty<KIVNotificationModel>("imagesURL", &KIVNotificationModel::imagesURL);
  c.addProperty<KIVNotificationModel>("selectedIndex", &KIVNotificationModel::selectedIndex,
                                      &KIVNotificationModel::setSelectedIndex);
})

namespace {
// The texts of the pairing check, as the system has always reported them.
constexpr const char* kPairingCondition = "[attachments count] % 2 == 0";
// These texts are passed to raiseParameterAssertion word for word, so the method name keeps the
// member's exact spelling.
constexpr const char* kPairingMethod = "-[KIVNotificationModel seutupImagesWithAttachments:]";
constexpr const char* kPairingFile = "KIVNotificationModel";
constexpr int kPairingLine = 23;
constexpr const char* kPairingMessage = "expected an even number of items in given attachments";

Id urlOf(const Id& item) {
  auto attachment = as<UNNotificationAttachment>(item);
  // An item that is not an attachment gives a null URL in its pair rather than an error.
  return attachment ? attachment->URL() : nullptr;
}
} // namespace

Ref<KIVNotificationModel> KIVNotificationModel::initWithAttachments(const Ref<NSArray>& attachments) {
  auto model = std::make_shared<KIVNotificationModel>();
  model->seutupImagesWithAttachments(attachments);
  return model;
}

void KIVNotificationModel::seutupImagesWithAttachments(const Ref<NSArray>& attachments) {
  // A null array counts as zero items: it passes the check and gives an empty list. Four
  // attachments give two pairs: (url0, url1) and (url2, url3).
  std::size_t count = attachments ? attachments->count() : 0;
  if (count % 2 != 0)
    raiseParameterAssertion(kPairingCondition, kPairingMethod, kPairingFile, kPairingLine, kPairingMessage);
  std::vector<Id> pairs;
  pairs.reserve(count / 2);
  for (std::size_t k = 0; k < count / 2; ++k)
    pairs.push_back(Tuple::pack(urlOf((*attachments)[2 * k]), urlOf((*attachments)[2 * k + 1])));
  // Set once, before anyone can observe the model, so no observer is told.
  imagesURL_ = NSArray::arrayWithVector(std::move(pairs));
}

void KIVNotificationModel::setSelectedIndex(std::uint64_t selectedIndex) {
  // The notice is sent even when the index does not change.
  selectedIndex_ = selectedIndex;
  didChangeValueForKey("selectedIndex");
}
