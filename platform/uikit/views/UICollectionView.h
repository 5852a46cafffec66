// UICollectionView: a scrolling view of items, each shown by a recycled cell, arranged by a flow layout; and the
// interfaces of its data source and delegates.
//
//   auto layout = std::make_shared<UICollectionViewFlowLayout>();
//   layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
//   auto strip = UICollectionView::createWithLayout(CGRectZero, layout);
//   strip->registerClass<Thumbnail>("Cell");
//   strip->setDataSource(controller);  // held weakly, as are the delegates
//   strip->setDelegate(controller);
//   strip->reloadData();
//   strip->layoutIfNeeded();           // asks the data source and shows cells for the visible items
//
//   // in the data source:
//   Ref<UICollectionViewCell> cellForItemAtIndexPath(const Ref<UICollectionView>& cv,
//                                                    const Ref<NSIndexPath>& path) override {
//     auto cell = as<Thumbnail>(cv->dequeueReusableCellWithReuseIdentifier("Cell", path));
//     ...
//     return cell;
//   }
//
// Cells exist for the visible items only: those whose frames meet the bounds (the content offset is the bounds
// origin, zero unless set). A cell leaving the visible items, or every cell after `reloadData`, goes back to the
// pool of its identifier; `dequeue...` hands a pooled cell out again after calling its `prepareForReuse`, or makes
// a new one. Cells are made, placed and configured during layout (`layoutIfNeeded` of the tree).
//
// Selection is single: selecting an item deselects the previous one. A user's tap (`tapItemAtIndexPath`,
// `tapAtPoint`: what a host calls for a touch) tells the delegate (`didDeselectItemAtIndexPath`, then
// `didSelectItemAtIndexPath`); a selection in code (`selectItemAtIndexPath`) tells no delegate. Either way the
// visible cell of the item gets `setSelected(true)` and the previous item's `setSelected(false)`, and every cell
// put on screen later gets `setSelected` with its item's state. `reloadData` clears the selection.
//
// Data source and delegate are held weakly. Main thread only.
#pragma once

#include "platform/uikit/views/NSIndexPath.h"
#include "platform/uikit/views/UICollectionViewCell.h"
#include "platform/uikit/views/UICollectionViewFlowLayout.h"
#include "platform/uikit/views/UIView.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class UICollectionView;

class UICollectionViewDataSource {
public:
  virtual ~UICollectionViewDataSource() = default;
  virtual NSInteger numberOfSectionsInCollectionView(const Ref<UICollectionView>&) { return 1; }
  virtual NSInteger numberOfItemsInSection(const Ref<UICollectionView>& collectionView, NSInteger section) = 0;
  // Must return a cell dequeued from `collectionView` for this index path.
  virtual Ref<UICollectionViewCell> cellForItemAtIndexPath(const Ref<UICollectionView>& collectionView,
                                                           const Ref<NSIndexPath>& indexPath) = 0;
};

class UICollectionViewDelegate {
public:
  virtual ~UICollectionViewDelegate() = default;
  virtual void didSelectItemAtIndexPath(const Ref<UICollectionView>&, const Ref<NSIndexPath>&) {}
  virtual void didDeselectItemAtIndexPath(const Ref<UICollectionView>&, const Ref<NSIndexPath>&) {}
};

// The delegate's answers for a flow layout. The defaults give the layout's own values. A delegate class adopting
// both interfaces derives from this one alone or from both (the base is virtual).
class UICollectionViewDelegateFlowLayout : public virtual UICollectionViewDelegate {
public:
  virtual CGSize sizeForItemAtIndexPath(const Ref<UICollectionView>& collectionView,
                                        const Ref<UICollectionViewLayout>& layout, const Ref<NSIndexPath>& indexPath);
  virtual UIEdgeInsets insetForSectionAtIndex(const Ref<UICollectionView>& collectionView,
                                              const Ref<UICollectionViewLayout>& layout, NSInteger section);
};

enum UICollectionViewScrollPosition : std::uint64_t {
  UICollectionViewScrollPositionNone = 0,
  UICollectionViewScrollPositionTop = 1 << 0,
  UICollectionViewScrollPositionCenteredVertically = 1 << 1,
  UICollectionViewScrollPositionBottom = 1 << 2,
  UICollectionViewScrollPositionLeft = 1 << 3,
  UICollectionViewScrollPositionCenteredHorizontally = 1 << 4,
  UICollectionViewScrollPositionRight = 1 << 5,
};

class UICollectionView : public UIView {
  CR_OBJECT_CLASS(UICollectionView, UIView)

public:
  // A collection view arranged by `layout` (a new vertical flow layout when nullptr).
  static Ref<UICollectionView> createWithLayout(CGRect frame, Ref<UICollectionViewLayout> layout);

  // The toolkit's initialisation; a collection view clips its cells to its bounds, as scrolling views do.
  void initWithFrame(CGRect frame) override;

