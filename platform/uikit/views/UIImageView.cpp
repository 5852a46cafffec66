#include "platform/uikit/views/UIImageView.h"

#include "platform/foundation/runtime/ClassRegistry.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

CR_DEFINE_CLASS_WITH(UIImageView, UIView,
                     [](ClassInfo& c) { c.setFactory([] { return UIView::create<UIImageView>(); }); })

CGSize UIImageView::intrinsicContentSize() const {
  if (!image())
    return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
  return image()->size();
}

CGRect UIImageViewContentRect(CGRect bounds, CGSize imageSize, UIViewContentMode mode) {
  if (imageSize.width <= 0 || imageSize.height <= 0)
    return bounds;
  double sx = bounds.size.width / imageSize.width;
  double sy = bounds.size.height / imageSize.height;
  double s;
  switch (mode) {
  case UIViewContentModeScaleAspectFit:
    s = std::min(sx, sy);
    break;
  case UIViewContentModeScaleAspectFill:
    s = std::max(sx, sy);
    break;
  case UIViewContentModeCenter:
    s = 1;
    break;
  default:
    return bounds;
  }
  CGSize drawn{imageSize.width * s, imageSize.height * s};
  return {{bounds.origin.x + (bounds.size.width - drawn.width) / 2,
           bounds.origin.y + (bounds.size.height - drawn.height) / 2},
          drawn};
}

namespace {
// The device pixels a target covers, from its extent in device units (either sign).
CGSize devicePixels(double width, double height) {
  return {std::ceil(std::abs(width)), std::ceil(std::abs(height))};
}

void paintImage(cairo_t* cr, const UIImage& image, CGRect target, double alpha) {
  if (alpha <= 0 || target.size.width <= 0 || target.size.height <= 0)
    return;
  // A picture decoded when drawn is decoded for the device pixels it covers here, and no more.
  double deviceWidth = target.size.width, deviceHeight = target.size.height;
  cairo_user_to_device_distance(cr, &deviceWidth, &deviceHeight);
  Ref<const UIImage> bitmap = image.bitmapCoveringPixelSize(devicePixels(deviceWidth, deviceHeight));
  // Damaged data or a full budget: the slot stays empty, as for no image.
  if (!bitmap)
    return;
  // The pixels are never written through the surface: it is only a source.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(const_cast<unsigned char*>(bitmap->pixels()), CAIRO_FORMAT_ARGB32,
                                          bitmap->pixelWidth(), bitmap->pixelHeight(), bitmap->stride());
  cairo_save(cr);
  cairo_rectangle(cr, target.origin.x, target.origin.y, target.size.width, target.size.height);
  cairo_clip(cr);
  cairo_translate(cr, target.origin.x, target.origin.y);
  cairo_scale(cr, target.size.width / bitmap->pixelWidth(), target.size.height / bitmap->pixelHeight());
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}
} // namespace

template <typename Draw> void UIImageView::forEachDrawnImage(Draw draw) const {
  auto [previous, progress] = imageTransition();
  const Ref<UIImage>& current = image();
  auto drawOne = [&](const Ref<UIImage>& img, double alpha) {
    if (img)
      draw(*img, UIImageViewContentRect(bounds(), img->size(), contentMode()), alpha);
  };
  if (progress >= 1 || previous == current) {
    drawOne(current, 1);
  } else if (current) {
    // Dissolve: the new image over the old one, growing in opacity.
    drawOne(previous, 1);
    drawOne(current, progress);
  } else {
    drawOne(previous, 1 - progress);
  }
}

void UIImageView::drawContent(cairo_t* cr) const {
  forEachDrawnImage([cr](const UIImage& image, CGRect target, double alpha) { paintImage(cr, image, target, alpha); });
}

void UIImageView::addPicturesDrawn(CGFloat scale, std::vector<DrawnPicture>& pictures) const {
  forEachDrawnImage([&](const UIImage& image, CGRect target, double alpha) {
    // As paintImage sees them: the same tests, and the same product as cairo's distance through its matrix.
    if (alpha <= 0 || target.size.width <= 0 || target.size.height <= 0)
      return;
    pictures.push_back({image.self<UIImage>(), devicePixels(scale * target.size.width, scale * target.size.height)});
  });
}
