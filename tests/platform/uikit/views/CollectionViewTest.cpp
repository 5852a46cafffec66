/*
 * Drives a UICollectionView with a horizontal flow layout through layout, scrolling, tapping,
 * selection in code, reloading and registration, checking cell frames and what the cells and the
 * delegate are told. Strip serves as both data source and flow delegate. It gives every item 80 x
 * 96 points, with insets of 15 at top and bottom and 16 on the left, so in the fixture's 390 x 110
 * view item i sits at x = 16 + 90 i. RecordingCell records the selection calls each cell gets and
 * clears them in prepareForReuse, so a test sees only what happened since the last reuse. cell()
 * returns null for items that have no visible cell.
 */
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/uikit/views/LayoutConstraint.h"
#include "platform/uikit/views/UICollectionView.h"

#include <gtest/gtest.h>

namespace {

// A cell that records what the collection view does to it.
class RecordingCell : public UICollectionViewCell {
  CR_OBJECT_CLASS(RecordingCell, UICollectionViewCell)

public:
  // Records the value before passing it on, so the vector lists every setSelected call in order,
  // including calls that leave the state unchanged.
  void setSelected(bool selected) override {
    selectionCalls.push_back(selected);
    UICollectionViewCell::setSelected(selected);
  }
  // Clears the record after the base reset, so a reused cell's history starts again with the state
  // it is given for its new item.
  void prepareForReuse() override {
    UICollectionViewCell::prepareForReuse();
    ++reuseCount;
    selectionCalls.clear();
  }
  std::vector<bool> selectionCalls;
  int reuseCount = 0;
  // Set by Strip when the cell is handed out; -1 means it was never configured.
  NSInteger shownItem = -1;
};

} // namespace

// Registers a factory under the class name, which lets registerClass with the name string make
// RecordingCells.
CR_DEFINE_CLASS_WITH(RecordingCell, UICollectionViewCell,
                     [](ClassInfo& c) { c.setFactory([] { return UIView::create<RecordingCell>(); }); })

namespace {

class Strip : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
  NSInteger items = 3;
  std::vector<NSInteger> selected, deselected;
  int cellRequests = 0;

  NSInteger numberOfItemsInSection(const Ref<UICollectionView>&, NSInteger) override { return items; }
  Ref<UICollectionViewCell> cellForItemAtIndexPath(const Ref<UICollectionView>& cv,
                                                   const Ref<NSIndexPath>& path) override {
    ++cellRequests;
    // Every request dequeues under the fixture's identifier and is counted, so tests can tell new
    // configurations apart from reused cells.
    auto cell = as<RecordingCell>(cv->dequeueReusableCellWithReuseIdentifier("NotificationCell", path));
    cell->shownItem = path->item();
    return cell;
  }
  void didSelectItemAtIndexPath(const Ref<UICollectionView>&, const Ref<NSIndexPath>& path) override {
    selected.push_back(path->item());
  }
  void didDeselectItemAtIndexPath(const Ref<UICollectionView>&, const Ref<NSIndexPath>& path) override {
    deselected.push_back(path->item());
  }
  CGSize sizeForItemAtIndexPath(const Ref<UICollectionView>&, const Ref<UICollectionViewLayout>&,
                                const Ref<NSIndexPath>&) override {
    return {80, 96};
  }
  UIEdgeInsets insetForSectionAtIndex(const Ref<UICollectionView>&, const Ref<UICollectionViewLayout>&,
                                      NSInteger) override {
    // Top 15, left 16, bottom 15, right 0: the item height plus insets is 126, more than the
    // view's 110.
    return {15, 16, 15, 0};
  }
};

class CollectionViewTest : public testing::Test {
protected:
  // Each test gets a new horizontal layout with 10 points between items, a 390 x 110 view, and a
  // fresh Strip as both data source and delegate.
  void SetUp() override {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    layout->setMinimumLineSpacing(10);
    cv = UICollectionView::createWithLayout(CGRectMake(0, 0, 390, 110), layout);
    cv->registerClass<RecordingCell>("NotificationCell");
    cv->setDataSource(strip);
    cv->setDelegate(strip);
  }
  Ref<RecordingCell> cell(NSInteger item) {
    return as<RecordingCell>(cv->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0)));
  }
  // Built with indexPathForRow while cell() uses indexPathForItem; the NSIndexPath test shows that
  // both compare equal.
  static Ref<NSIndexPath> path(NSInteger item) { return NSIndexPath::indexPathForRow(item, 0); }

  Ref<Strip> strip = std::make_shared<Strip>();
  Ref<UICollectionView> cv;
};

