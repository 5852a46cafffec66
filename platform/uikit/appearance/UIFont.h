// UIFont: a font of the view toolkit: the system font at a size and weight, drawn and measured by pango.
//
// The system font is the sans-serif family "Inter" when it is installed, otherwise fontconfig's "Sans".
//
//   auto font = UIFont::systemFontOfSize(16.38, UIFontWeightSemibold);
//   font->pointSize();  // 16.38
//
// Fonts are immutable and may be shared between threads.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/graphics/CGGeometry.h"

#include <string>

using UIFontWeight = CGFloat;
// The platform's weight scale, -1 (ultralight) ... 1 (black).
inline constexpr UIFontWeight UIFontWeightUltraLight = -0.8;
inline constexpr UIFontWeight UIFontWeightThin = -0.6;
inline constexpr UIFontWeight UIFontWeightLight = -0.4;
inline constexpr UIFontWeight UIFontWeightRegular = 0;
inline constexpr UIFontWeight UIFontWeightMedium = 0.23;
inline constexpr UIFontWeight UIFontWeightSemibold = 0.3;
inline constexpr UIFontWeight UIFontWeightBold = 0.4;
inline constexpr UIFontWeight UIFontWeightHeavy = 0.56;
inline constexpr UIFontWeight UIFontWeightBlack = 0.62;

class UIFont : public Object {
  CR_OBJECT_CLASS(UIFont, Object)

public:
  UIFont(std::string familyName, CGFloat pointSize, UIFontWeight weight);

  static Ref<UIFont> systemFontOfSize(CGFloat pointSize, UIFontWeight weight = UIFontWeightRegular);
  static Ref<UIFont> boldSystemFontOfSize(CGFloat pointSize) { return systemFontOfSize(pointSize, UIFontWeightBold); }
  // "Inter" when fontconfig knows it, otherwise "Sans"; looked up once.
  static const std::string& systemFontFamily();

  const std::string& familyName() const { return familyName_; }
  CGFloat pointSize() const { return pointSize_; }
  UIFontWeight weight() const { return weight_; }
  // The CSS-style weight (100...900) that pango draws with.
  int cssWeight() const;

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "<UIFont: 0x...> font-family: \"Inter\"; font-weight: normal; font-size: 16.00pt"
  std::string description() const override;

private:
  std::string familyName_;
  CGFloat pointSize_;
  UIFontWeight weight_;
};
