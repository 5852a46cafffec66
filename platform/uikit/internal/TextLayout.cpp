#include "platform/uikit/internal/TextLayout.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <memory>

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
  LayoutPtr layout(pango_layout_new(measuringContext()));
  configure(layout.get(), text, style);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return {std::ceil(static_cast<double>(logical.width) / PANGO_SCALE * 1000) / 1000,
          std::ceil(static_cast<double>(logical.height) / PANGO_SCALE * 1000) / 1000};
}

void drawText(cairo_t* cr, const std::string& text, const TextStyle& style, const UIColorRGBA& color) {
  if (text.empty() || !style.font)
    return;
  LayoutPtr layout(pango_cairo_create_layout(cr));
  applyFontOptions(pango_layout_get_context(layout.get()));
  pango_layout_context_changed(layout.get());
  configure(layout.get(), text, style);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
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
