// Rendering a view tree into pixels with cairo and pango: what the host shows and what tests look at.
//
//   Ref<Error> error;
//   controller->view()->layoutIfNeeded();
//   if (!renderViewToPNG(controller->view(), "/tmp/screen.png", UIScreen::mainScreen()->scale(), &error))
//     fprintf(stderr, "%s\n", error->localizedDescription().c_str());
//
// The image covers the view's bounds at `scale` pixels per point. Views are drawn back to front: background (with
// alpha and the layer's corner radius), the view's content (text, image), its subviews, then the layer's border;
// `clipsToBounds` / `masksToBounds` clip content and subviews to the rounded bounds. Hidden or fully transparent
// views are skipped; an alpha below 1 fades the view with everything in it. Animated properties are drawn at their
// presentation values for the animation clock's current time. Lay the tree out first: the renderer draws frames
// as they are. Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

#include <string>

// Writes a PNG file. False with an error of NSCocoaErrorDomain, code NSFileWriteUnknownError and the path in the
// user-info when there is no view, the view is empty or larger than UIImage::kMaximumPixelCount pixels, or the
// file cannot be written.
bool renderViewToPNG(const Ref<UIView>& view, const std::string& path, CGFloat scale, Ref<Error>* error);
// The rendered pixels as an image of that scale; nullptr when the view is empty or the image too large.
Ref<UIImage> renderViewToImage(const Ref<UIView>& view, CGFloat scale);
