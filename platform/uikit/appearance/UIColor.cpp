/*
 * Builds immutable colours of three kinds and answers every value query from a fixed RGB or white
 * colour. The factories store a kind and a component vector; named colours are made once and then
 * shared. Dynamic colours are resolved by `resolve`, which follows providers to a fixed colour.
 * The accessors go through `resolvedForCurrentTraits`, or through
 * `resolvedColorWithTraitCollection` when they must not fail, so none of them ever reads a dynamic
 * colour's empty components. Equality and hashing use the components of fixed colours and the
 * identity of dynamic ones.
 */
#include "platform/uikit/appearance/UIColor.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"

#include <functional>

CR_DEFINE_CLASS(UIColor, Object)

namespace {

// A provider that returns dynamic colours again is followed this far; a cycle ends in clear instead of recursing
// until the stack runs out.
constexpr int kMaxProviderDepth = 16;

} // namespace

// --- UIColor ---

Ref<UIColor> UIColor::colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return std::make_shared<UIColor>(Kind::RGB, std::vector<CGFloat>{red, green, blue, alpha});
}

Ref<UIColor> UIColor::colorWithWhite(CGFloat white, CGFloat alpha) {
  return std::make_shared<UIColor>(Kind::White, std::vector<CGFloat>{white, alpha});
}

Ref<UIColor> UIColor::colorWithDynamicProvider(Provider provider) {
  return std::make_shared<UIColor>(Kind::Dynamic, std::vector<CGFloat>{}, std::move(provider));
}

// Only two shapes are accepted: a monochrome colour with two components becomes white, and any
// colour with four components becomes RGB. Anything else, such as a three-component colour, gives
// clear.
Ref<UIColor> UIColor::colorWithCGColor(const CGColorRef& color) {
  if (!color)
    return clearColor();
  const auto& c = color->components();
  if (color->colorSpaceModel() == CGColorSpaceModel::Monochrome && c.size() == 2)
    return colorWithWhite(c[0], c[1]);
  if (c.size() == 4)
    return colorWithRed(c[0], c[1], c[2], c[3]);
  return clearColor();
}

// Each named colour is built on its first call, and a function-local static initialises only once.
// The Ref is heap-allocated and never freed, so every later call returns the same object and it is
// never destroyed at exit.
#define CR_UICOLOR_CONSTANT(name, expression)                                                                          \
  Ref<UIColor> UIColor::name() {                                                                                       \
    static const Ref<UIColor>* color = new Ref<UIColor>(expression);                                                   \
    return *color;                                                                                                     \
  }

CR_UICOLOR_CONSTANT(clearColor, colorWithWhite(0, 0))
CR_UICOLOR_CONSTANT(blackColor, colorWithWhite(0, 1))
CR_UICOLOR_CONSTANT(whiteColor, colorWithWhite(1, 1))
CR_UICOLOR_CONSTANT(grayColor, colorWithWhite(0.5, 1))
CR_UICOLOR_CONSTANT(lightGrayColor, colorWithWhite(2.0 / 3.0, 1))
CR_UICOLOR_CONSTANT(darkGrayColor, colorWithWhite(1.0 / 3.0, 1))
CR_UICOLOR_CONSTANT(redColor, colorWithRed(1, 0, 0, 1))
CR_UICOLOR_CONSTANT(greenColor, colorWithRed(0, 1, 0, 1))
CR_UICOLOR_CONSTANT(blueColor, colorWithRed(0, 0, 1, 1))
CR_UICOLOR_CONSTANT(yellowColor, colorWithRed(1, 1, 0, 1))

namespace {
// A null trait collection picks the light colour.
Ref<UIColor> lightDark(Ref<UIColor> light, Ref<UIColor> dark) {
  return UIColor::colorWithDynamicProvider([light, dark](const Ref<UITraitCollection>& traits) {
    return traits && traits->userInterfaceStyle() == UIUserInterfaceStyleDark ? dark : light;
  });
}
} // namespace

CR_UICOLOR_CONSTANT(systemBlueColor,
                    lightDark(colorWithRed(0, 122 / 255.0, 1, 1), colorWithRed(10 / 255.0, 132 / 255.0, 1, 1)))
CR_UICOLOR_CONSTANT(labelColor, lightDark(colorWithWhite(0, 1), colorWithWhite(1, 1)))
CR_UICOLOR_CONSTANT(secondaryLabelColor, lightDark(colorWithRed(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6),
                                                   colorWithRed(235 / 255.0, 235 / 255.0, 245 / 255.0, 0.6)))
CR_UICOLOR_CONSTANT(systemBackgroundColor, lightDark(colorWithWhite(1, 1), colorWithWhite(0, 1)))

#undef CR_UICOLOR_CONSTANT

