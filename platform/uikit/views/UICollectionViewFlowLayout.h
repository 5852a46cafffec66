// UICollectionViewFlowLayout: places a collection view's items in lines, one section after another.
//
// With horizontal scrolling, items fill a column from the top inset down and columns follow each other from the
// left inset to the right, `minimumLineSpacing` apart; a column always holds at least one item, even when the item
// and the section's insets are taller than the view (the view clips what overflows). Vertical scrolling is the same
// with the axes swapped. Sizes and insets come from the flow-layout delegate when it answers, else from
// `itemSize` and `sectionInset`.
//
//   auto layout = std::make_shared<UICollectionViewFlowLayout>();
//   layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
//   layout->setMinimumLineSpacing(10);
//
// Main thread only.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/graphics/CGGeometry.h"

#include <cstdint>

enum UICollectionViewScrollDirection : std::int64_t {
  UICollectionViewScrollDirectionVertical = 0,
  UICollectionViewScrollDirectionHorizontal = 1,
};

class UICollectionViewLayout : public Object {
  CR_OBJECT_CLASS(UICollectionViewLayout, Object)
};

class UICollectionViewFlowLayout : public UICollectionViewLayout {
  CR_OBJECT_CLASS(UICollectionViewFlowLayout, UICollectionViewLayout)

public:
  UICollectionViewScrollDirection scrollDirection() const { return scrollDirection_; }
  void setScrollDirection(UICollectionViewScrollDirection d) { scrollDirection_ = d; }
  // Between lines: columns when scrolling horizontally. 10 by default.
  CGFloat minimumLineSpacing() const { return minimumLineSpacing_; }
  void setMinimumLineSpacing(CGFloat spacing) { minimumLineSpacing_ = spacing; }
  // Between items of one line. 10 by default.
  CGFloat minimumInteritemSpacing() const { return minimumInteritemSpacing_; }
  void setMinimumInteritemSpacing(CGFloat spacing) { minimumInteritemSpacing_ = spacing; }
  // 50 × 50 by default.
  CGSize itemSize() const { return itemSize_; }
  void setItemSize(CGSize size) { itemSize_ = size; }
  UIEdgeInsets sectionInset() const { return sectionInset_; }
  void setSectionInset(UIEdgeInsets inset) { sectionInset_ = inset; }

private:
  UICollectionViewScrollDirection scrollDirection_ = UICollectionViewScrollDirectionVertical;
  CGFloat minimumLineSpacing_ = 10;
  CGFloat minimumInteritemSpacing_ = 10;
  CGSize itemSize_{50, 50};
  UIEdgeInsets sectionInset_;
};
