/*
 * Tests constraint layout: `makeConstraints` chains attributes, a target and modifiers (offset,
 * multiplier, priority) into constraints kept on a view, `layoutIfNeeded` solves them into frames,
 * and `systemLayoutSizeFittingSize` measures the size the constraints need without moving any
 * frame. `ContentTree` stacks labels, two images and a strip into one vertical chain that several
 * tests reuse. Expected label heights come from `intrinsicHeightForWidth`, so the checks follow
 * the font's metrics rather than fixed numbers. Other tests cover wrapping, line limits, views
 * placed by hand, constraints across branches, deactivation, conflict reporting and builder
 * errors.
 */
#include "platform/foundation/runtime/Exception.h"
#include "platform/uikit/views/LayoutConstraint.h"
#include "platform/uikit/views/UIImageView.h"
#include "platform/uikit/views/UILabel.h"
#include "platform/uikit/views/UIView.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

namespace {

// Long enough to wrap at every width the tests use, which they check as more than twice the
// one-line height.
const char* kLongText = "A look has been applied to your photo and the result is ready to compare with the original "
                        "in the large views below.";

// The tests treat 0 lines as no limit: `unlimited` keeps growing as the width shrinks, while a
// count of 2 caps the height at two lines.
Ref<UILabel> makeLabel(const std::string& text, std::int64_t lines, UIFontWeight weight = UIFontWeightRegular) {
  auto label = UIView::create<UILabel>();
  label->setNumberOfLines(lines);
  label->setFont(UIFont::systemFontOfSize(16, weight));
  label->setText(text);
  return label;
}

// The content tree the notification shows: title, body, two images side by side, a heading and a strip.
struct ContentTree {
  // Fitting measures with width 390 only; the 800 height is replaced by `setFrame` before any
  // layout.
  Ref<UIView> root = UIView::create<UIView>(CGRectMake(0, 0, 390, 800));
  Ref<UILabel> title = makeLabel("Title", 0, UIFontWeightSemibold);
  Ref<UILabel> body = makeLabel(kLongText, 0);
  Ref<UIImageView> before = UIView::create<UIImageView>();
  Ref<UIImageView> after = UIView::create<UIImageView>();
  Ref<UILabel> heading = makeLabel("More Looks", 0, UIFontWeightSemibold);
  Ref<UIView> strip = UIView::create<UIView>();

  ContentTree() {
    root->addSubview(title);
    // Priority 750 makes this gap optional, so it can shrink when the root is shorter than the
    // chain needs.
    makeConstraints(title).top().equalTo(root).offset(20).priority(750);
    makeConstraints(title).left().equalTo(root).offset(16);
    root->addSubview(body);
    makeConstraints(body).top().equalTo(title, NSLayoutAttributeBottom);
    makeConstraints(body).right().equalTo(root).offset(-16);
    makeConstraints(body).left().equalTo(root).offset(16);
    root->addSubview(before);
    // Also optional at 750, so it can take part of a shortfall too.
    makeConstraints(before).top().equalTo(body, NSLayoutAttributeBottom).offset(20).priority(750);
    makeConstraints(before).left().equalTo(root);
    // 390 × 0.5 − 1 = 194; `after` copies this width and pins to the right edge at x 196, which
    // leaves a 2-point gap.
    makeConstraints(before).width().equalTo(root).multipliedBy(0.5).offset(-1);
    // Measured from the root's width, not its height: 390 × 0.75 = 292.5, whatever height the root
    // has.
    makeConstraints(before).height().equalTo(root, NSLayoutAttributeWidth).multipliedBy(0.75);
    root->addSubview(after);
    // Equal heights and equal centre Y put `after`'s top on `before`'s top.
    makeConstraints(after).height().width().centerY().equalTo(before);
    makeConstraints(after).right().equalTo(root);
    root->addSubview(heading);
    makeConstraints(heading).top().equalTo(before, NSLayoutAttributeBottom).offset(20).priority(750);
    makeConstraints(heading).right().left().equalTo(root);
    root->addSubview(strip);
    makeConstraints(strip).top().equalTo(heading, NSLayoutAttributeBottom);
    // With its bottom pinned to the root, the strip closes the vertical chain, which lets fitting
    // find a height.
    makeConstraints(strip).height().equalTo(110);
    makeConstraints(strip).bottom().left().right().equalTo(root);
  }
};

// Checks each field separately so a failure names the field, with `what` as the label.
void expectRect(const CGRect& actual, const CGRect& expected, const char* what) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-6) << what;
  EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-6) << what;
  EXPECT_NEAR(actual.size.width, expected.size.width, 1e-6) << what;
  EXPECT_NEAR(actual.size.height, expected.size.height, 1e-6) << what;
}