TEST_F(CollectionViewTest, ItemsFormOneRowFromTheLeftInsetTenPointsApart) {
  strip->items = 6;
  cv->reloadData();
  cv->layoutIfNeeded();
  for (NSInteger i = 0; i < 6; ++i) {
    auto frame = cv->frameForItemAtIndexPath(path(i));
    ASSERT_TRUE(frame) << i;
    // The item and its insets (126) exceed the strip's 110 points: still one row, clipped by the view.
    EXPECT_EQ(*frame, CGRectMake(16 + 90 * static_cast<double>(i), 15, 80, 96)) << i;
  }
  // Width: a 16-point left inset, plus 6 items of 80, plus 5 gaps of 10, is 546, with no right
  // inset. The height is the view's 110.
  EXPECT_EQ(cv->contentSize(), CGSizeMake(16 + 6 * 80 + 5 * 10, 110));
  EXPECT_TRUE(cv->clipsToBounds());
  EXPECT_FALSE(cv->frameForItemAtIndexPath(path(6)));

  // Items 0-4 meet the 390-point-wide bounds (item 4 starts at 376); item 5 does not.
  EXPECT_EQ(cv->visibleCells().size(), 5u);
  // Item 4 spans 376 to 456 and so overlaps the bounds' right edge at 390; item 5 starts at 466.
  ASSERT_TRUE(cell(4));
  EXPECT_EQ(cell(4)->frame(), CGRectMake(376, 15, 80, 96));
  EXPECT_EQ(cell(4)->contentView()->frame(), CGRectMake(0, 0, 80, 96)) << "the content view fills the cell";
  EXPECT_EQ(cell(4)->superview(), cv);
  EXPECT_FALSE(cell(5));
  // Item 1 spans 106 to 186 and item 0 ends at 96, so x 100 falls in the gap.
  EXPECT_EQ(cv->indexPathForItemAtPoint(CGPointMake(110, 50))->item(), 1);
  EXPECT_FALSE(cv->indexPathForItemAtPoint(CGPointMake(100, 50))) << "the gap between items";

  // Scrolled to the end, the last items come into view and the first leave.
  cv->setContentOffset(CGPointMake(cv->contentSize().width - 390, 0));
  // The offset is 546 - 390 = 156: item 5 (466 to 546) now shows and item 0 (16 to 96) is gone.
  cv->layoutIfNeeded();
  EXPECT_TRUE(cell(5));
  EXPECT_FALSE(cell(0));
}

TEST_F(CollectionViewTest, VerticalFlowWrapsItemsIntoRows) {
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setItemSize({100, 50});
  layout->setSectionInset({5, 10, 5, 10});
  auto grid = UICollectionView::createWithLayout(CGRectMake(0, 0, 340, 500), layout);
  auto source = std::make_shared<Strip>();
  source->items = 5;
  grid->setDataSource(source);
  // No flow delegate: the layout's own size and insets apply; three items of 100 fit in 320 with 10 between.
  struct Case {
    NSInteger item;
    CGRect frame;
  };
  // Each row has 320 usable points: items at 10, 120 and 230 leave gaps of 10, and item 3 starts
  // the next row at y 5 + 50 + 10 = 65.
  for (Case c : {Case{0, CGRectMake(10, 5, 100, 50)}, Case{2, CGRectMake(230, 5, 100, 50)},
                 Case{3, CGRectMake(10, 65, 100, 50)}})
    EXPECT_EQ(*grid->frameForItemAtIndexPath(path(c.item)), c.frame) << c.item;
}

TEST_F(CollectionViewTest, TapSelectsDeselectsAndTellsTheDelegate) {
  cv->reloadData();
  cv->layoutIfNeeded();
  ASSERT_TRUE(cv->tapItemAtIndexPath(path(0)));
  // Tapping item 1 deselects item 0 first, so the delegate hears select 0, deselect 0, select 1.
  ASSERT_TRUE(cv->tapAtPoint(CGPointMake(110, 50))); // item 1
  EXPECT_EQ(strip->selected, (std::vector<NSInteger>{0, 1}));
  EXPECT_EQ(strip->deselected, (std::vector<NSInteger>{0}));
  // Cell 0 got false when it was first configured, true from its tap and false when item 1 was
  // tapped.
  EXPECT_EQ(cell(0)->selectionCalls, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(cell(1)->selectionCalls, (std::vector<bool>{false, true}));
  EXPECT_FALSE(cell(0)->isSelected());
  EXPECT_TRUE(cell(1)->isSelected());
  ASSERT_EQ(cv->indexPathsForSelectedItems().size(), 1u);
  EXPECT_TRUE(cv->indexPathsForSelectedItems()[0]->isEqual(path(1).get()));

  // A tap on nothing, or on an item that does not exist, changes nothing.
  EXPECT_FALSE(cv->tapAtPoint(CGPointMake(5, 50)));
  // Strip has only 3 items, so path 9 names nothing and the tap is refused.
  EXPECT_FALSE(cv->tapItemAtIndexPath(path(9)));
  EXPECT_EQ(strip->selected.size(), 2u);
  EXPECT_TRUE(cell(1)->isSelected());
}

TEST_F(CollectionViewTest, SelectionInCodeTellsNoDelegateAndReachesCellsShownLater) {
  strip->items = 8;
  cv->reloadData();
  // Selected before any cell exists: the cell made at layout starts selected.
  cv->selectItemAtIndexPath(path(0), false, UICollectionViewScrollPositionNone);
  // Item 0 is selected before layout, so the cell made for it gets one call, true; selection in
  // code never reaches the delegate.
  cv->layoutIfNeeded();
  EXPECT_TRUE(strip->selected.empty());
  EXPECT_EQ(cell(0)->selectionCalls, (std::vector<bool>{true}));
  EXPECT_FALSE(cell(1)->isSelected());

  // An item off screen: the visible cell is deselected now, the new one selected when it appears.
  cv->selectItemAtIndexPath(path(7), false, UICollectionViewScrollPositionNone);
  // Selecting item 7 deselects item 0's visible cell at once, although item 7 has no cell yet.
  EXPECT_FALSE(cell(0)->isSelected());
  EXPECT_FALSE(cell(7));
  // At offset 300 the bounds cover 300 to 690, and item 7 spans 646 to 726, so its cell appears
  // and is configured as selected.
  cv->setContentOffset(CGPointMake(300, 0));
  cv->layoutIfNeeded();
  ASSERT_TRUE(cell(7));
  EXPECT_TRUE(cell(7)->isSelected());
  EXPECT_TRUE(strip->selected.empty() && strip->deselected.empty());

  // A scroll position brings the item into view.
  cv->selectItemAtIndexPath(path(0), false, UICollectionViewScrollPositionLeft);
  // Left puts item 0's left edge, at 16, at the bounds' left edge.
  EXPECT_EQ(cv->contentOffset(), CGPointMake(16, 0));
  cv->selectItemAtIndexPath(path(42), false, UICollectionViewScrollPositionNone);
  EXPECT_TRUE(cv->indexPathsForSelectedItems()[0]->isEqual(path(0).get())) << "a missing item is ignored";
}

TEST_F(CollectionViewTest, ReloadRecyclesCellsThroughPrepareForReuse) {
  cv->reloadData();
  cv->layoutIfNeeded();
  std::vector<RecordingCell*> first;
  for (NSInteger i = 0; i < 3; ++i)
    first.push_back(cell(i).get());
  cv->tapItemAtIndexPath(path(2));

  // Reload drops every visible cell and clears the selection; the next layout brings the same
  // cells back through the reuse path.
  cv->reloadData();
  EXPECT_TRUE(cv->visibleCells().empty());
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty()) << "reloading clears the selection";
  cv->layoutIfNeeded();
  // Three requests at the first layout and three after the reload.
  EXPECT_EQ(strip->cellRequests, 6);
  int reused = 0;
  for (NSInteger i = 0; i < 3; ++i) {
    auto c = cell(i);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->reuseCount, 1) << "recycled once";
    EXPECT_EQ(c->shownItem, i);
    // prepareForReuse emptied the history, so the only call is the new item's state. Item 2 was
    // selected before the reload but is not now.
    EXPECT_EQ(c->selectionCalls, std::vector<bool>{false}) << "a reused cell is told its item's state";
    reused += std::count(first.begin(), first.end(), c.get()) ? 1 : 0;
  }
  EXPECT_EQ(reused, 3) << "no new cells were made";
}

TEST_F(CollectionViewTest, RegistrationByClassNameAndUnknownIdentifiers) {
  cv->registerClass("RecordingCell", "ByName");
  auto byName = cv->dequeueReusableCellWithReuseIdentifier("ByName", path(1));
  ASSERT_TRUE(as<RecordingCell>(byName));
  EXPECT_EQ(byName->reuseIdentifier(), "ByName");
  // A dequeued cell already has its item's layout frame: item 1 at x 106.
  EXPECT_EQ(byName->frame(), CGRectMake(106, 15, 80, 96));
  // UILabel is a known class but not a cell, so registering it throws.
  EXPECT_THROW(cv->registerClass("UILabel", "Label"), Exception) << "not a cell class";
  try {
    cv->dequeueReusableCellWithReuseIdentifier("Unregistered", path(0));
    FAIL() << "an unregistered identifier must raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), NSInternalInconsistencyException);
    EXPECT_NE(e.reason().find("Unregistered"), std::string::npos);
  }
}

