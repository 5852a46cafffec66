/*
 * Lays out items in flow-layout lines per section, caching the frames for one bounds size, and
 * shows cells only for the items that meet the bounds. The path is setNeedsLayout, then
 * layoutSubviews, then prepareLayout, then the data source's cellForItemAtIndexPath, which
 * normally calls dequeueReusableCellWithReuseIdentifier. That call takes a pooled cell for the
 * reuse identifier or makes one through the registered factory. Cells that leave the bounds are
 * recycled into per-identifier pools. There is at most one selected item, kept as a section and
 * item key, and the cell shows it whenever the cell is on screen.
 */
#include "platform/uikit/views/UICollectionView.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"

#include <algorithm>
#include <cstdio>

CR_DEFINE_CLASS_WITH(UICollectionView, UIView, [](ClassInfo& c) {
  // The registry's factory makes a view with a zero frame and, through createWithLayout, a new
  // flow layout.
  c.setFactory([] { return UICollectionView::createWithLayout(CGRectZero, nullptr); });
})
CR_DEFINE_CLASS(UICollectionViewLayout, Object)
CR_DEFINE_CLASS_WITH(UICollectionViewFlowLayout, UICollectionViewLayout,
                     [](ClassInfo& c) { c.setFactory([] { return std::make_shared<UICollectionViewFlowLayout>(); }); })

CGSize UICollectionViewDelegateFlowLayout::sizeForItemAtIndexPath(const Ref<UICollectionView>&,
                                                                  const Ref<UICollectionViewLayout>& layout,
                                                                  const Ref<NSIndexPath>&) {
  // With a layout other than a flow layout, the default item size is zero.
  auto flow = as<UICollectionViewFlowLayout>(layout);
  return flow ? flow->itemSize() : CGSizeZero;
}

UIEdgeInsets UICollectionViewDelegateFlowLayout::insetForSectionAtIndex(const Ref<UICollectionView>&,
                                                                        const Ref<UICollectionViewLayout>& layout,
                                                                        NSInteger) {
  auto flow = as<UICollectionViewFlowLayout>(layout);
  return flow ? flow->sectionInset() : UIEdgeInsets{};
}

Ref<UICollectionView> UICollectionView::createWithLayout(CGRect frame, Ref<UICollectionViewLayout> layout) {
  auto view = UIView::create<UICollectionView>(frame);
  // A null layout is replaced by a new flow layout, so layout_ is never left null by this path.
  view->setCollectionViewLayout(layout ? std::move(layout) : std::make_shared<UICollectionViewFlowLayout>());
  return view;
}

void UICollectionView::initWithFrame(CGRect frame) {
  UIView::initWithFrame(frame);
  // Clipping hides the overflow of an oversized item and of items partly scrolled out.
  setClipsToBounds(true);
}

void UICollectionView::setCollectionViewLayout(Ref<UICollectionViewLayout> layout) {
  layout_ = std::move(layout);
  // Clearing the cached size forces the frames to be rebuilt even when the bounds are unchanged.
  preparedFor_.reset();
  setNeedsLayout();
}

void UICollectionView::registerClass(CellFactory factory, const std::string& reuseIdentifier) {
  // Registering the same identifier again replaces the factory. Cells already pooled under it stay
  // pooled.
  factories_[reuseIdentifier] = std::move(factory);
}

void UICollectionView::registerClass(std::string_view className, const std::string& reuseIdentifier) {
  const ClassInfo* info = ClassRegistry::shared().classNamed(className);
  // The class is checked once, at registration, so dequeueing never meets a non-cell class from
  // here.
  if (!info || !info->isSubclassOf("UICollectionViewCell"))
    raiseParameterAssertion("[cellClass isSubclassOfClass:UICollectionViewCell.class]",
                            "-[UICollectionView registerClass:forCellWithReuseIdentifier:]", "UICollectionView.cpp",
                            __LINE__, std::string(className) + " is no collection view cell class");
  registerClass(
      [info](CGRect frame) -> Ref<UICollectionViewCell> {
        // If the instance is not a cell, the factory returns null, and dequeueing then raises.
        auto cell = as<UICollectionViewCell>(info->makeInstance());
        if (cell)
          cell->setFrame(frame);
        return cell;
      },
      reuseIdentifier);
}

