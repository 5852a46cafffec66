// UIColor: an immutable colour of the view toolkit; its form in the drawing layer is CGColor (CGColor.h).
//
// A colour is one of three kinds:
// - RGB: red, green, blue and alpha, each a double, normally 0...1 (values outside are kept, as extended sRGB);
// - white: a grey level and alpha (`colorWithWhite`); it answers `getWhite` but not `getRed`;
// - dynamic: a provider function that picks a colour for a trait collection each time the colour is resolved
//   (`resolvedColorWithTraitCollection`). Operations that need a value without being given traits (`getRed`,
//   `getWhite`, `CGColor`, `rgba`) resolve it for `UITraitCollection::currentTraitCollection()`.
//
//   auto selection = UIColor::colorWithRed(0, 181 / 255.0, 1, 1);
//   auto background = UIColor::colorWithDynamicProvider([](const Ref<UITraitCollection>& traits) {
//     return traits->userInterfaceStyle() == UIUserInterfaceStyleDark ? UIColor::blackColor() : UIColor::whiteColor();
//   });
//   UIColorRGBA fill = background->rgba();  // what a renderer paints with
//
// Colours may be shared between threads. A provider is called on the resolving thread and must not resolve its own
// colour. A dynamic colour whose provider returns nullptr (or that keeps returning dynamic colours) has no value for
// those traits: `getRed` and `getWhite` answer false, while `resolvedColorWithTraitCollection`, `CGColor` and `rgba`
// give clear, so that drawing goes on.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/uikit/appearance/UITraitCollection.h"

#include <functional>
#include <vector>

// A resolved colour as red, green, blue and alpha (a white w reads as w, w, w).
struct UIColorRGBA {
  CGFloat red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const UIColorRGBA&) const = default;
};

class UIColor : public Object {
  CR_OBJECT_CLASS(UIColor, Object)

public:
  enum class Kind { RGB, White, Dynamic };
  using Provider = std::function<Ref<UIColor>(const Ref<UITraitCollection>&)>;

  static Ref<UIColor> colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  static Ref<UIColor> colorWithWhite(CGFloat white, CGFloat alpha);
  static Ref<UIColor> colorWithDynamicProvider(Provider provider);
  // A colour of the CGColor's components (grey stays white, RGB stays RGB).
  static Ref<UIColor> colorWithCGColor(const CGColorRef& color);

  // The toolkit's named colours: fixed ones as the platform defines them (black, white, grey levels and clear are
  // white colours; the others RGB), and the system colours that follow the interface style.
  static Ref<UIColor> clearColor();
  static Ref<UIColor> blackColor();
  static Ref<UIColor> whiteColor();
  static Ref<UIColor> grayColor();
  static Ref<UIColor> lightGrayColor();
  static Ref<UIColor> darkGrayColor();
  static Ref<UIColor> redColor();
  static Ref<UIColor> greenColor();
  static Ref<UIColor> blueColor();
  static Ref<UIColor> yellowColor();
  static Ref<UIColor> systemBlueColor();
  static Ref<UIColor> labelColor();
  static Ref<UIColor> secondaryLabelColor();
  static Ref<UIColor> systemBackgroundColor();

  Kind kind() const { return kind_; }

  // The colour for the traits: a dynamic colour asks its provider (and resolves what it returns), any other colour
  // is itself.
  Ref<UIColor> resolvedColorWithTraitCollection(const Ref<UITraitCollection>& traits) const;

  // True with the components stored for an RGB colour; false, leaving the outputs untouched, for a white colour or
  // one without a value for the current traits.
  // Any output may be nullptr.
  bool getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const;
  // True with the grey level for a white colour; false, leaving the outputs untouched, for any other.
  bool getWhite(CGFloat* white, CGFloat* alpha) const;

  // The drawing-layer colour, resolved for the current traits.
  CGColorRef CGColor() const;
  // The colour with another alpha; a dynamic colour stays dynamic.
  Ref<UIColor> colorWithAlphaComponent(CGFloat alpha) const;
  // The resolved RGBA, for the current traits or the given ones.
  UIColorRGBA rgba() const;
  UIColorRGBA rgba(const Ref<UITraitCollection>& traits) const;

  // RGB and white colours are equal by kind and components; dynamic colours only to themselves.
  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "UIExtendedSRGBColorSpace 1 0 0 1", "UIExtendedGrayColorSpace 0.5 1", "<UIDynamicProviderColor: 0x...>".
  std::string description() const override;

  UIColor(Kind kind, std::vector<CGFloat> components, Provider provider = {})
      : kind_(kind), components_(std::move(components)), provider_(std::move(provider)) {}

private:
  // The RGB or white colour for the traits; nullptr when the provider gives none.
  Ref<const UIColor> resolve(const Ref<UITraitCollection>& traits) const;
  Ref<const UIColor> resolvedForCurrentTraits() const;

  Kind kind_;
  std::vector<CGFloat> components_; // (r, g, b, a), (w, a) or empty for a dynamic colour
  Provider provider_;
};
