// Text measurement and drawing with pango, shared by labels and the renderer. Internal to the toolkit.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/uikit/appearance/UIColor.h"
#include "platform/uikit/appearance/UIFont.h"

#include <string>

typedef struct _cairo cairo_t;

namespace detail {

struct TextStyle {
  const UIFont* font;
  std::int64_t numberOfLines; // 0: unlimited
  // The wrapping width; a negative width lays the text out on one line per paragraph.
  CGFloat width;
};

// Whether fontconfig knows the family (exactly that name).
bool fontFamilyInstalled(const std::string& family);
// How many characters of the laid-out text no installed font could draw (shown as boxes).
int unknownGlyphCount(const std::string& text, const TextStyle& style);
// The size of the laid-out text in points.
CGSize measureText(const std::string& text, const TextStyle& style);
// Draws the text with its first line's top-left at the current point of `cr`.
void drawText(cairo_t* cr, const std::string& text, const TextStyle& style, const UIColorRGBA& color);

} // namespace detail
