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
// as they are. Dynamic colours (backgrounds, label text) resolve against each view's trait collection, so a tree
// drawn in dark style shows light text on dark backgrounds. Main thread only.
#pragma once

#include "platform/foundation/values/Error.h"
#include "platform/uikit/appearance/UIImage.h"
#include "platform/uikit/views/UIView.h"

#include <string>

// Writes a PNG file: into a temporary file beside `path`, renamed over it once complete. False with an error of
// NSCocoaErrorDomain, code NSFileWriteUnknownError, the path and a NSLocalizedDescription naming the cause (a
// missing folder, a directory in the way, no space...) when there is no view, the view is empty or larger than
// UIImage::kMaximumPixelCount pixels or UIImage::kMaximumSide a side, a drawing call fails, or the file cannot be
// written; nothing is left at `path` then.
bool renderViewToPNG(const Ref<UIView>& view, const std::string& path, CGFloat scale, Ref<Error>* error);
// The rendered pixels as an image of that scale; nullptr when the view is empty, the image too large or the drawing
// fails.
Ref<UIImage> renderViewToImage(const Ref<UIView>& view, CGFloat scale);