TEST_F(CollectionViewTest, DataSourceAndDelegateAreHeldWeakly) {
  std::weak_ptr<Strip> watch = strip;
  strip.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(cv->dataSource());
  // With the data source gone, the view behaves as if it had no items.
  cv->reloadData();
  EXPECT_NO_THROW(cv->layoutIfNeeded());
  EXPECT_TRUE(cv->visibleCells().empty());
  EXPECT_EQ(cv->numberOfItemsInSection(0), 0);
}

TEST_F(CollectionViewTest, CellsArePlacedInsideAConstrainedStrip) {
  auto root = UIView::create<UIView>(CGRectMake(0, 0, 390, 300));
  // Shares cv's layout object, so Strip's sizes and insets apply. The frame starts empty and comes
  // only from the constraints.
  auto strip2 = UICollectionView::createWithLayout(CGRectZero, cv->collectionViewLayout());
  strip2->registerClass<RecordingCell>("NotificationCell");
  strip2->setDataSource(strip);
  strip2->setDelegate(strip);
  root->addSubview(strip2);
  makeConstraints(strip2).height().equalTo(110);
  makeConstraints(strip2).bottom().left().right().equalTo(root);
  strip2->reloadData();
  root->layoutIfNeeded();
  // A 110-point strip pinned to the bottom of the 300-point root starts at y 190.
  EXPECT_EQ(strip2->frame(), CGRectMake(0, 190, 390, 110));
  EXPECT_EQ(strip2->visibleCells().size(), 3u);
  auto second = strip2->cellForItemAtIndexPath(path(1));
  ASSERT_TRUE(second);
  // Item 1 sits at (106, 15) in the strip, which is (106, 205) in root coordinates.
  EXPECT_EQ(second->convertRectToView(second->bounds(), root.get()), CGRectMake(106, 205, 80, 96));
}

TEST(NSIndexPath, EqualityHashAndOrder) {
  auto a = NSIndexPath::indexPathForRow(1, 0), b = NSIndexPath::indexPathForItem(1, 0);
  auto c = NSIndexPath::indexPathForRow(0, 1);
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->isEqual(c.get()));
  EXPECT_EQ(a->row(), 1);
  EXPECT_EQ(c->section(), 1);
  // Section is compared first, so a (section 0) comes before c (section 1) although its row is
  // larger.
  EXPECT_EQ(a->compare(*c), NSOrderedAscending);
  EXPECT_EQ(c->compare(*a), NSOrderedDescending);
  // The description lists the section, then the row.
  EXPECT_NE(a->description().find("path = 0 - 1"), std::string::npos) << a->description();
}

} // namespace

TEST_F(CollectionViewTest, ScrollingToAnItemShowsItWhole) {
  strip->items = 8; // items at 16 + 90 k, 80 wide: the content is 16 + 8 * 80 + 7 * 10 = 726 points
  cv->layoutIfNeeded();
  struct Case {
    NSInteger item;
    UICollectionViewScrollPosition position;
    double offset;
  };
  // With 390-point bounds, centring item 3 puts its centre, 286 + 40 = 326, at half the width,
  // 195, giving 131. Showing item 0 at the right would need a negative offset, so the offset is
  // clamped to 0. The unknown item leaves that 0 unchanged.
  const Case cases[] = {
      {7, UICollectionViewScrollPositionNone, 726 - 390}, // just into view at the right edge
      {6, UICollectionViewScrollPositionNone, 726 - 390}, // already whole in view: no move
      {1, UICollectionViewScrollPositionNone, 106},       // back, just far enough for its left edge
      {3, UICollectionViewScrollPositionLeft, 286},
      {3, UICollectionViewScrollPositionCenteredHorizontally, 286 + 40 - 195},
      {0, UICollectionViewScrollPositionRight, 0}, // as far as the content allows
      {42, UICollectionViewScrollPositionLeft, 0}, // no such item: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    cv->scrollToItemAtIndexPath(path(c.item), c.position, false);
    EXPECT_DOUBLE_EQ(cv->contentOffset().x, c.offset);
    EXPECT_EQ(cv->contentOffset().y, 0) << "a horizontal strip never scrolls across";
  }
  // After scrolling, layout makes the cell for item 7, which the tap then selects.
  cv->scrollToItemAtIndexPath(path(7), UICollectionViewScrollPositionNone, false);
  cv->layoutIfNeeded();
  ASSERT_TRUE(cell(7)) << "the item's cell is on screen";
  EXPECT_TRUE(cv->tapItemAtIndexPath(path(7)));
  EXPECT_TRUE(cell(7)->isSelected());
}