TEST(ConstraintLayout, FittingSizeFollowsTheVerticalChainAndLayoutPlacesEveryView) {
  ContentTree t;
  CGSize fitting = t.root->systemLayoutSizeFittingSize(CGSizeMake(390, 0));
  EXPECT_EQ(t.title->frame(), CGRectZero) << "fitting changes no frame";

  CGFloat titleH = t.title->intrinsicHeightForWidth(390);
  // The body has 16-point insets on both sides, so it wraps at 390 − 32 = 358.
  CGFloat bodyH = t.body->intrinsicHeightForWidth(390 - 32);
  CGFloat headingH = t.heading->intrinsicHeightForWidth(390);
  // Top gap 20, title, body, gap 20, image 292.5, gap 20, heading and the 110-point strip, added
  // top to bottom.
  CGFloat expectedHeight = 20 + titleH + bodyH + 20 + 292.5 + 20 + headingH + 110;
  EXPECT_NEAR(fitting.width, 390, 1e-6);
  EXPECT_NEAR(fitting.height, expectedHeight, 1e-3);

  t.root->setFrame(CGRectMake(0, 0, 390, fitting.height));
  t.root->layoutIfNeeded();
  CGFloat imagesTop = 20 + titleH + bodyH + 20;
  expectRect(t.body->frame(), CGRectMake(16, 20 + titleH, 358, bodyH), "body");
  expectRect(t.before->frame(), CGRectMake(0, imagesTop, 194, 292.5), "before");
  // 196 = 390 − 194, because `after` is pinned to the root's right edge.
  expectRect(t.after->frame(), CGRectMake(196, imagesTop, 194, 292.5), "after: 2-point gap, same centre");
  expectRect(t.heading->frame(), CGRectMake(0, imagesTop + 292.5 + 20, 390, headingH), "heading");
  // The strip's bottom is pinned to the root, so its top sits 110 above the fitted height.
  expectRect(t.strip->frame(), CGRectMake(0, fitting.height - 110, 390, 110), "strip");
  // The title hugs its one-line text, pinned on the left only.
  EXPECT_NEAR(t.title->frame().size.width, t.title->intrinsicContentSize().width, 1e-6);
  EXPECT_GT(bodyH, 2 * t.title->intrinsicContentSize().height) << "the long body wraps onto several lines";
}

TEST(ConstraintLayout, HighPriorityGapsGiveWayWhenTheRootIsTooShort) {
  ContentTree t;
  CGFloat natural = t.root->systemLayoutSizeFittingSize(CGSizeMake(390, 0)).height;
  // 30 points short: only the 750-priority gaps and the labels' compression resistance can give
  // way.
  t.root->setFrame(CGRectMake(0, 0, 390, natural - 30));
  t.root->layoutIfNeeded();
  // Required constraints hold: strip pinned to the bottom, 110 high, images at their size; the 30 points come out of
  // the optional gaps and the labels' compression resistance, which share one priority.
  expectRect(t.strip->frame(), CGRectMake(0, natural - 30 - 110, 390, 110), "strip");
  EXPECT_NEAR(CGRectGetMaxY(t.heading->frame()), t.strip->frame().origin.y, 1e-6);
  EXPECT_NEAR(t.before->frame().size.height, 292.5, 1e-6);
  EXPECT_NEAR(t.after->frame().origin.y, t.before->frame().origin.y, 1e-6);
  // The body's top-to-title constraint is required, so it still holds under compression.
  EXPECT_NEAR(t.body->frame().origin.y, CGRectGetMaxY(t.title->frame()), 1e-6);
  // The shortfall may not push the title above the root's top; the tolerance allows rounding.
  EXPECT_GE(t.title->frame().origin.y, -1e-6);
}