Ref<UICollectionViewCell> UICollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier,
                                                                                   const Ref<NSIndexPath>& indexPath) {
  auto factory = factories_.find(reuseIdentifier);
  // An unregistered identifier raises even if its pool holds cells.
  if (factory == factories_.end())
    raiseInternalAssertion("cellClass", "-[UICollectionView dequeueReusableCellWithReuseIdentifier:forIndexPath:]",
                           "UICollectionView.cpp", __LINE__,
                           "could not dequeue a view of kind: UICollectionElementKindCell with identifier " +
                               reuseIdentifier + " - must register a nib or a class for the identifier");
  CGRect frame = CGRectZero;
  // A null or out-of-range path leaves the frame at zero.
  if (indexPath)
    if (auto f = frameForItemAtIndexPath(indexPath))
      frame = *f;
  Ref<UICollectionViewCell> cell;
  auto& pooled = pool_[reuseIdentifier];
  if (!pooled.empty()) {
    // The pool is last in, first out. A reused cell is reset by prepareForReuse before it gets its
    // new frame.
    cell = pooled.back();
    pooled.pop_back();
    cell->prepareForReuse();
    cell->setFrame(frame);
  } else {
    cell = factory->second(frame);
    if (!cell)
      raiseInternalAssertion("cell", "-[UICollectionView dequeueReusableCellWithReuseIdentifier:forIndexPath:]",
                             "UICollectionView.cpp", __LINE__, "the registered class made no cell");
  }
  // The identifier is stamped on the cell so that recycle files it back into the same pool.
  cell->reuseIdentifier_ = reuseIdentifier;
  return cell;
}

void UICollectionView::recycle(const Ref<UICollectionViewCell>& cell) {
  cell->removeFromSuperview();
  pool_[cell->reuseIdentifier()].push_back(cell);
}

void UICollectionView::reloadData() {
  // Visible cells go back to their pools, the selection and cached frames are dropped, and new
  // cells appear at the next layout.
  for (auto& [key, cell] : visible_)
    recycle(cell);
  visible_.clear();
  selected_.reset();
  preparedFor_.reset();
  setNeedsLayout();
}

