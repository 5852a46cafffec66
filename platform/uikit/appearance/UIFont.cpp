/*
 * Describes a font as a family, a point size and a weight, and compares and hashes fonts by those
 * three fields. The system family is looked up once and reused by `systemFontOfSize`. `cssWeight`
 * maps the continuous weight scale onto the nine named steps; `description` uses it to print the
 * weight.
 */
#include "platform/uikit/appearance/UIFont.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/uikit/appearance/internal/TextLayout.h"

#include <functional>

CR_DEFINE_CLASS(UIFont, Object)

UIFont::UIFont(std::string familyName, CGFloat pointSize, UIFontWeight weight)
    : familyName_(std::move(familyName)), pointSize_(pointSize), weight_(weight) {}

Ref<UIFont> UIFont::systemFontOfSize(CGFloat pointSize, UIFontWeight weight) {
  return std::make_shared<UIFont>(systemFontFamily(), pointSize, weight);
}

const std::string& UIFont::systemFontFamily() {
  // The lambda runs once, on the first call, and every later call returns the stored name.
  static const std::string family = [] {
    std::string found = detail::fontFamilyInstalled("Inter") ? "Inter" : "Sans";
    return found;
  }();
  return family;
}

int UIFont::cssWeight() const {
  struct Step {
    UIFontWeight at;
    int css;
  };
  static constexpr Step steps[] = {
      {UIFontWeightUltraLight, 100}, {UIFontWeightThin, 200},   {UIFontWeightLight, 300},
      {UIFontWeightRegular, 400},    {UIFontWeightMedium, 500}, {UIFontWeightSemibold, 600},
      {UIFontWeightBold, 700},       {UIFontWeightHeavy, 800},  {UIFontWeightBlack, 900}};
  // The named weight nearest to this one.
  int best = 400;
  double distance = 1e9;
  // Picks the nearest named step. A strict `<` keeps the earlier, lighter step on a tie. For
  // example, 0.27 is 0.04 from medium and 0.03 from semibold, so it gives 600, while 0.1 gives
  // 400. Weights past either end give 100 or 900.
  for (const Step& s : steps) {
    double d = std::fabs(s.at - weight_);
    if (d < distance) {
      distance = d;
      best = s.css;
    }
  }
  return best;
}

bool UIFont::isEqual(const Object* other) const {
  auto* font = dynamic_cast<const UIFont*>(other);
  // Sizes and weights compare exactly, so 16.0 and 16.000001 are different fonts.
  return font && font->familyName_ == familyName_ && font->pointSize_ == pointSize_ && font->weight_ == weight_;
}

std::size_t UIFont::hash() const {
  // `*` binds before `^`, so only the size's hash is multiplied by 31. Equal fonts have equal
  // fields, so they hash alike.
  return std::hash<std::string>()(familyName_) ^ std::hash<double>()(pointSize_) * 31 ^ std::hash<double>()(weight_);
}

std::string UIFont::description() const {
  // Semibold (600) and heavier print as "bold".
  const char* weightName = cssWeight() >= 600 ? "bold" : "normal";
  return Format("<UIFont: %p> font-family: \"%s\"; font-weight: %s; font-size: %.2fpt", static_cast<const void*>(this),
                familyName_.c_str(), weightName, pointSize_);
}
