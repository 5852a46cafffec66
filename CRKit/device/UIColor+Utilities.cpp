/*
 * Converts between hexadecimal colour text and UIColor, blends colours and builds light or dark
 * dynamic colours. Parsing runs from the public wrappers through colorWithHex, which picks
 * component width and order from the text length, to componentFrom, which reads each component
 * with the platform scanner. Printing goes the other way: cr_hexString reads RGB or white
 * components, and lowByte turns each channel into one byte. Blending reads drawing-layer
 * components through channelsOf; the trait-taking variant resolves both colours first.
 */
#include "CRKit/device/UIColor+Utilities.h"

#include "CRKit/errors/CRNullability.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/text/NSScanner.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kHexStringMethod = "-[UIColor(Utilities) cr_hexString]";
constexpr const char* kHexStringFile = "UIColor+Utilities";
constexpr int kHexStringLine = 115;

bool componentFrom(std::u16string_view text, std::uint64_t start, std::uint64_t length, double& result) {
  // Checks start first so that text.size() - start cannot wrap; testing start + length instead
  // could overflow for huge values.
  if (start > text.size() || length > text.size() - start)
    return false;
  std::u16string component(text.substr(start, length));
  if (length != 2)
    component += component;
  NSScanner scanner(std::move(component));
  unsigned value = 0;
  if (!scanner.scanHexInt(&value))
    return false;
  result = static_cast<double>(value) / 255.0;
  return true;
}

Ref<UIColor> colorWithHex(std::u16string_view text) {
  if (!text.empty() && text.front() == u'#')
    text.remove_prefix(1);
  const std::size_t length = text.size();
  // Any other length, including 0 once the "#" is removed, is rejected before any component is
  // read.
  if (length != 3 && length != 4 && length != 6 && length != 8)
    return nullptr;
  const std::uint64_t width = length <= 4 ? 1 : 2;
  const bool hasAlpha = length == 4 || length == 8;
  // Components in text order: alpha first when present, then red, green, blue.
  double values[4] = {1, 0, 0, 0};
  // Without alpha the loop starts at slot 1, leaving values[0] at 1 (opaque); "F80" reads red "FF"
  // = 1, green "88" = 136/255, blue "00" = 0.
  for (std::size_t i = hasAlpha ? 0 : 1, position = 0; i < 4; ++i, position += width)
    if (!componentFrom(text, position, width, values[i]))
      return nullptr;
  return UIColor::colorWithRed(values[1], values[2], values[3], values[0]);
}

// The channel's byte: round half away from zero, then the low 8 bits of that integer. fmod keeps this defined for
// values no integer type can hold; a value that is not a number prints as 0.
unsigned lowByte(double channel) {
  const double rounded = std::round(channel * 255.0);
  if (!std::isfinite(rounded))
    return 0;
  // Worked: 1.5 gives round(382.5) = 383, and 383 mod 256 = 127, printed 7F; -0.1 gives -26,
  // shifted to 230.
  double low = std::fmod(rounded, 256.0);
  if (low < 0)
    low += 256.0;
  return static_cast<unsigned>(low);
}

struct Channels {
  double red, green, blue, alpha;
};

// The RGB reading of a drawing-layer colour: a grey colour's level stands for all three channels, and nothing
// beyond the colour's own components is read.
Channels channelsOf(const CGColorRef& color) {
  const CGFloat* c = CGColorGetComponents(color);
  const std::size_t count = CGColorGetNumberOfComponents(color);
  // Four or more components are read as RGB; two or three as a grey level plus alpha; fewer give
  // transparent black.
  if (count >= 4)
    return {c[0], c[1], c[2], CGColorGetAlpha(color)};
  if (count >= 2)
    return {c[0], c[0], c[0], CGColorGetAlpha(color)};
  return {0, 0, 0, 0};
}

} // namespace

