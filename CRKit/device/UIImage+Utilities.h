// UIImage+Utilities: the pixel size of an image.
//
//   cr_scaledSize(image);  // {201, 101} for 100.3 × 50.25 points at scale 2
//
// Pure; safe from any thread.
#pragma once

#include "platform/uikit/appearance/UIImage.h"

// (round(width × scale), round(height × scale)) of the image's point size, rounding halves away from zero; zero for
// an absent image.
CGSize cr_scaledSize(const Ref<UIImage>& image);