Ref<const UIColor> UIColor::resolve(const Ref<UITraitCollection>& traits) const {
  // Starts from this colour, so a fixed colour is returned without any provider call.
  Ref<const UIColor> color = self<UIColor>();
  for (int depth = 0; color && color->kind_ == Kind::Dynamic; ++depth) {
    // At most 16 provider calls are made. A provider that returns its own colour is called 16
    // times, and then resolution gives nullptr.
    if (depth == kMaxProviderDepth || !color->provider_)
      return nullptr;
    // A provider that returns nullptr ends the loop, and resolve returns that nullptr.
    color = color->provider_(traits);
  }
  return color;
}

Ref<UIColor> UIColor::resolvedColorWithTraitCollection(const Ref<UITraitCollection>& traits) const {
  auto color = resolve(traits);
  return color ? std::const_pointer_cast<UIColor>(color) : clearColor();
}

Ref<const UIColor> UIColor::resolvedForCurrentTraits() const {
  // Fixed colours never read `currentTraitCollection()`.
  if (kind_ != Kind::Dynamic)
    return self<UIColor>();
  return resolve(UITraitCollection::currentTraitCollection());
}

bool UIColor::getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
  auto color = resolvedForCurrentTraits();
  if (!color || color->kind_ != Kind::RGB)
    return false;
  // The resolved colour is RGB here, so it has four components.
  const auto& c = color->components_;
  if (red)
    *red = c[0];
  if (green)
    *green = c[1];
  if (blue)
    *blue = c[2];
  if (alpha)
    *alpha = c[3];
  return true;
}

bool UIColor::getWhite(CGFloat* white, CGFloat* alpha) const {
  auto color = resolvedForCurrentTraits();
  if (!color || color->kind_ != Kind::White)
    return false;
  if (white)
    *white = color->components_[0];
  if (alpha)
    *alpha = color->components_[1];
  return true;
}

CGColorRef UIColor::CGColor() const {
  auto color = resolvedForCurrentTraits();
  if (!color)
    color = clearColor();
  const auto& c = color->components_;
  // The resolved colour is never dynamic, so it is either white (two components) or RGB (four).
  if (color->kind_ == Kind::White)
    return CGColorCreateGenericGray(c[0], c[1]);
  return CGColorCreateGenericRGB(c[0], c[1], c[2], c[3]);
}

Ref<UIColor> UIColor::colorWithAlphaComponent(CGFloat alpha) const {
  switch (kind_) {
  case Kind::RGB:
    return colorWithRed(components_[0], components_[1], components_[2], alpha);
  case Kind::White:
    return colorWithWhite(components_[0], alpha);
  case Kind::Dynamic:
    break;
  }
  // A dynamic colour gets a new provider that keeps `base` alive and applies the alpha after each
  // resolution. An unresolvable base becomes clear first, so for alpha 0.5 the result is white 0
  // with alpha 0.5.
  auto base = std::const_pointer_cast<UIColor>(self<UIColor>());
  return colorWithDynamicProvider([base, alpha](const Ref<UITraitCollection>& traits) {
    return base->resolvedColorWithTraitCollection(traits)->colorWithAlphaComponent(alpha);
  });
}

UIColorRGBA UIColor::rgba() const {
  return rgba(UITraitCollection::currentTraitCollection());
}

UIColorRGBA UIColor::rgba(const Ref<UITraitCollection>& traits) const {
  auto color = resolvedColorWithTraitCollection(traits);
  const auto& c = color->components_;
  // A white w spreads over the three channels: grayColor gives {0.5, 0.5, 0.5, 1}.
  if (color->kind_ == Kind::White)
    return {c[0], c[0], c[0], c[1]};
  return {c[0], c[1], c[2], c[3]};
}

bool UIColor::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* color = dynamic_cast<const UIColor*>(other);
  // Components compare exactly, and the kind must match: colorWithWhite(1, 1) is not equal to
  // colorWithRed(1, 1, 1, 1). A dynamic colour reaches true only through the identity check above.
  return color && kind_ != Kind::Dynamic && color->kind_ == kind_ && color->components_ == components_;
}

std::size_t UIColor::hash() const {
  // This matches isEqual: equal fixed colours share a kind and components, so they hash alike.
  if (kind_ == Kind::Dynamic)
    return Object::hash();
  return detail::hashColorComponents(static_cast<std::size_t>(kind_), components_);
}

std::string UIColor::description() const {
  switch (kind_) {
  case Kind::RGB:
    return "UIExtendedSRGBColorSpace " + detail::describeColorComponents(components_);
  case Kind::White:
    return "UIExtendedGrayColorSpace " + detail::describeColorComponents(components_);
  case Kind::Dynamic:
    break;
  }
  return Format("<UIDynamicProviderColor: %p>", static_cast<const void*>(this));
}