  const Ref<UICollectionViewLayout>& collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(Ref<UICollectionViewLayout> layout);

  Ref<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const Ref<UICollectionViewDataSource>& dataSource) { dataSource_ = dataSource; }
  Ref<UICollectionViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<UICollectionViewDelegate>& delegate) { delegate_ = delegate; }

  // --- cells ---
  using CellFactory = std::function<Ref<UICollectionViewCell>(CGRect frame)>;
  void registerClass(CellFactory factory, const std::string& reuseIdentifier);
  // A class of the class registry deriving from UICollectionViewCell, made by its registered factory; another
  // name raises NSInvalidArgumentException.
  void registerClass(std::string_view className, const std::string& reuseIdentifier);
  template <class Cell> void registerClass(const std::string& reuseIdentifier) {
    registerClass([](CGRect frame) -> Ref<UICollectionViewCell> { return UIView::create<Cell>(frame); },
                  reuseIdentifier);
  }
  // A pooled cell (after its prepareForReuse) or a new one, framed for the item. An unregistered identifier raises
  // NSInternalInconsistencyException.
  Ref<UICollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier,
                                                                   const Ref<NSIndexPath>& indexPath);

  // --- data ---
  // Forgets the counts, sizes, cells and selection; asks the data source again at the next layout or query.
  void reloadData();
  NSInteger numberOfSections();
  NSInteger numberOfItemsInSection(NSInteger section);
  // The item's frame in the collection view's content, or nullopt for an item that does not exist.
  std::optional<CGRect> frameForItemAtIndexPath(const Ref<NSIndexPath>& indexPath);
  CGSize contentSize();
  CGPoint contentOffset() const { return bounds().origin; }
  void setContentOffset(CGPoint offset);
  // The item under a point of the view's coordinates (content coordinates), or nullptr.
  Ref<NSIndexPath> indexPathForItemAtPoint(CGPoint point);
  // The cell showing the item, nullptr when it is not visible.
  Ref<UICollectionViewCell> cellForItemAtIndexPath(const Ref<NSIndexPath>& indexPath) const;
  std::vector<Ref<UICollectionViewCell>> visibleCells() const;
  std::vector<Ref<NSIndexPath>> indexPathsForVisibleItems() const;

  // Scrolls so that the item lies at `scrollPosition` (Left, Right, CenteredHorizontally; Top, Bottom,
  // CenteredVertically), as far as the content allows; None scrolls only as far as it takes to show the whole item
  // (nothing when it is in view). Visible cells follow at the next layout. An item that does not exist is ignored.
  void scrollToItemAtIndexPath(const Ref<NSIndexPath>& indexPath, UICollectionViewScrollPosition scrollPosition,
                               bool animated);

  // --- selection ---
  // Selection made in code: no delegate call. An item that does not exist is ignored. A scroll position other
  // than None scrolls the item into view there.
  void selectItemAtIndexPath(const Ref<NSIndexPath>& indexPath, bool animated,
                             UICollectionViewScrollPosition scrollPosition);
  void deselectItemAtIndexPath(const Ref<NSIndexPath>& indexPath, bool animated);
  std::vector<Ref<NSIndexPath>> indexPathsForSelectedItems() const;
  // A user's tap on an item: selects it and tells the delegate. False when the item does not exist.
  bool tapItemAtIndexPath(const Ref<NSIndexPath>& indexPath);
  // A user's tap at a point of the view's coordinates; false when it hits no item.
  bool tapAtPoint(CGPoint point);

  void layoutSubviews() override;

private:
  using Key = std::pair<NSInteger, NSInteger>; // section, item
  static Key keyOf(const NSIndexPath& p) { return {p.section(), p.item()}; }
  static Ref<NSIndexPath> pathOf(const Key& k) { return NSIndexPath::indexPathForItem(k.second, k.first); }

  // Asks the data source and delegate for counts, sizes and insets when they are not known for the current size.
  void prepareLayout();
  bool exists(const Key& key);
  void changeSelection(const Key& key, bool tellDelegate);
  void recycle(const Ref<UICollectionViewCell>& cell);

  Ref<UICollectionViewLayout> layout_;
  WeakRef<UICollectionViewDataSource> dataSource_;
  WeakRef<UICollectionViewDelegate> delegate_;
  std::map<std::string, CellFactory, std::less<>> factories_;
  std::map<std::string, std::vector<Ref<UICollectionViewCell>>, std::less<>> pool_;
  std::map<Key, Ref<UICollectionViewCell>> visible_;
  std::vector<std::vector<CGRect>> itemFrames_; // by section, then item
  CGSize contentSize_;
  std::optional<CGSize> preparedFor_; // the bounds size the frames were computed for; nullopt after reloadData
  std::optional<Key> selected_;
};
