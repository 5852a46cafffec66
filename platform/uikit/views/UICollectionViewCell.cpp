/*
 * Registers the cell class with a factory and gives each cell a content view, created at
 * initialisation and refitted to the bounds at every layout.
 */
#include "platform/uikit/views/UICollectionViewCell.h"

#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS_WITH(UICollectionViewCell, UIView,
                     [](ClassInfo& c) { c.setFactory([] { return UIView::create<UICollectionViewCell>(); }); })

void UICollectionViewCell::initWithFrame(CGRect frame) {
  UIView::initWithFrame(frame);
  contentView_ = UIView::create<UIView>(bounds());
  addSubview(contentView_);
}

void UICollectionViewCell::layoutSubviews() {
  if (contentView_)
    contentView_->setFrame(bounds());
}
