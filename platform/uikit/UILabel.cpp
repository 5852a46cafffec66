/*
 * Measures and draws a label's text through the shared text layout, using the label's font, its
 * line limit and a width. A null font or colour falls back to a default, so drawing always has
 * both.
 */
#include "platform/uikit/UILabel.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/uikit/internal/TextLayout.h"

#include <cairo.h>

CR_DEFINE_CLASS_WITH(UILabel, UIView, [](ClassInfo& c) { c.setFactory([] { return UIView::create<UILabel>(); }); })

void UILabel::setFont(Ref<UIFont> font) {
  font_ = font ? std::move(font) : UIFont::systemFontOfSize(17);
}

void UILabel::setTextColor(Ref<UIColor> color) {
  textColor_ = color ? std::move(color) : UIColor::labelColor();
}

CGSize UILabel::intrinsicContentSize() const {
  // Measures with UIViewNoIntrinsicMetric as the width, the same value sizeThatFits uses when it
  // is given no positive width.
  return detail::measureText(text_, {font_.get(), numberOfLines_, UIViewNoIntrinsicMetric});
}

CGFloat UILabel::intrinsicHeightForWidth(CGFloat width) const {
  return detail::measureText(text_, {font_.get(), numberOfLines_, width}).height;
}

CGSize UILabel::sizeThatFits(CGSize size) const {
  // A width of zero or less means that no width limit is given.
  CGFloat width = size.width > 0 ? size.width : UIViewNoIntrinsicMetric;
  return detail::measureText(text_, {font_.get(), numberOfLines_, width});
}

void UILabel::drawContent(cairo_t* cr) const {
  CGRect b = bounds();
  detail::TextStyle style{font_.get(), numberOfLines_, b.size.width};
  CGSize textSize = detail::measureText(text_, style);
  cairo_save(cr);
  // Centres the text block vertically: text 20 high in bounds 40 high starts 10 below the top.
  cairo_move_to(cr, b.origin.x, b.origin.y + (b.size.height - textSize.height) / 2);
  detail::drawText(cr, text_, style, textColor_->rgba(traitCollection()));
  cairo_restore(cr);
}
