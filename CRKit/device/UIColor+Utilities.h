// UIColor+Utilities: colours written as hexadecimal text ("00B5FF", "#80FF0000"), their text form, linear
// interpolation between colours, and colours that follow the light or dark interface style.
//
//   Ref<UIColor> selection = cr_colorWithHex("00B5FF");          // red 0, green 181/255, blue 1, alpha 1
//   cr_hexString(selection);                                     // "#FF00B5FF"
//   auto halfway = cr_lerpColorFrom(UIColor::redColor(), UIColor::blueColor(), 0.5);
//   auto text = cr_colorWithLightModeColorHex("000000", "FFFFFF");  // black in light mode, white in dark mode
//
// A hexadecimal colour text is an optional "#" and then 3 (RGB), 4 (ARGB), 6 (RRGGBB) or 8 (AARRGGBB) characters;
// a one-digit component d stands for dd, and a component v (0...255) becomes the channel v / 255. Each component
// is read by the platform's hexadecimal scanner, so surrounding rules are the scanner's: leading white space and a
// "0x" are skipped and reading stops at the first non-digit ("#FGFGFG" reads as F, F, F), but a component without
// any digit makes the whole text invalid. Lengths and positions count UTF-16 units.
//
// Invalid texts give nullptr; only `cr_colorWithHex` (and the two-text dynamic colour made with it) also logs the
// kit's absent-value warning. Every operation is free of shared state and safe from any thread.
#pragma once

#include "platform/foundation/text/NSString.h"
#include "platform/uikit/appearance/UIColor.h"

#include <cstdint>
#include <string>
#include <string_view>

// The colour of a hexadecimal text, or nullptr for an invalid (or absent) text.
Ref<UIColor> nullableColorWithHex(std::string_view text);
Ref<UIColor> nullableColorWithHex(const Ref<NSString>& text);
// As nullableColorWithHex, logging the absent-value warning for an invalid text.
Ref<UIColor> cr_colorWithHex(std::string_view text);
Ref<UIColor> cr_colorWithHex(const Ref<NSString>& text);
// True exactly when nullableColorWithHex gives a colour.
bool cr_isValidHexColorString(std::string_view text);

// Reads the component of `length` UTF-16 units at `start` of `text`: a length other than 2 is doubled first ("F"
// reads as "FF"), then the hexadecimal scanner reads it and `result` receives value / 255. False, leaving `result`
// untouched, when no digit can be read or the range does not lie inside the text.
bool cr_colorComponentFrom(std::string_view text, std::uint64_t start, std::uint64_t length, double& result);

// from + (to - from) * t per channel (red, green, blue, alpha; one fused multiply-add each), with t clamped to
// 0...1, of the colours' drawing-layer forms for the current traits. A white colour w takes part as (w, w, w).
Ref<UIColor> cr_lerpColorFrom(const Ref<UIColor>& from, const Ref<UIColor>& to, double t);
// The same, with both colours resolved for `traits` first.
Ref<UIColor> cr_lerpColorFrom(const Ref<UIColor>& from, const Ref<UIColor>& to, double t,
                              const Ref<UITraitCollection>& traits);

// A dynamic colour: the light colour for the unspecified and light interface styles (and any other value but dark),
// the dark colour for the dark style. It owns both colours; an absent one has no value in its style.
Ref<UIColor> cr_colorWithLightModeColor(const Ref<UIColor>& light, const Ref<UIColor>& dark);
// Both colours made with cr_colorWithHex, light first.
Ref<UIColor> cr_colorWithLightModeColorHex(std::string_view lightHex, std::string_view darkHex);

// "#AARRGGBB" in upper case: each channel of an RGB colour (or the grey level of a white colour for all three)
// times 255, rounded half away from zero, printed as the low 8 bits of that integer. A colour without RGB or white
// components for the current traits raises NSInternalInconsistencyException ("Invalid color for conversion: ...").
std::string cr_hexString(const Ref<UIColor>& color);

// The drawing-layer colour of `color` resolved for `traits`.
CGColorRef cr_CGColorWithTraitCollection(const Ref<UIColor>& color, const Ref<UITraitCollection>& traits);
