/*
 * Draws a label's text and answers its size queries through the shared text layout, keeping up to
 * eight measurements by width; a new font empties them, and a null font or colour falls back to a
 * system default.
 */
#include "platform/uikit/views/UILabel.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/uikit/appearance/internal/TextLayout.h"

#include <cairo.h>

CR_DEFINE_CLASS_WITH(UILabel, UIView, [](ClassInfo& c) { c.setFactory([] { return UIView::create<UILabel>(); }); })

void UILabel::setFont(Ref<UIFont> font) {
  font_ = font ? std::move(font) : UIFont::systemFontOfSize(17);
  measured_.clear();
}

// Widths match exactly; on a miss the oldest entry goes once eight are kept, so layout passes
// repeating a few widths skip measuring again.
CGSize UILabel::measure(CGFloat width) const {
  for (const auto& [at, size] : measured_)
    if (at == width)
      return size;
  CGSize size = detail::measureText(text_, {font_.get(), numberOfLines_, width});
  constexpr std::size_t kRemembered = 8;
  if (measured_.size() == kRemembered)
    measured_.erase(measured_.begin());
  measured_.emplace_back(width, size);
  return size;
}

void UILabel::setTextColor(Ref<UIColor> color) {
  textColor_ = color ? std::move(color) : UIColor::labelColor();
}

CGSize UILabel::intrinsicContentSize() const {
  return measure(UIViewNoIntrinsicMetric);
}

CGFloat UILabel::intrinsicHeightForWidth(CGFloat width) const {
  return measure(width).height;
}

CGSize UILabel::sizeThatFits(CGSize size) const {
  return measure(size.width > 0 ? size.width : UIViewNoIntrinsicMetric);
}

void UILabel::drawContent(cairo_t* cr) const {
  CGRect b = bounds();
  detail::TextStyle style{font_.get(), numberOfLines_, b.size.width};
  CGSize textSize = measure(b.size.width);
  cairo_save(cr);
  // Centres the text vertically: bounds 40 high and text 20 high put its top 10 down.
  cairo_move_to(cr, b.origin.x, b.origin.y + (b.size.height - textSize.height) / 2);
  detail::drawText(cr, text_, style, textColor_->rgba(traitCollection()));
  cairo_restore(cr);
}