// Trace for a vertical layout with width 320, insets of 10, items of 100×50 and both spacings 10.
// The cross limit is 310. Item 0 lands at (10, 10), and item 1 at (120, 10). Item 2 would end at
// 330, so it wraps: main becomes 10+50+10 = 70 and the item sits at (10, 70). The section ends at
// 70+50+10 = 130, and the content size is 320×130.
void UICollectionView::prepareLayout() {
  CGSize size = bounds().size;
  // The cache is keyed on the bounds size only. Scrolling moves just the origin and keeps the
  // frames, but new data needs reloadData.
  if (preparedFor_ && *preparedFor_ == size)
    return;
  preparedFor_ = size;
  itemFrames_.clear();
  contentSize_ = CGSizeZero;
  auto dataSource = this->dataSource();
  auto flow = as<UICollectionViewFlowLayout>(layout_);
  // With no data source or no flow layout there are no sections and the content size is zero.
  if (!dataSource || !flow)
    return;
  auto self = this->self<UICollectionView>();
  auto flowDelegate = std::dynamic_pointer_cast<UICollectionViewDelegateFlowLayout>(delegate());

  // Lay out along a main axis (the scrolling one) and a cross axis, then map back.
  const bool horizontal = flow->scrollDirection() == UICollectionViewScrollDirectionHorizontal;
  const CGFloat crossExtent = horizontal ? size.height : size.width;
  auto mainOf = [&](CGSize s) { return horizontal ? s.width : s.height; };
  auto crossOf = [&](CGSize s) { return horizontal ? s.height : s.width; };

  CGFloat main = 0;
  // Negative counts from the data source are treated as zero. An empty section still adds its two
  // insets along the main axis.
  NSInteger sections = std::max<NSInteger>(0, dataSource->numberOfSectionsInCollectionView(self));
  for (NSInteger section = 0; section < sections; ++section) {
    // A delegate that takes the flow-layout role overrides the layout's inset and item size.
    // Otherwise the layout's own values apply.
    UIEdgeInsets inset =
        flowDelegate ? flowDelegate->insetForSectionAtIndex(self, layout_, section) : flow->sectionInset();
    CGFloat mainBefore = horizontal ? inset.left : inset.top, mainAfter = horizontal ? inset.right : inset.bottom;
    CGFloat crossBefore = horizontal ? inset.top : inset.left, crossAfter = horizontal ? inset.bottom : inset.right;
    // An item's far edge may reach the cross extent minus the trailing inset.
    CGFloat crossLimit = crossExtent - crossAfter;
    NSInteger count = std::max<NSInteger>(0, dataSource->numberOfItemsInSection(self, section));
    std::vector<CGRect> frames;
    frames.reserve(static_cast<std::size_t>(count));
    main += mainBefore;
    CGFloat cross = crossBefore, lineThickness = 0;
    bool lineEmpty = true;
    for (NSInteger item = 0; item < count; ++item) {
      CGSize itemSize =
          flowDelegate
              ? flowDelegate->sizeForItemAtIndexPath(self, layout_, NSIndexPath::indexPathForItem(item, section))
              : flow->itemSize();
      // Inter-item spacing goes only between items on the same line, never before a line's first
      // item.
      CGFloat next = lineEmpty ? cross : cross + flow->minimumInteritemSpacing();
      // A line always takes its first item, however large: the view clips the overflow.
      if (!lineEmpty && next + crossOf(itemSize) > crossLimit) {
        main += lineThickness + flow->minimumLineSpacing();
        cross = crossBefore;
        lineThickness = 0;
        next = cross;
      }
      CGRect frame = horizontal ? CGRectMake(main, next, itemSize.width, itemSize.height)
                                : CGRectMake(next, main, itemSize.width, itemSize.height);
      frames.push_back(frame);
      cross = next + crossOf(itemSize);
      lineThickness = std::max(lineThickness, mainOf(itemSize));
      lineEmpty = false;
    }
    // Sections stack along the main axis, because `main` carries on from one section to the next.
    main += lineThickness + mainAfter;
    itemFrames_.push_back(std::move(frames));
  }
  // The cross extent always equals the bounds, so only the main axis can scroll.
  contentSize_ = horizontal ? CGSizeMake(main, size.height) : CGSizeMake(size.width, main);
}

// The count comes from the cached frames, so the data source is asked again only when the cache
// has been cleared.
NSInteger UICollectionView::numberOfSections() {
  prepareLayout();
  return static_cast<NSInteger>(itemFrames_.size());
}

NSInteger UICollectionView::numberOfItemsInSection(NSInteger section) {
  prepareLayout();
  if (section < 0 || section >= static_cast<NSInteger>(itemFrames_.size()))
    return 0;
  return static_cast<NSInteger>(itemFrames_[static_cast<std::size_t>(section)].size());
}

// An out-of-range section yields zero items, so one comparison rejects both a bad section and a
// bad item.
bool UICollectionView::exists(const Key& key) {
  return key.second >= 0 && key.second < numberOfItemsInSection(key.first);
}

std::optional<CGRect> UICollectionView::frameForItemAtIndexPath(const Ref<NSIndexPath>& indexPath) {
  if (!indexPath || !exists(keyOf(*indexPath)))
    return std::nullopt;
  return itemFrames_[static_cast<std::size_t>(indexPath->section())][static_cast<std::size_t>(indexPath->item())];
}

CGSize UICollectionView::contentSize() {
  prepareLayout();
  return contentSize_;
}

// The content offset is the bounds origin. The size is unchanged, so the cached frames stay valid.
void UICollectionView::setContentOffset(CGPoint offset) {
  setBounds({offset, bounds().size});
}

Ref<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint point) {
  prepareLayout();
  // The search runs in section, then item, order, so where frames overlap the earliest item wins.
  for (std::size_t s = 0; s < itemFrames_.size(); ++s)
    for (std::size_t i = 0; i < itemFrames_[s].size(); ++i)
      if (CGRectContainsPoint(itemFrames_[s][i], point))
        return NSIndexPath::indexPathForItem(static_cast<NSInteger>(i), static_cast<NSInteger>(s));
  return nullptr;
}

