// UIScreen: the display of the simulated device (platform/foundation/device/SimulatedDevice.h).
//
//   auto screen = UIScreen::mainScreen();
//   screen->bounds();  // {0, 0, 390, 844} in points
//   screen->scale();   // 3 pixels per point
//
// The main screen is made once and never destroyed; it may be read from any thread.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/graphics/CGGeometry.h"

class UIScreen : public Object {
  CR_OBJECT_CLASS(UIScreen, Object)

public:
  UIScreen(CGRect bounds, CGFloat scale, CGFloat nativeScale)
      : bounds_(bounds), scale_(scale), nativeScale_(nativeScale) {}

  static Ref<UIScreen> mainScreen();

  CGRect bounds() const { return bounds_; }
  CGFloat scale() const { return scale_; }
  CGFloat nativeScale() const { return nativeScale_; }
  // The screen in pixels: the bounds multiplied by the native scale.
  CGRect nativeBounds() const {
    return CGRectMake(0, 0, bounds_.size.width * nativeScale_, bounds_.size.height * nativeScale_);
  }

private:
  CGRect bounds_;
  CGFloat scale_;
  CGFloat nativeScale_;
};
