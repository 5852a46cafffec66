// KIVNotificationModel: the looks of one notification as pairs of file URLs, plus the selected look.
//
// The attachments come in pairs, before then after, one pair per look:
//
//   auto model = KIVNotificationModel::initWithAttachments(content->attachments());
//   model->imagesURL();            // NSArray of Tuple: (URL of attachment 2k, URL of attachment 2k+1)
//   model->setSelectedIndex(1);    // observers of "selectedIndex" run before this returns
//
// An odd number of attachments is the sender's programming error: creation raises NSInvalidArgumentException and
// no model results. An attachment without a URL leaves the nil marker in its slot. `imagesURL` is fixed at creation;
// `selectedIndex` starts at 0 and is observable (key-value observation, synchronous on the writing thread). Not safe
// for concurrent use: the extension keeps it on the main thread.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/signals/Tuple.h"

#include <cstdint>

class KIVNotificationModel : public Object {
  CR_OBJECT_CLASS(KIVNotificationModel, Object)

public:
  // `attachments` holds UNNotificationAttachment objects; an absent list counts as empty.
  static Ref<KIVNotificationModel> initWithAttachments(const Ref<NSArray>& attachments);

  // Builds `imagesURL` from the attachments (the name is the established one of this operation).
  void seutupImagesWithAttachments(const Ref<NSArray>& attachments);

  // Tuples of NSURL (or the nil marker), one per look, in attachment order.
  const Ref<NSArray>& imagesURL() const { return imagesURL_; }
  std::uint64_t selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(std::uint64_t selectedIndex);

  // Use the factory; public for std::make_shared.
  KIVNotificationModel() = default;

private:
  Ref<NSArray> imagesURL_ = NSArray::array();
  std::uint64_t selectedIndex_ = 0;
};