TEST(ConstraintLayout, MultiLineLabelWithoutRightConstraintWrapsAtSuperviewEdge) {
  auto root = UIView::create<UIView>(CGRectMake(0, 0, 300, 400));
  auto title = makeLabel(kLongText, 0, UIFontWeightSemibold);
  auto single = makeLabel(kLongText, 1);
  root->addSubview(title);
  root->addSubview(single);
  makeConstraints(title).top().left().equalTo(root).offset(16);
  makeConstraints(single).left().equalTo(root).offset(16);
  makeConstraints(single).top().equalTo(title, NSLayoutAttributeBottom);
  root->layoutIfNeeded();

  // With no right constraint, the multi-line title still wraps at the superview's edge: 300 − 16 =
  // 284 wide.
  EXPECT_NEAR(CGRectGetMaxX(title->frame()), 300, 1e-6);
  EXPECT_NEAR(title->frame().size.height, title->intrinsicHeightForWidth(284), 1e-6);
  EXPECT_GT(title->frame().size.height, 2 * single->intrinsicContentSize().height);
  // A one-line label is not wrapped: it keeps its one line and overflows.
  EXPECT_NEAR(single->frame().size.height, single->intrinsicContentSize().height, 1e-6);
  // With its 1-line limit, `single` keeps its intrinsic width and runs past the 300-point root.
  EXPECT_GT(CGRectGetMaxX(single->frame()), 300);
}

TEST(ConstraintLayout, LabelHeightGrowsAsTheWidthShrinksAndLineLimitsCap) {
  auto unlimited = makeLabel(kLongText, 0);
  auto twoLines = makeLabel(kLongText, 2);
  CGFloat line = unlimited->intrinsicContentSize().height;
  struct Case {
    CGFloat width;
    int minLines, maxLines;
  };
  // Each case bounds the unlimited label's line count at that width. For example, at 200 it must
  // take 3 to 8 lines.
  for (Case c : {Case{2000, 1, 1}, Case{400, 2, 4}, Case{200, 3, 8}, Case{100, 6, 16}}) {
    CGFloat h = unlimited->intrinsicHeightForWidth(c.width);
    // The 0.99 and 1.01 factors absorb rounding in the line heights.
    EXPECT_GE(h, c.minLines * line * 0.99) << c.width;
    EXPECT_LE(h, c.maxLines * line * 1.01) << c.width;
    EXPECT_LE(twoLines->intrinsicHeightForWidth(c.width), 2 * line * 1.01) << c.width;
  }
  EXPECT_LT(unlimited->intrinsicHeightForWidth(300), unlimited->intrinsicHeightForWidth(150));
  // An empty label has no height; a word longer than the line still breaks.
  EXPECT_EQ(makeLabel("", 0)->intrinsicContentSize().height, 0);
  // 60 W's cannot fit in 100 points, so breaking inside the word must produce more than two lines.
  EXPECT_GT(makeLabel(std::string(60, 'W'), 0)->intrinsicHeightForWidth(100), 2 * line);
}

TEST(ConstraintLayout, ViewsThatNoConstraintPlacesKeepTheirFrames) {
  auto root = UIView::create<UIView>(CGRectMake(0, 0, 200, 200));
  auto manual = UIView::create<UIView>(CGRectMake(5, 6, 70, 80));
  auto pinned = UIView::create<UIView>();
  root->addSubview(manual);
  manual->addSubview(pinned);
  // `manual` has no constraints, so it keeps its hand-set frame, while `pinned` takes its size in
  // `manual`'s coordinates.
  makeConstraints(pinned).edges().equalTo(manual);
  root->layoutIfNeeded();
  EXPECT_EQ(manual->frame(), CGRectMake(5, 6, 70, 80));
  EXPECT_EQ(pinned->frame(), CGRectMake(0, 0, 70, 80)) << "pinned in its superview's coordinates";
  EXPECT_EQ(root->frame(), CGRectMake(0, 0, 200, 200));
}

