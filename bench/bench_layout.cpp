// The layout of a notification-like tree (labels that wrap, two images, a heading, a strip of cells) and the bare
// constraint solver on a long chain. There is no packaged constraint solver to compare with; the figures show what
// one layout pass costs the host.
#include "platform/uikit/layout/LayoutSolver.h"
#include "platform/uikit/views/LayoutConstraint.h"
#include "platform/uikit/views/UICollectionView.h"
#include "platform/uikit/views/UIImageView.h"
#include "platform/uikit/views/UILabel.h"

#include <benchmark/benchmark.h>

namespace {

// Serves the strip as both data source and flow delegate: ten cells of 80 by 96 points in every
// section.
class Items : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
  NSInteger numberOfItemsInSection(const Ref<UICollectionView>&, NSInteger) override { return 10; }
  Ref<UICollectionViewCell> cellForItemAtIndexPath(const Ref<UICollectionView>& cv,
                                                   const Ref<NSIndexPath>& path) override {
    // A dequeued cell may be reused, so the image view is added only while the content view is
    // still empty; otherwise each reuse would stack another one.
    auto cell = cv->dequeueReusableCellWithReuseIdentifier("Cell", path);
    if (cell->contentView()->subviews().empty()) {
      auto image = UIView::create<UIImageView>();
      cell->contentView()->addSubview(image);
      makeConstraints(image).edges().equalTo(cell->contentView());
    }
    return cell;
  }
  CGSize sizeForItemAtIndexPath(const Ref<UICollectionView>&, const Ref<UICollectionViewLayout>&,
                                const Ref<NSIndexPath>&) override {
    return {80, 96};
  }
  UIEdgeInsets insetForSectionAtIndex(const Ref<UICollectionView>&, const Ref<UICollectionViewLayout>&,
                                      NSInteger) override {
    // Section insets in the order top, left, bottom, right: 15, 16, 15 and 0 points.
    return {15, 16, 15, 0};
  }
};

Ref<UILabel> label(const char* text) {
  auto l = UIView::create<UILabel>();
  // Zero lines lets the text wrap as far as needed, so the label's height depends on the width it
  // is given.
  l->setNumberOfLines(0);
  l->setFont(UIFont::systemFontOfSize(16.38));
  l->setText(text);
  return l;
}

void BM_NotificationTreeLayout(benchmark::State& state) {
  auto items = std::make_shared<Items>();
  auto root = UIView::create<UIView>(CGRectMake(0, 0, 390, 800));
  auto title = label("Your looks are ready");
  auto body = label("Three new looks were applied to your photo. Compare them with the original below.");
  auto before = UIView::create<UIImageView>(), after = UIView::create<UIImageView>();
  auto heading = label("More Looks");
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  auto strip = UICollectionView::createWithLayout(CGRectZero, layout);
  strip->registerClass<UICollectionViewCell>("Cell");
  strip->setDataSource(items);
  strip->setDelegate(items);
  for (const Ref<UIView>& v : std::vector<Ref<UIView>>{title, body, before, after, heading, strip})
    root->addSubview(v);
  // The vertical gaps above title, images and heading are at priority 750, so the solver may give
  // them up before any required constraint.
  makeConstraints(title).top().equalTo(root).offset(20).priority(750);
  makeConstraints(title).left().equalTo(root).offset(16);
  makeConstraints(body).top().equalTo(title, NSLayoutAttributeBottom);
  makeConstraints(body).left().equalTo(root).offset(16);
  makeConstraints(body).right().equalTo(root).offset(-16);
  makeConstraints(before).top().equalTo(body, NSLayoutAttributeBottom).offset(20).priority(750);
  makeConstraints(before).left().equalTo(root);
  // At the 390-point width each image is 390 × 0.5 − 1 = 194 points wide, and its height is 0.75
  // of the root's width, 292.5 points.
  makeConstraints(before).width().equalTo(root).multipliedBy(0.5).offset(-1);
  makeConstraints(before).height().equalTo(root, NSLayoutAttributeWidth).multipliedBy(0.75);
  // After matches before's height, width and vertical centre, so the two sit side by side.
  makeConstraints(after).height().width().centerY().equalTo(before);
  makeConstraints(after).right().equalTo(root);
  makeConstraints(heading).top().equalTo(before, NSLayoutAttributeBottom).offset(20).priority(750);
  makeConstraints(heading).left().right().equalTo(root);
  makeConstraints(strip).top().equalTo(heading, NSLayoutAttributeBottom);
  makeConstraints(strip).height().equalTo(110);
  makeConstraints(strip).bottom().left().right().equalTo(root);
  // Cells are loaded once before timing, so the loop measures layout, not data loading.
  strip->reloadData();
  for (auto _ : state) {
    // A zero height asks for the fitting height at width 390; the root takes that height, then
    // layoutIfNeeded places every subview.
    CGSize size = root->systemLayoutSizeFittingSize({390, 0});
    root->setFrame(CGRectMake(0, 0, 390, size.height));
    root->layoutIfNeeded();
    benchmark::DoNotOptimize(strip->visibleCells().size());
  }
}
BENCHMARK(BM_NotificationTreeLayout)->Unit(benchmark::kMillisecond);

void BM_SolverChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A new solver each iteration, so building the chain and solving it are both timed.
    LayoutSolver s;
    LayoutSolver::Variable previous = s.addVariable();
    s.addConstraint({{{previous, 1}}, -5}, LayoutSolver::Relation::Equal);
    for (int i = 1; i < n; ++i) {
      LayoutSolver::Variable v = s.addVariable();
      // Each new variable is related to the one before it, so the values form a chain running
      // through every variable.
      s.addConstraint({{{v, 1}, {previous, -1}}, -12}, LayoutSolver::Relation::Equal);
      s.addConstraint({{{v, 1}}, 0}, LayoutSolver::Relation::Equal, 1);
      previous = v;
    }
    // The last variable is the end of the chain, reached through every link.
    benchmark::DoNotOptimize(s.solve().values.back());
  }
}
// Chains of 10, 40 and 160 variables show how the cost grows with length.
BENCHMARK(BM_SolverChain)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace
