// UILabel: a view that shows a text in one font and colour, on one or more lines.
//
//   auto label = UIView::create<UILabel>();
//   label->setNumberOfLines(0);  // as many lines as the text needs
//   label->setFont(UIFont::systemFontOfSize(16, UIFontWeightSemibold));
//   label->setText("Your looks are ready");
//
// Lines break between words (inside a word only when it is longer than a line). The label's intrinsic size is the
// text on one line; under constraints its height follows the width that the layout gives it. A multi-line label
// that no constraint bounds on the right or in width is kept within its superview's right edge, where it wraps.
// The text is drawn at the left, centred vertically. Laying out and drawing take time linear in the text's length,
// also for one long word. Main thread only.
#pragma once

#include "platform/uikit/appearance/UIFont.h"
#include "platform/uikit/views/UIView.h"

#include <string>
#include <utility>
#include <vector>

class UILabel : public UIView {
  CR_OBJECT_CLASS(UILabel, UIView)

public:
  const std::string& text() const { return text_; }
  void setText(std::string text) {
    text_ = std::move(text);
    measured_.clear();
  }
  // The system font of 17 points by default.
  const Ref<UIFont>& font() const { return font_; }
  void setFont(Ref<UIFont> font);
  // The platform's label colour by default (black in light style, white in dark), resolved against the label's
  // trait collection when it is drawn; nullptr restores the default.
  const Ref<UIColor>& textColor() const { return textColor_; }
  void setTextColor(Ref<UIColor> color);
  // 1 by default; 0 means unlimited. Extra lines end with an ellipsis.
  std::int64_t numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(std::int64_t lines) {
    numberOfLines_ = lines;
    measured_.clear();
  }

  CGSize intrinsicContentSize() const override;
  CGFloat intrinsicHeightForWidth(CGFloat width) const override;
  // The size of the text when wrapped within `size.width` (and unbounded when the width is 0 or less).
  CGSize sizeThatFits(CGSize size) const;
  void drawContent(cairo_t* cr) const override;

private:
  // The text's size at a wrapping width, remembered for the few widths a layout asks about again and again.
  CGSize measure(CGFloat width) const;

  std::string text_;
  mutable std::vector<std::pair<CGFloat, CGSize>> measured_;
  Ref<UIFont> font_ = UIFont::systemFontOfSize(17);
  Ref<UIColor> textColor_ = UIColor::labelColor();
  std::int64_t numberOfLines_ = 1;
};
