/*
 * Makes the main screen once, from the simulated device's size and scales.
 */
#include "platform/uikit/appearance/UIScreen.h"

#include "platform/foundation/device/SimulatedDevice.h"
#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS(UIScreen, Object)

Ref<UIScreen> UIScreen::mainScreen() {
  // Never deleted, so the screen outlives static destruction; the static's initialization runs
  // once even across threads.
  static const Ref<UIScreen>* screen = [] {
    const SimulatedDevice& device = SimulatedDevice::current();
    return new Ref<UIScreen>(std::make_shared<UIScreen>(CGRectMake(0, 0, device.screenWidth, device.screenHeight),
                                                        device.scale, device.nativeScale));
  }();
  return *screen;
}