Ref<UICollectionViewCell> UICollectionView::cellForItemAtIndexPath(const Ref<NSIndexPath>& indexPath) const {
  // This looks only at cells already on screen and never lays out or asks the data source.
  if (!indexPath)
    return nullptr;
  auto found = visible_.find(keyOf(*indexPath));
  return found == visible_.end() ? nullptr : found->second;
}

std::vector<Ref<UICollectionViewCell>> UICollectionView::visibleCells() const {
  std::vector<Ref<UICollectionViewCell>> cells;
  for (const auto& [key, cell] : visible_)
    cells.push_back(cell);
  return cells;
}

std::vector<Ref<NSIndexPath>> UICollectionView::indexPathsForVisibleItems() const {
  std::vector<Ref<NSIndexPath>> paths;
  for (const auto& [key, cell] : visible_)
    paths.push_back(pathOf(key));
  return paths;
}

void UICollectionView::changeSelection(const Key& key, bool tellDelegate) {
  auto self = this->self<UICollectionView>();
  // The selection is cleared before the deselect callback, so the delegate sees no selection
  // during it. Selecting the current item again skips deselection but still calls didSelect.
  if (selected_ && *selected_ != key) {
    Key previous = *selected_;
    selected_.reset();
    if (auto cell = cellForItemAtIndexPath(pathOf(previous)))
      cell->setSelected(false);
    if (tellDelegate)
      if (auto d = delegate())
        d->didDeselectItemAtIndexPath(self, pathOf(previous));
  }
  selected_ = key;
  // A cell off screen is not touched here; layoutSubviews sets its selected state when it appears.
  if (auto cell = cellForItemAtIndexPath(pathOf(key)))
    cell->setSelected(true);
  if (tellDelegate)
    if (auto d = delegate())
      d->didSelectItemAtIndexPath(self, pathOf(key));
}

void UICollectionView::selectItemAtIndexPath(const Ref<NSIndexPath>& indexPath, bool animated,
                                             UICollectionViewScrollPosition scrollPosition) {
  if (!indexPath || !exists(keyOf(*indexPath)))
    return;
  // A programmatic selection tells the delegate nothing.
  changeSelection(keyOf(*indexPath), false);
  if (scrollPosition != UICollectionViewScrollPositionNone)
    scrollToItemAtIndexPath(indexPath, scrollPosition, animated);
}

void UICollectionView::scrollToItemAtIndexPath(const Ref<NSIndexPath>& indexPath,
                                               UICollectionViewScrollPosition scrollPosition, bool) {
  if (!indexPath || !exists(keyOf(*indexPath)))
    return;
  // The dereference is valid because exists has just been checked. The animated flag is ignored.
  CGRect item = *frameForItemAtIndexPath(indexPath);
  CGSize size = bounds().size, content = contentSize();
  CGPoint offset = contentOffset();
  // With no position given, the view scrolls by the least amount that brings the item fully into
  // view, or not at all when it is already visible.
  if (scrollPosition == UICollectionViewScrollPositionNone) {
    // Just into view: the nearer edge of the item meets the edge it lies beyond.
    if (CGRectGetMaxX(item) > offset.x + size.width)
      offset.x = CGRectGetMaxX(item) - size.width;
    if (item.origin.x < offset.x)
      offset.x = item.origin.x;
    if (CGRectGetMaxY(item) > offset.y + size.height)
      offset.y = CGRectGetMaxY(item) - size.height;
    if (item.origin.y < offset.y)
      offset.y = item.origin.y;
  }
  // Flags may be combined. The later checks win, so Left with Right ends aligned right.
  if (scrollPosition & UICollectionViewScrollPositionLeft)
    offset.x = item.origin.x;
  if (scrollPosition & UICollectionViewScrollPositionCenteredHorizontally)
    offset.x = CGRectGetMidX(item) - size.width / 2;
  if (scrollPosition & UICollectionViewScrollPositionRight)
    offset.x = CGRectGetMaxX(item) - size.width;
  if (scrollPosition & UICollectionViewScrollPositionTop)
    offset.y = item.origin.y;
  if (scrollPosition & UICollectionViewScrollPositionCenteredVertically)
    offset.y = CGRectGetMidY(item) - size.height / 2;
  if (scrollPosition & UICollectionViewScrollPositionBottom)
    offset.y = CGRectGetMaxY(item) - size.height;
  // Trace for centring vertically on an item at y 70 with height 50, in bounds of height 100: the
  // offset is 95−50 = 45. With a content height of 130 the limit is 30, so the offset becomes 30.
  // Content smaller than the bounds gives 0.
  offset.x = std::clamp(offset.x, 0.0, std::max(0.0, content.width - size.width));
  offset.y = std::clamp(offset.y, 0.0, std::max(0.0, content.height - size.height));
  setContentOffset(offset);
}

