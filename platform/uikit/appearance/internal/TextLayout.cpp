#include "platform/uikit/appearance/internal/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace detail {

namespace {

// Measurement must not depend on the scale drawn at: metrics are neither hinted nor rounded to device pixels.
void applyFontOptions(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
}

struct GObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;

void configure(PangoLayout* layout, const std::string& text, const TextStyle& style) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, style.font->familyName().c_str());
  pango_font_description_set_weight(description, static_cast<PangoWeight>(style.font->cssWeight()));
  pango_font_description_set_absolute_size(description, style.font->pointSize() * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  if (style.width >= 0) {
    pango_layout_set_width(layout, static_cast<int>(std::floor(style.width * PANGO_SCALE)));
    // Words move to the next line; a word longer than the line breaks between characters.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (style.numberOfLines > 0) {
    pango_layout_set_height(layout, static_cast<int>(-style.numberOfLines));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
}

PangoContext*& sharedContext() {
  static PangoContext* context = nullptr;
  return context;
}

// The default font map lives in thread-local storage, where leak checkers do not look: hand it and our context
// back at exit so that the font caches behind them are freed rather than reported.
void releaseFonts() {
  if (PangoContext*& context = sharedContext()) {
    g_object_unref(context);
    context = nullptr;
  }
  pango_cairo_font_map_set_default(nullptr);
}

PangoContext* measuringContext() {
  PangoContext*& context = sharedContext();
  if (!context) {
    context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    applyFontOptions(context);
    static const bool registered = [] { return std::atexit(releaseFonts) == 0; }();
    (void)registered;
  }
  return context;
}

} // namespace

namespace {

// Pango breaks a paragraph into lines by shaping what is left of it again for every line, so a long paragraph
// costs the square of its length (20,000 characters without a space took half a minute). Longer text is laid out
// in blocks of about this many bytes instead: each block is laid out alone, its last line (which the block's end may
// have cut short) is dropped, and the next block starts where that line started. Line breaking only looks ahead a
// little, so the lines are the ones the whole paragraph would get, and the cost grows linearly with the length.
constexpr std::size_t kBlockBytes = 512;

// One line of laid-out text, in pango units from the text's top-left.
struct PlacedLine {
  PangoLayout* layout;
  int index;
  int x;        // the line's left edge
  int baseline; // from the top of the text
  int top, bottom;
};

struct LaidOutText {
  std::vector<LayoutPtr> layouts;
  std::vector<PlacedLine> lines;
  int left = 0, right = 0, height = 0;
};

std::size_t characterBoundary(const std::string& text, std::size_t at) {
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    --at;
  return at;
}

// Appends the first `count` lines of `layout` (all when count < 0) with their tops moved down by `top`; returns the
// top of the first line not taken (the layout's height when all are taken).
int placeLines(LaidOutText& text, PangoLayout* layout, int count, int top) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  int index = 0, next = top;
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    if (count >= 0 && index >= count) {
      next = top + logical.y;
      break;
    }
    const bool first = text.lines.empty();
    text.lines.push_back({layout, index, logical.x, top + pango_layout_iter_get_baseline(iter), top + logical.y,
                          top + logical.y + logical.height});
    text.left = first ? logical.x : std::min(text.left, logical.x);
    text.right = first ? logical.x + logical.width : std::max(text.right, logical.x + logical.width);
    next = top + logical.y + logical.height;
    ++index;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return next;
}

