/*
 * Implements CGColor comparison, hashing and description, the creation functions and the getters
 * that accept a null colour. The detail helpers hash and format a component list so that other
 * colour types can produce matching hashes and descriptions. Equality and hashing both cover the
 * colour space model as well as the components.
 */
#include "platform/graphics/CGColor.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"

#include <functional>

CR_DEFINE_CLASS(CGColor, Object)

namespace detail {

std::size_t hashColorComponents(std::size_t seed, const std::vector<CGFloat>& components) {
  // Each component is multiplied into the running seed in order, so (1, 0) and (0, 1) generally
  // hash differently.
  for (CGFloat c : components)
    seed = seed * 1000003u ^ std::hash<CGFloat>()(c == 0 ? 0.0 : c); // -0 and 0 are equal, so hash alike
  return seed;
}

std::string describeColorComponents(const std::vector<CGFloat>& components) {
  std::string text;
  for (CGFloat c : components) {
    if (!text.empty())
      text += ' ';
    // "%g" drops trailing zeros, so {1, 0, 0, 1} becomes "1 0 0 1".
    text += Format("%g", c);
  }
  return text;
}

} // namespace detail

bool CGColor::isEqual(const Object* other) const {
  auto* color = dynamic_cast<const CGColor*>(other);
  // Components are compared as doubles, so −0 equals 0, which matches the hash; an RGB and a grey
  // colour are never equal.
  return color && color->model_ == model_ && color->components_ == components_;
}

std::size_t CGColor::hash() const {
  // The colour space model's enum value seeds the hash, so the two models start from different
  // seeds.
  return detail::hashColorComponents(static_cast<std::size_t>(model_), components_);
}

std::string CGColor::description() const {
  // Any model other than RGB is shown as "Gray".
  return Format("<CGColor %p> [ %s ] ( %s )", static_cast<const void*>(this),
                model_ == CGColorSpaceModel::RGB ? "RGB" : "Gray", detail::describeColorComponents(components_));
}

CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  // RGB colours carry four components, alpha last.
  return std::make_shared<CGColor>(CGColorSpaceModel::RGB, std::vector<CGFloat>{red, green, blue, alpha});
}

CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha) {
  // Grey colours carry two components, grey then alpha.
  return std::make_shared<CGColor>(CGColorSpaceModel::Monochrome, std::vector<CGFloat>{gray, alpha});
}

// A null colour gives nullptr, and CGColorGetNumberOfComponents gives 0 for it, so a loop over the
// components reads nothing.
const CGFloat* CGColorGetComponents(const CGColorRef& color) {
  return color ? color->components().data() : nullptr;
}

std::size_t CGColorGetNumberOfComponents(const CGColorRef& color) {
  return color ? color->components().size() : 0;
}

CGFloat CGColorGetAlpha(const CGColorRef& color) {
  // Alpha is the last component; a null colour or an empty component list gives 0.
  return color && !color->components().empty() ? color->components().back() : 0;
}

CGColorSpaceModel CGColorGetColorSpaceModel(const CGColorRef& color) {
  // A null colour reports RGB.
  return color ? color->colorSpaceModel() : CGColorSpaceModel::RGB;
}
