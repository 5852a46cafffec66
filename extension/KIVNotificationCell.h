// KIVNotificationCell: one thumbnail of the "More Looks" strip: the look's after image with rounded corners, and a
// blue ring while the look is selected.
//
//   strip->registerClass<KIVNotificationCell>(KIVNotificationCellReuseIdentifier);
//   auto cell = as<KIVNotificationCell>(strip->dequeueReusableCellWithReuseIdentifier(
//       KIVNotificationCellReuseIdentifier, indexPath));
//   cell->setImage(viewModel->imageForIndex(indexPath->row()));
//
// The cell keeps its own selection flag: `setSelected` animates the ring in or out over half a second and does
// nothing when the flag does not change; `setImage` does nothing when handed an image equal to the one shown. A
// recycled cell (`prepareForReuse`) comes back with no image, no ring and the flag cleared, at once. Main thread
// only.
#pragma once

#include "platform/uikit/appearance/UIImage.h"
#include "platform/uikit/views/UICollectionViewCell.h"
#include "platform/uikit/views/UIImageView.h"

inline constexpr const char* KIVNotificationCellReuseIdentifier = "NotificationCell";

class KIVNotificationCell : public UICollectionViewCell {
  CR_OBJECT_CLASS(KIVNotificationCell, UICollectionViewCell)

public:
  // The toolkit's initialisation, then `setup`.
  void initWithFrame(CGRect frame) override;
  void setup();
  void setupImageView();
  void setupSelectedOverlay();

  void prepareForReuse() override;

  bool isSelected() const override { return selected_; }
  void setSelected(bool selected) override;
  const Ref<UIImage>& image() const { return image_; }
  void setImage(Ref<UIImage> image);
  const Ref<UIImageView>& imageView() const { return imageView_; }
  const Ref<UIView>& selectedOverlay() const { return selectedOverlay_; }

private:
  bool selected_ = false;
  Ref<UIImage> image_;
  Ref<UIImageView> imageView_;
  Ref<UIView> selectedOverlay_;
};
