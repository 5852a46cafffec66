// UITraitCollection: the environment a colour or image is resolved for; here, the interface style (light or dark)
// and the display scale.
//
//   auto dark = UITraitCollection::traitCollectionWithUserInterfaceStyle(UIUserInterfaceStyleDark);
//   color->resolvedColorWithTraitCollection(dark);
//
// Trait collections are immutable and may be shared between threads. `currentTraitCollection` is the calling
// thread's override when one is set (`setCurrentTraitCollection`), otherwise the simulated device's: its
// interfaceStyle ("light" 1, "dark" 2, "unspecified" 0) and its screen scale.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <cstdint>

enum UIUserInterfaceStyle : std::int64_t {
  UIUserInterfaceStyleUnspecified = 0,
  UIUserInterfaceStyleLight = 1,
  UIUserInterfaceStyleDark = 2,
};

class UITraitCollection : public Object {
  CR_OBJECT_CLASS(UITraitCollection, Object)

public:
  UITraitCollection(UIUserInterfaceStyle style, double displayScale) : style_(style), displayScale_(displayScale) {}

  // A trait collection of the given style; the display scale is unspecified (0).
  static Ref<UITraitCollection> traitCollectionWithUserInterfaceStyle(UIUserInterfaceStyle style);
  static Ref<UITraitCollection> traitCollectionWithDisplayScale(double scale);
  // The calling thread's current traits (see above).
  static Ref<UITraitCollection> currentTraitCollection();
  // Sets the calling thread's override; nullptr returns to the device's traits.
  static void setCurrentTraitCollection(Ref<UITraitCollection> traits);

  UIUserInterfaceStyle userInterfaceStyle() const { return style_; }
  double displayScale() const { return displayScale_; }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "<UITraitCollection: 0x...; UserInterfaceStyle = Dark, DisplayScale = 3>"
  std::string description() const override;

private:
  UIUserInterfaceStyle style_;
  double displayScale_;
};
