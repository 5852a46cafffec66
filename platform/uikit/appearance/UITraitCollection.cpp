/*
 * Gives each thread a current trait collection: the one that thread set, else a process-wide one
 * made once from the simulated device's interface style and scale. The factories set one trait and
 * leave the other at Unspecified or 0. Equality and hashing use both style and scale.
 */
#include "platform/uikit/appearance/UITraitCollection.h"

#include "platform/foundation/device/SimulatedDevice.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"

CR_DEFINE_CLASS_WITH(UITraitCollection, Object, [](ClassInfo& c) {
  c.addReadOnlyProperty<UITraitCollection>("userInterfaceStyle", &UITraitCollection::userInterfaceStyle);
  c.addReadOnlyProperty<UITraitCollection>("displayScale", &UITraitCollection::displayScale);
})

namespace {

// Any name other than exactly "dark" or "light" gives Unspecified, including an empty name and a
// different case.
UIUserInterfaceStyle styleNamed(const std::string& name) {
  if (name == "dark")
    return UIUserInterfaceStyleDark;
  if (name == "light")
    return UIUserInterfaceStyleLight;
  return UIUserInterfaceStyleUnspecified;
}

const Ref<UITraitCollection>& deviceTraits() {
  // Never deleted, so it survives static destruction; it is built on first use.
  static const Ref<UITraitCollection>* traits = [] {
    const SimulatedDevice& device = SimulatedDevice::current();
    return new Ref<UITraitCollection>(
        std::make_shared<UITraitCollection>(styleNamed(device.interfaceStyle), device.scale));
  }();
  return *traits;
}

// Each thread has its own, and it stays empty until setCurrentTraitCollection runs on that thread.
thread_local Ref<UITraitCollection> threadTraits;

const char* styleName(UIUserInterfaceStyle style) {
  switch (style) {
  case UIUserInterfaceStyleLight:
    return "Light";
  case UIUserInterfaceStyleDark:
    return "Dark";
  default:
    return "Unspecified";
  }
}

} // namespace

Ref<UITraitCollection> UITraitCollection::traitCollectionWithUserInterfaceStyle(UIUserInterfaceStyle style) {
  return std::make_shared<UITraitCollection>(style, 0);
}

Ref<UITraitCollection> UITraitCollection::traitCollectionWithDisplayScale(double scale) {
  return std::make_shared<UITraitCollection>(UIUserInterfaceStyleUnspecified, scale);
}

// Falls back to the device's traits when this thread has set none, or has set null.
Ref<UITraitCollection> UITraitCollection::currentTraitCollection() {
  return threadTraits ? threadTraits : deviceTraits();
}

void UITraitCollection::setCurrentTraitCollection(Ref<UITraitCollection> traits) {
  threadTraits = std::move(traits);
}

bool UITraitCollection::isEqual(const Object* other) const {
  auto* traits = dynamic_cast<const UITraitCollection*>(other);
  return traits && traits->style_ == style_ && traits->displayScale_ == displayScale_;
}

std::size_t UITraitCollection::hash() const {
  // Uses the same two fields that isEqual compares, so equal collections hash equally; the style
  // is multiplied by 31 before the scale's hash is added.
  return static_cast<std::size_t>(style_) * 31 + std::hash<double>()(displayScale_);
}

std::string UITraitCollection::description() const {
  return Format("<UITraitCollection: %p; UserInterfaceStyle = %s, DisplayScale = %g>", static_cast<const void*>(this),
                styleName(style_), displayScale_);
}