Ref<UIColor> nullableColorWithHex(std::string_view text) {
  // An empty text stops here, before the UTF-16 conversion.
  if (text.empty())
    return nullptr;
  return colorWithHex(NSUTF16FromUTF8(text));
}

Ref<UIColor> nullableColorWithHex(const Ref<NSString>& text) {
  return text ? nullableColorWithHex(std::string_view(text->string())) : nullptr;
}

Ref<UIColor> cr_colorWithHex(std::string_view text) {
  return cr_nonnull(nullableColorWithHex(text));
}

Ref<UIColor> cr_colorWithHex(const Ref<NSString>& text) {
  return cr_nonnull(nullableColorWithHex(text));
}

bool cr_isValidHexColorString(std::string_view text) {
  return nullableColorWithHex(text) != nullptr;
}

bool cr_colorComponentFrom(std::string_view text, std::uint64_t start, std::uint64_t length, double& result) {
  return componentFrom(NSUTF16FromUTF8(text), start, length, result);
}

Ref<UIColor> cr_lerpColorFrom(const Ref<UIColor>& from, const Ref<UIColor>& to, double t) {
  // Clamping makes t = 2 give the to colour and t = -1 the from colour.
  t = std::clamp(t, 0.0, 1.0);
  const Channels a = channelsOf(from ? from->CGColor() : nullptr);
  const Channels b = channelsOf(to ? to->CGColor() : nullptr);
  return UIColor::colorWithRed(std::fma(b.red - a.red, t, a.red), std::fma(b.green - a.green, t, a.green),
                               std::fma(b.blue - a.blue, t, a.blue), std::fma(b.alpha - a.alpha, t, a.alpha));
}

Ref<UIColor> cr_lerpColorFrom(const Ref<UIColor>& from, const Ref<UIColor>& to, double t,
                              const Ref<UITraitCollection>& traits) {
  return cr_lerpColorFrom(from ? from->resolvedColorWithTraitCollection(traits) : nullptr,
                          to ? to->resolvedColorWithTraitCollection(traits) : nullptr, t);
}

Ref<UIColor> cr_colorWithLightModeColor(const Ref<UIColor>& light, const Ref<UIColor>& dark) {
  return UIColor::colorWithDynamicProvider([light, dark](const Ref<UITraitCollection>& traits) {
    // Absent traits count as light.
    return traits && traits->userInterfaceStyle() == UIUserInterfaceStyleDark ? dark : light;
  });
}

Ref<UIColor> cr_colorWithLightModeColorHex(std::string_view lightHex, std::string_view darkHex) {
  // Both texts are parsed, logging any absent-value warning, before the dynamic colour is built.
  auto light = cr_colorWithHex(lightHex);
  auto dark = cr_colorWithHex(darkHex);
  return cr_colorWithLightModeColor(light, dark);
}

std::string cr_hexString(const Ref<UIColor>& color) {
  double red = 0, green = 0, blue = 0, alpha = 0, white = 0;
  // Grey colours fail the RGB read and fall back to the white level; an absent colour, or one that
  // yields neither, raises.
  if (!color || !color->getRed(&red, &green, &blue, &alpha)) {
    if (!color || !color->getWhite(&white, &alpha))
      raiseInternalAssertion(kAssertionAlwaysFails, kHexStringMethod, kHexStringFile, kHexStringLine,
                             Format("Invalid color for conversion: %@", color));
    // getWhite already filled alpha, so only the three colour channels copy the level.
    red = green = blue = white;
  }
  // Alpha is printed first, matching the AARRGGBB order the parser accepts.
  return Format("#%02hhX%02hhX%02hhX%02hhX", lowByte(alpha), lowByte(red), lowByte(green), lowByte(blue));
}

CGColorRef cr_CGColorWithTraitCollection(const Ref<UIColor>& color, const Ref<UITraitCollection>& traits) {
  // An absent colour gives nullptr without resolving anything.
  return color ? color->resolvedColorWithTraitCollection(traits)->CGColor() : nullptr;
}
