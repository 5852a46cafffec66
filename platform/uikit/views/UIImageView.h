// UIImageView: a view that shows one image, fitted to its bounds by the content mode.
//
//   auto view = UIView::create<UIImageView>();
//   view->setContentMode(UIViewContentModeScaleAspectFill);
//   view->setClipsToBounds(true);  // aspect fill overflows the bounds otherwise
//   UIView::animateWithDuration(0.5, [&] { view->setImage(next); });  // cross-fades from the previous image
//
// The image (or none) is held strongly. Setting it inside an animation block cross-fades from the image shown
// before. Main thread only.
#pragma once

#include "platform/uikit/appearance/UIImage.h"
#include "platform/uikit/views/UIView.h"

#include <vector>

class UIImageView : public UIView {
  CR_OBJECT_CLASS(UIImageView, UIView)

public:
  const Ref<UIImage>& image() const { return image_.model(); }
  void setImage(Ref<UIImage> image) { image_.set(std::move(image)); }
  // The image being faded out and how far the fade to `image()` has come (1 when none is in progress).
  std::pair<Ref<UIImage>, double> imageTransition() const { return image_.transition(); }

  // The image's size in points.
  CGSize intrinsicContentSize() const override;
  void drawContent(cairo_t* cr) const override;

  // A picture that drawContent draws, and the device pixels it covers there.
  struct DrawnPicture {
    Ref<const UIImage> image;
    CGSize pixelSize;
  };
  // Adds the pictures drawContent draws, in the order it draws them, for a drawing at `scale` device pixels a point
  // (scaled, translated, not otherwise transformed): what a renderer may decode ahead of the drawing.
  void addPicturesDrawn(CGFloat scale, std::vector<DrawnPicture>& pictures) const;

private:
  // Calls `draw(image, target rectangle, alpha)` for each image drawContent draws, in order.
  template <typename Draw> void forEachDrawnImage(Draw draw) const;

  Animatable<Ref<UIImage>> image_;
};

// Where an image of `imageSize` is drawn inside `bounds` for a content mode (scale to fill for the others).
CGRect UIImageViewContentRect(CGRect bounds, CGSize imageSize, UIViewContentMode mode);
