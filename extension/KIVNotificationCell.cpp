/*
 * Builds a strip cell whose setup pins an image view and a ring overlay to the content view's
 * edges, both with rounded corners. The ring is the overlay's border width, moved between zero and
 * kRingWidth. The selection flag and the image are cached in the cell, so setters can skip values
 * that do not change.
 */
#include "extension/KIVNotificationCell.h"

#include "CRKit/device/UIColor+Utilities.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/uikit/views/LayoutConstraint.h"

namespace {
constexpr CGFloat kCornerRadius = 18;
constexpr CGFloat kRingWidth = 3;
constexpr NSTimeInterval kRingAnimationDuration = 0.5;
} // namespace

// Registers the cell's properties so the runtime can read and set them by name; the factory builds
// cells through UIView::create.
CR_DEFINE_CLASS_WITH(KIVNotificationCell, UICollectionViewCell, [](ClassInfo& c) {
  c.addProperty<KIVNotificationCell>("selected", &KIVNotificationCell::isSelected, &KIVNotificationCell::setSelected);
  c.addProperty<KIVNotificationCell>("image", &KIVNotificationCell::image, &KIVNotificationCell::setImage);
  c.addReadOnlyProperty<KIVNotificationCell>("imageView", &KIVNotificationCell::imageView);
  c.addReadOnlyProperty<KIVNotificationCell>("selectedOverlay", &KIVNotificationCell::selectedOverlay);
  c.setFactory([] { return UIView::create<KIVNotificationCell>(); });
})

void KIVNotificationCell::initWithFrame(CGRect frame) {
  UICollectionViewCell::initWithFrame(frame);
  setup();
}

void KIVNotificationCell::setup() {
  contentView()->layer()->setCornerRadius(kCornerRadius);
  contentView()->setClipsToBounds(true);
  setupImageView();
  setupSelectedOverlay();
}

void KIVNotificationCell::setupImageView() {
  imageView_ = UIView::create<UIImageView>(CGRectZero);
  imageView_->setContentMode(UIViewContentModeScaleAspectFill);
  contentView()->addSubview(imageView_);
  makeConstraints(imageView_).edges().equalTo(contentView());
}

void KIVNotificationCell::setupSelectedOverlay() {
  selectedOverlay_ = UIView::create<UIView>(CGRectZero);
  selectedOverlay_->layer()->setBorderColor(cr_colorWithHex("00B5FF")->CGColor());
  selectedOverlay_->layer()->setCornerRadius(kCornerRadius);
  // The overlay is added after the image view, so the ring draws above the image.
  contentView()->addSubview(selectedOverlay_);
  makeConstraints(selectedOverlay_).edges().equalTo(contentView());
}

void KIVNotificationCell::prepareForReuse() {
  UICollectionViewCell::prepareForReuse();
  imageView_->setImage(nullptr);
  image_ = nullptr;
  // The flag goes with the ring: a cell recycled while selected must ring again when its new item is selected.
  selected_ = false;
  // The border is cleared outside any animation, so a recycled cell never shows an old ring fading
  // out.
  UIView::performWithoutAnimation([this] { selectedOverlay_->layer()->setBorderWidth(0); });
}

void KIVNotificationCell::setSelected(bool selected) {
  // The early return keeps a repeated selection from restarting the half-second ring animation.
  if (selected == selected_)
    return;
  selected_ = selected;
  UIView::animateWithDuration(
      kRingAnimationDuration, 0, UIViewAnimationOptionNone,
      [this, selected] { selectedOverlay_->layer()->setBorderWidth(selected ? kRingWidth : 0); }, nullptr);
}

void KIVNotificationCell::setImage(Ref<UIImage> image) {
  // A null image always gets through this check, so passing null clears what the view shows.
  if (image && image->isEqual(image_.get()))
    return;
  image_ = std::move(image);
  imageView_->setImage(image_);
}