TEST(ConstraintLayout, ConstraintsAcrossBranchesAndDeactivation) {
  auto root = UIView::create<UIView>(CGRectMake(0, 0, 300, 300));
  auto box = UIView::create<UIView>(CGRectMake(100, 50, 100, 100));
  auto inner = UIView::create<UIView>();
  auto sibling = UIView::create<UIView>();
  root->addSubview(box);
  box->addSubview(inner);
  root->addSubview(sibling);
  makeConstraints(inner).left().top().equalTo(box).offset(10);
  makeConstraints(inner).width().height().equalTo(20);
  // The sibling sits right under `inner`, which lives in another superview.
  makeConstraints(sibling).left().equalTo(inner);
  makeConstraints(sibling).top().equalTo(inner, NSLayoutAttributeBottom);
  // The builder is kept so its width and height constraints can be changed after layout.
  auto size = makeConstraints(sibling);
  size.width().height().equalTo(30);
  root->layoutIfNeeded();
  EXPECT_EQ(inner->frame(), CGRectMake(10, 10, 20, 20));
  EXPECT_EQ(sibling->frame(), CGRectMake(110, 80, 30, 30));

  // Width first, then height, in the order the attributes were chained.
  ASSERT_EQ(size.constraints().size(), 2u);
  size.constraints()[0]->setConstant(44);
  size.constraints()[1]->setActive(false);
  // Deactivating removes the height constraint from the view's list: left, top and width remain, 4
  // − 1 = 3.
  EXPECT_EQ(sibling->constraints().size(), 3u);
  root->layoutIfNeeded();
  EXPECT_EQ(sibling->frame().size.width, 44);
  // With no constraint left on the height, the view keeps the height it had.
  EXPECT_EQ(sibling->frame().size.height, 30) << "an inactive constraint no longer applies; the size stays";
}

TEST(ConstraintLayout, ConflictingRequiredConstraintsAreReportedOnStandardError) {
  auto root = UIView::create<UIView>(CGRectMake(0, 0, 100, 100));
  auto box = UIView::create<UIView>();
  root->addSubview(box);
  // `edges` forces a width of 100 while a required width of 60 also applies, which is a conflict.
  makeConstraints(box).edges().equalTo(root);
  makeConstraints(box).width().equalTo(60);
  // Captures standard error from here until `finish`.
  OutputCapture errors;
  EXPECT_NO_THROW(root->layoutIfNeeded());
  std::string err = errors.finish();
  EXPECT_NE(err.find("Unable to simultaneously satisfy constraints"), std::string::npos) << err;
  EXPECT_NE(err.find("LayoutConstraint"), std::string::npos) << "the broken constraint is named: " << err;
  // The height is not part of the conflict, so it still follows the edges at 100.
  EXPECT_EQ(box->frame().size.height, 100) << "the rest of the layout still holds";
}

TEST(ConstraintLayout, BuilderRejectsMismatchedAttributes) {
  auto root = UIView::create<UIView>();
  auto box = UIView::create<UIView>();
  // A position with a bare constant needs a superview to measure from; `box` has none yet.
  EXPECT_THROW(makeConstraints(box).left().equalTo(10), Exception) << "no superview to measure from";
  root->addSubview(box);
  // A size attribute cannot equal a position attribute, so the builder throws.
  EXPECT_THROW(makeConstraints(box).width().equalTo(root, NSLayoutAttributeLeft), Exception);
  makeConstraints(box).left().equalTo(10);
  ASSERT_EQ(box->constraints().size(), 1u);
  EXPECT_EQ(box->constraints()[0]->secondItem(), root) << "a position constant is measured from the superview";
}

} // namespace
