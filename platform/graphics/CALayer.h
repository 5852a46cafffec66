// CALayer: the drawing properties of a view that the renderer reads: corner radius, border and masking.
//
// Every view owns one layer (UIView::layer), made with the view and living as long as it does.
//
//   view->layer()->setCornerRadius(18);
//   view->layer()->setBorderColor(UIColor::colorWithRed(0, 0.71, 1, 1)->CGColor());
//   view->layer()->setBorderWidth(3);  // animates inside UIView::animateWithDuration
//
// Corner radius and border width animate (Animatable.h). Main thread only.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/graphics/Animatable.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"

class CALayer : public Object {
  CR_OBJECT_CLASS(CALayer, Object)

public:
  CGFloat cornerRadius() const { return cornerRadius_.model(); }
  void setCornerRadius(CGFloat radius) { cornerRadius_.set(radius); }
  CGFloat presentationCornerRadius() const { return cornerRadius_.presentation(); }

  CGFloat borderWidth() const { return borderWidth_.model(); }
  void setBorderWidth(CGFloat width) { borderWidth_.set(width); }
  CGFloat presentationBorderWidth() const { return borderWidth_.presentation(); }

  // Black by default, as on the platform.
  const CGColorRef& borderColor() const { return borderColor_; }
  void setBorderColor(CGColorRef color) { borderColor_ = std::move(color); }

  // Clips the sublayers (the view's subviews and content) to the rounded bounds. The same flag as the view's
  // clipsToBounds.
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { masksToBounds_ = masks; }

private:
  Animatable<CGFloat> cornerRadius_{0};
  Animatable<CGFloat> borderWidth_{0};
  CGColorRef borderColor_ = CGColorCreateGenericRGB(0, 0, 0, 1);
  bool masksToBounds_ = false;
};
