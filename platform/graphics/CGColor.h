// CGColor: a colour of the drawing layer, its components in a colour space followed by alpha. UIColor gives one of
// its colours in this form (UIColor::CGColor), and layers hold their border colour so.
//
//   CGColorRef red = CGColorCreateGenericRGB(1, 0, 0, 1);
//   CGColorGetAlpha(red);  // 1
//
// Immutable; may be shared between threads. The functions accept nullptr as an absent colour.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/graphics/CGGeometry.h"

#include <string>
#include <vector>

// The colour spaces a CGColor may carry.
enum class CGColorSpaceModel { Monochrome, RGB };

// CGColor: components in its colour space followed by alpha: (white, alpha) or (red, green, blue, alpha).
class CGColor : public Object {
  CR_OBJECT_CLASS(CGColor, Object)

public:
  CGColor(CGColorSpaceModel model, std::vector<CGFloat> components)
      : model_(model), components_(std::move(components)) {}

  CGColorSpaceModel colorSpaceModel() const { return model_; }
  const std::vector<CGFloat>& components() const { return components_; }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "<CGColor 0x...> [ RGB ] ( 1 0 0 1 )"
  std::string description() const override;

private:
  CGColorSpaceModel model_;
  std::vector<CGFloat> components_;
};

using CGColorRef = Ref<CGColor>;

CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha);
// The components, alpha last; CGColorGetNumberOfComponents of them (2 for grey, 4 for RGB) may be read.
const CGFloat* CGColorGetComponents(const CGColorRef& color);
std::size_t CGColorGetNumberOfComponents(const CGColorRef& color);
CGFloat CGColorGetAlpha(const CGColorRef& color);
CGColorSpaceModel CGColorGetColorSpaceModel(const CGColorRef& color);

namespace detail {
// Colour components mixed into `seed`, -0 and 0 alike (equal colours hash alike); shared with UIColor.
std::size_t hashColorComponents(std::size_t seed, const std::vector<CGFloat>& components);
// The components as "%g" texts separated by spaces, as colour descriptions show them.
std::string describeColorComponents(const std::vector<CGFloat>& components);
} // namespace detail
