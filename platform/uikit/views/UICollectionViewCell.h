// UICollectionViewCell: one item's view in a collection view, recycled through a reuse identifier.
//
// Custom content goes into `contentView`, which always fills the cell. A subclass builds it in an `initWithFrame`
// override (after calling the toolkit's), resets it in `prepareForReuse` (the collection view calls it when it
// hands out a recycled cell), and may override `setSelected` to show the selection:
//
//   class Thumbnail : public UICollectionViewCell {
//     CR_OBJECT_CLASS(Thumbnail, UICollectionViewCell)
//    public:
//     void initWithFrame(CGRect frame) override { UICollectionViewCell::initWithFrame(frame); /* build */ }
//     void setSelected(bool selected) override { /* ring */ }
//     bool isSelected() const override { return ring_; }
//   };
//
// Main thread only.
#pragma once

#include "platform/uikit/views/UIView.h"

#include <string>

class UICollectionViewCell : public UIView {
  CR_OBJECT_CLASS(UICollectionViewCell, UIView)

public:
  void initWithFrame(CGRect frame) override;

  const Ref<UIView>& contentView() const { return contentView_; }
  // The identifier the cell was registered and dequeued with.
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  // The collection view sets these when the item's selection changes or the cell is shown for an item.
  virtual bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) { selected_ = selected; }

  // Called before a recycled cell is handed out again. The toolkit's resets nothing; overrides call it first.
  virtual void prepareForReuse() {}

  void layoutSubviews() override;

private:
  friend class UICollectionView;
  Ref<UIView> contentView_;
  std::string reuseIdentifier_;
  bool selected_ = false;
};
