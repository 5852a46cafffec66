/*
 * Turns an image's point size into whole pixels by scaling each side by the image's scale and
 * rounding.
 */
#include "CRKit/device/UIImage+Utilities.h"

#include <cmath>

CGSize cr_scaledSize(const Ref<UIImage>& image) {
  if (!image)
    return CGSizeZero;
  const CGSize size = image->size();
  return {std::round(size.width * image->scale()), std::round(size.height * image->scale())};
}
