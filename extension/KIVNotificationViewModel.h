// KIVNotificationViewModel: what the notification's view shows: every look's before and after image, read once,
// and the image pair of the selected look.
//
//   auto viewModel = KIVNotificationViewModel::initWithAttachments(content->attachments());
//   viewModel->numberOfImages();      // looks, also those whose files could not be read
//   viewModel->imageForIndex(k);      // look k's thumbnail: its after image, or nullptr
//   viewModel->setSelectedIndex(1);   // selectedImages is look 1's pair before this returns
//   viewModel->selectedImages()->first();  // before image, nullptr when it could not be loaded
//
// Creation reads every image of every look on the creating thread, under the security-scoped access that the host
// grants, and checks that each is a picture by its header. Pixels are decoded only when a view draws the image, at
// the size it is drawn (UIImage::imageWithDataDecodedWhenDrawn): a look never selected never decodes its before
// image. A file that cannot be accessed or read logs one WARNING line through the shared CRLogger and leaves the nil
// marker in its slot; data that is no image, or that does not fit in the image budget, leaves the nil marker
// silently (the budget's note goes to standard error); data damaged past its header draws as an empty image.
//
// Three bindings, wired in this order when the view model is made, keep it consistent: its `selectedIndex` is
// written to `model.selectedIndex`; the model's URL pairs are loaded into `images`; the model's selected index
// picks the pair of `images` written to `selectedImages`. They run synchronously on the writing thread and refer
// to the view model weakly, which is why it exists only through the factory, held by a Ref; they end with it.
//
// A notification without attachments, or a selected index past the last look, gives a `selectedImages` pair of two
// nil markers: the presentation shows two empty images. `selectedImages` is never absent.
//
// Properties `selectedIndex`, `selectedImages` and `images` are observable (key-value observation, synchronous);
// `model` is read-only. Not safe for concurrent use: the extension keeps it on the main thread.
#pragma once

#include "extension/KIVNotificationModel.h"
#include "platform/foundation/url/NSURL.h"
#include "platform/signals/Tuple.h"
#include "platform/uikit/appearance/UIImage.h"

#include <cstdint>

class KIVNotificationViewModel : public Object {
  CR_OBJECT_CLASS(KIVNotificationViewModel, Object)

public:
  // `attachments` holds UNNotificationAttachment objects. Raises as KIVNotificationModel does for an odd count.
  static Ref<KIVNotificationViewModel> initWithAttachments(const Ref<NSArray>& attachments);

  // Wires the three bindings; called once by the factory.
  void setupBindings();
  // The image in the file at `url`, or nullptr (see above for what is logged).
  Ref<UIImage> imageFromURL(const Ref<NSURL>& url) const;
  // The number of looks.
  std::uint64_t numberOfImages() const { return images_->count(); }
  // The after image of look `index`; nullptr when it could not be loaded or `index` is not below numberOfImages().
  Ref<UIImage> imageForIndex(std::uint64_t index) const;

  std::uint64_t selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(std::uint64_t selectedIndex);
  // Tuple of UIImage (or nil markers). Writing nullptr stores the empty pair.
  const Ref<Tuple>& selectedImages() const { return selectedImages_; }
  void setSelectedImages(Ref<Tuple> selectedImages);
  // Tuples of UIImage (or nil markers), one per look. Writing nullptr stores the empty list.
  const Ref<NSArray>& images() const { return images_; }
  void setImages(Ref<NSArray> images);
  const Ref<KIVNotificationModel>& model() const { return model_; }

  // Use the factory; public for std::make_shared.
  explicit KIVNotificationViewModel(Ref<KIVNotificationModel> model);

private:
  std::uint64_t selectedIndex_ = 0;
  Ref<Tuple> selectedImages_ = Tuple::pack(nullptr, nullptr);
  Ref<KIVNotificationModel> model_;
  Ref<NSArray> images_ = NSArray::array();
};