void UICollectionView::deselectItemAtIndexPath(const Ref<NSIndexPath>& indexPath, bool) {
  // This acts only on the current selection, tells the delegate nothing, and does nothing for any
  // other path.
  if (!indexPath || !selected_ || *selected_ != keyOf(*indexPath))
    return;
  selected_.reset();
  if (auto cell = cellForItemAtIndexPath(indexPath))
    cell->setSelected(false);
}

std::vector<Ref<NSIndexPath>> UICollectionView::indexPathsForSelectedItems() const {
  if (!selected_)
    return {};
  return {pathOf(*selected_)};
}

bool UICollectionView::tapItemAtIndexPath(const Ref<NSIndexPath>& indexPath) {
  if (!indexPath || !exists(keyOf(*indexPath)))
    return false;
  // Unlike selectItemAtIndexPath, a tap reports to the delegate, the way a user's touch would.
  changeSelection(keyOf(*indexPath), true);
  return true;
}

bool UICollectionView::tapAtPoint(CGPoint point) {
  // The point is in the frames' coordinates, which are the view's own bounds coordinates because
  // the bounds origin is the offset.
  Ref<NSIndexPath> path = indexPathForItemAtPoint(point);
  return path && tapItemAtIndexPath(path);
}

void UICollectionView::layoutSubviews() {
  prepareLayout();
  CGRect visibleRect = bounds();
  // The comparisons are strict, so an item that only touches the edge of the bounds is not shown.
  auto meets = [&](const CGRect& f) {
    return f.origin.x < CGRectGetMaxX(visibleRect) && CGRectGetMaxX(f) > visibleRect.origin.x &&
           f.origin.y < CGRectGetMaxY(visibleRect) && CGRectGetMaxY(f) > visibleRect.origin.y;
  };
  std::vector<Key> wanted;
  for (std::size_t s = 0; s < itemFrames_.size(); ++s)
    for (std::size_t i = 0; i < itemFrames_[s].size(); ++i)
      if (meets(itemFrames_[s][i]))
        wanted.push_back({static_cast<NSInteger>(s), static_cast<NSInteger>(i)});

  // Erasing returns the next iterator, which keeps the loop valid. Cells that remain are given
  // fresh frames, which may have changed with the size.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
      recycle(it->second);
      it = visible_.erase(it);
    } else {
      it->second->setFrame(
          itemFrames_[static_cast<std::size_t>(it->first.first)][static_cast<std::size_t>(it->first.second)]);
      ++it;
    }
  }
  auto dataSource = this->dataSource();
  // Without a data source the frames are empty, so the loop above has already recycled every cell.
  if (!dataSource)
    return;
  auto self = this->self<UICollectionView>();
  for (const Key& key : wanted) {
    if (visible_.count(key))
      continue;
    Ref<UICollectionViewCell> cell = dataSource->cellForItemAtIndexPath(self, pathOf(key));
    // A null cell is logged and skipped. It is asked for again at the next layout.
    if (!cell) {
      std::fprintf(stderr, "UICollectionView: the data source returned no cell for item %lld of section %lld\n",
                   static_cast<long long>(key.second), static_cast<long long>(key.first));
      continue;
    }
    cell->setFrame(itemFrames_[static_cast<std::size_t>(key.first)][static_cast<std::size_t>(key.second)]);
    addSubview(cell);
    visible_[key] = cell;
    // A newly shown cell takes the current selection, which covers items selected while they were
    // off screen.
    cell->setSelected(selected_ && *selected_ == key);
  }
}