// Lays out text longer than one block, block by block (see kBlockBytes); `make` gives a fresh layout of the right
// context. With a line limit, the last line shown ends in an ellipsis when more text follows.
template <class Make> LaidOutText layOutInBlocks(const std::string& text, const TextStyle& style, Make make) {
  LaidOutText result;
  TextStyle unlimited = style;
  unlimited.numberOfLines = 0;
  std::size_t start = 0;
  int top = 0;
  while (start < text.size()) {
    if (style.numberOfLines > 0 && std::int64_t(result.lines.size()) == style.numberOfLines - 1) {
      // The last line allowed: from its start, with enough text after it to overflow, ellipsized at its end.
      const std::size_t end = characterBoundary(text, std::min(text.size(), start + kBlockBytes));
      LayoutPtr last = make();
      TextStyle one = style;
      one.numberOfLines = 1;
      configure(last.get(), text.substr(start, end - start), one);
      top = placeLines(result, last.get(), 1, top);
      result.layouts.push_back(std::move(last));
      break;
    }
    for (std::size_t length = kBlockBytes;; length *= 2) {
      const std::size_t end = characterBoundary(text, std::min(text.size(), start + length));
      LayoutPtr block = make();
      configure(block.get(), text.substr(start, end - start), unlimited);
      const int count = pango_layout_get_line_count(block.get());
      std::int64_t take = end == text.size() ? count : count - 1;
      if (take <= 0 && end < text.size())
        continue; // one line longer than the block: a larger block
      if (style.numberOfLines > 0)
        take = std::min<std::int64_t>(take, style.numberOfLines - 1 - std::int64_t(result.lines.size()));
      top = placeLines(result, block.get(), int(take), top);
      start = take < count ? start + std::size_t(pango_layout_get_line_readonly(block.get(), int(take))->start_index)
                           : text.size();
      result.layouts.push_back(std::move(block));
      break;
    }
  }
  result.height = top;
  return result;
}

bool needsBlocks(const std::string& text, const TextStyle& style) {
  return style.width >= 0 && text.size() > kBlockBytes;
}

CGSize pointsOf(int width, int height) {
  return {std::ceil(static_cast<double>(width) / PANGO_SCALE * 1000) / 1000,
          std::ceil(static_cast<double>(height) / PANGO_SCALE * 1000) / 1000};
}

} // namespace

bool fontFamilyInstalled(const std::string& family) {
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(pango_context_get_font_map(measuringContext()), &families, &count);
  bool found = false;
  for (int i = 0; i < count && !found; ++i)
    found = family == pango_font_family_get_name(families[i]);
  g_free(families);
  return found;
}

int unknownGlyphCount(const std::string& text, const TextStyle& style) {
  if (text.empty() || !style.font)
    return 0;
  LayoutPtr layout(pango_layout_new(measuringContext()));
  configure(layout.get(), text, style);
  return pango_layout_get_unknown_glyphs_count(layout.get());
}

CGSize measureText(const std::string& text, const TextStyle& style) {
  if (text.empty() || !style.font)
    return CGSizeZero;
  if (needsBlocks(text, style)) {
    LaidOutText laidOut = layOutInBlocks(text, style, [] { return LayoutPtr(pango_layout_new(measuringContext())); });
    return pointsOf(laidOut.right - laidOut.left, laidOut.height);
  }
  LayoutPtr layout(pango_layout_new(measuringContext()));
  configure(layout.get(), text, style);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return pointsOf(logical.width, logical.height);
}

void drawText(cairo_t* cr, const std::string& text, const TextStyle& style, const UIColorRGBA& color) {
  if (text.empty() || !style.font)
    return;
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  if (needsBlocks(text, style)) {
    LaidOutText laidOut = layOutInBlocks(text, style, [cr] {
      LayoutPtr layout(pango_cairo_create_layout(cr));
      applyFontOptions(pango_layout_get_context(layout.get()));
      pango_layout_context_changed(layout.get());
      return layout;
    });
    double originX = 0, originY = 0, clipX1, clipY1, clipX2, clipY2;
    cairo_get_current_point(cr, &originX, &originY);
    cairo_clip_extents(cr, &clipX1, &clipY1, &clipX2, &clipY2);
    for (const PlacedLine& line : laidOut.lines) {
      // Only what the clip lets through is drawn: a long text is mostly outside any picture.
      if (originY + double(line.bottom) / PANGO_SCALE < clipY1 || originY + double(line.top) / PANGO_SCALE > clipY2)
        continue;
      cairo_move_to(cr, originX + double(line.x) / PANGO_SCALE, originY + double(line.baseline) / PANGO_SCALE);
      pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(line.layout, line.index));
    }
    return;
  }
  LayoutPtr layout(pango_cairo_create_layout(cr));
  applyFontOptions(pango_layout_get_context(layout.get()));
  pango_layout_context_changed(layout.get());
  configure(layout.get(), text, style);
  pango_cairo_show_layout(cr, layout.get());
}

} // namespace detail

#if defined(__SANITIZE_ADDRESS__)
// fontconfig leaves a few bytes of its parsed configuration files unreachable for the life of the process. The
// leak is the library's, made once, and not ours to report; this is the one suppression list of the program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
