/*
 * Builds and solves one linear system per layout of a view subtree. Each view gets a box of four
 * expressions in one shared space: constants for the root and for views no constraint of their own
 * places, solver variables for the rest. The views' constraints become solver rows; multi-line
 * labels are re-measured at the solved widths and the system rebuilt until their heights settle,
 * and apply then writes frames back in each superview's coordinates. layoutTree alternates passes
 * with layoutSubviews until a round changes nothing, while fittingSize frees the root's size and
 * only reads it.
 */
#include "platform/uikit/views/internal/LayoutPass.h"

#include "platform/uikit/layout/LayoutSolver.h"
#include "platform/uikit/views/LayoutConstraint.h"
#include "platform/uikit/views/UILabel.h"
#include "platform/uikit/views/UIView.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace detail {

namespace {

// Bumped by every noted change; layoutTree compares readings before and after layoutSubviews.
std::uint64_t& changeCounter() {
  static std::uint64_t counter = 0;
  return counter;
}

using Expr = LayoutSolver::Expression;

// A view's rectangle in the pass's shared space (the root's bounds space without its scroll offset).
struct Box {
  Expr left, top, width, height;

  Expr attribute(NSLayoutAttribute a) const {
    // Derived attributes come from left, top and size. Example: left 10, width 100 gives Right 110
    // and CenterX 60. NotAnAttribute falls through to the constant 0.
    switch (a) {
    case NSLayoutAttributeLeft:
      return left;
    case NSLayoutAttributeRight:
      return left + width;
    case NSLayoutAttributeTop:
      return top;
    case NSLayoutAttributeBottom:
      return top + height;
    case NSLayoutAttributeWidth:
      return width;
    case NSLayoutAttributeHeight:
      return height;
    case NSLayoutAttributeCenterX:
      return left + width * 0.5;
    case NSLayoutAttributeCenterY:
      return top + height * 0.5;
    case NSLayoutAttributeNotAnAttribute:
      break;
    }
    return Expr::constantValue(0);
  }
};

Expr constant(double v) {
  return Expr::constantValue(v);
}

class LayoutPass {
public:
  LayoutPass(UIView& root, std::optional<CGSize> fitting) : root_(root), fitting_(fitting) {
    collect(&root);
    // Only non-root views holding constraints get variables; the root's size is fixed, or fitted
    // by fittingSize.
    for (UIView* v : views_)
      if (v != &root_ && !v->constraints().empty())
        placed_.insert(v);
  }

  // Solves, re-measuring wrapped labels at the widths found until their heights settle.
  void solve() {
    std::unordered_map<const UIView*, double> labelHeights;
    // The first round has no measured heights, so any placed label forces a second one. After five
    // rounds the last result stands even if the heights still move.
    for (int round = 0; round < 5; ++round) {
      build(labelHeights);
      result_ = solver_.solve();
      bool settled = true;
      for (UIView* v : views_) {
        auto* label = dynamic_cast<UILabel*>(v);
        if (!label || !placed_.count(v))
          continue;
        // A negative solved width is clamped to 0 before measuring.
        double width = std::max(0.0, result_.value(boxes_.at(v).width));
        double height = label->intrinsicHeightForWidth(width);
        auto known = labelHeights.find(v);
        // A label seen for the first time, or one whose height moved by more than 1e-3, needs
        // another round.
        if (known == labelHeights.end() || std::fabs(known->second - height) > 1e-3)
          settled = false;
        labelHeights[v] = height;
      }
      if (settled)
        break;
    }
    // Conflicts are reported once, from the final round only.
    if (!result_.conflicts.empty()) {
      std::fprintf(stderr, "Unable to simultaneously satisfy constraints; these were broken:\n");
      for (const std::string& c : result_.conflicts)
        std::fprintf(stderr, "    %s\n", c.c_str());
    }
  }

  void apply() {
    for (UIView* v : views_) {
      if (!placed_.count(v))
        continue;
      const Box& box = boxes_.at(v);
      Ref<UIView> parent = v->superview();
      const Box& parentBox = boxes_.at(parent.get());
      CGRect frame;
      // Frames start at the superview's bounds origin. Example: child left 120, parent left 100,
      // parent bounds x 40 gives frame x 60.
      frame.origin.x = result_.value(box.left) - result_.value(parentBox.left) + parent->bounds().origin.x;
      frame.origin.y = result_.value(box.top) - result_.value(parentBox.top) + parent->bounds().origin.y;
      frame.size.width = result_.value(box.width);
      frame.size.height = result_.value(box.height);
      v->setFrame(frame);
    }
  }

  CGSize rootSize() const {
    const Box& box = boxes_.at(&root_);
    return {result_.value(box.width), result_.value(box.height)};
  }

private:
  void collect(UIView* v) {
    // Preorder puts each parent before its children; boxFor reads the parent's box and apply
    // relies on it existing.
    views_.push_back(v);
    for (const Ref<UIView>& child : v->subviews())
      collect(child.get());
  }

  void build(const std::unordered_map<const UIView*, double>& labelHeights) {
    // Each round starts from scratch; variables from the previous round's solver mean nothing in
    // this one.
    solver_ = LayoutSolver();
    boxes_.clear();
    for (UIView* v : views_)
      boxes_[v] = boxFor(v, labelHeights);
    for (UIView* v : views_)
      for (const Ref<LayoutConstraint>& c : v->constraints())
        addConstraint(*c);
  }

  Box boxFor(UIView* v, const std::unordered_map<const UIView*, double>& labelHeights) {
    CGRect frame = v->frame();
    if (v == &root_) {
      if (!fitting_)
        return {constant(0), constant(0), constant(frame.size.width), constant(frame.size.height)};
      Box box{constant(0), constant(0), variable("root.width"), variable("root.height")};
      // A positive target width is required. Otherwise it and the height are only pulled toward
      // the target at priority 50. Example: target {390, 0} fixes the width at 390, and
      // compression resistance (750) beats the pull toward zero height, which yields the smallest
      // height.
      if (fitting_->width > 0)
        solver_.addConstraint(box.width - constant(fitting_->width), LayoutSolver::Relation::Equal,
                              LayoutSolver::kRequired, "fitting width");
      else
        solver_.addConstraint(box.width - constant(fitting_->width), LayoutSolver::Relation::Equal,
                              UILayoutPriorityFittingSizeLevel, "fitting width");
      solver_.addConstraint(box.height - constant(fitting_->height), LayoutSolver::Relation::Equal,
                            UILayoutPriorityFittingSizeLevel, "fitting height");
      return box;
    }
    Ref<UIView> parent = v->superview();
    const Box& parentBox = boxes_.at(parent.get());
    CGPoint scroll = parent->bounds().origin;
    if (!placed_.count(v)) {
      // The current frame in the shared space: the parent's box plus the frame minus the parent's
      // scroll offset.
      return {parentBox.left + constant(frame.origin.x - scroll.x), parentBox.top + constant(frame.origin.y - scroll.y),
              constant(frame.size.width), constant(frame.size.height)};
    }
    Box box{variable("left"), variable("top"), variable("width"), variable("height")};
    // What the constraints leave open keeps its current value.
    constexpr double stay = 1;
    solver_.addConstraint(box.left - parentBox.left - constant(frame.origin.x - scroll.x),
                          LayoutSolver::Relation::Equal, stay);
    solver_.addConstraint(box.top - parentBox.top - constant(frame.origin.y - scroll.y), LayoutSolver::Relation::Equal,
                          stay);
    solver_.addConstraint(box.width - constant(frame.size.width), LayoutSolver::Relation::Equal, stay);
    solver_.addConstraint(box.height - constant(frame.size.height), LayoutSolver::Relation::Equal, stay);

    CGSize intrinsic = v->intrinsicContentSize();
    auto* label = dynamic_cast<UILabel*>(v);
    if (label) {
      auto measured = labelHeights.find(v);
      // From the second round on, the height measured at the solved width replaces the one-line
      // intrinsic height.
      if (measured != labelHeights.end())
        intrinsic.height = measured->second;
      // The row is just below required and only a maximum, so any required constraint still wins
      // and a narrower label is allowed.
      if (label->numberOfLines() != 1 && !boundedOnTheRight(*v))
        solver_.addConstraint(box.left + box.width - parentBox.left - parentBox.width,
                              LayoutSolver::Relation::LessOrEqual, UILayoutPriorityRequired - 1,
                              "label within its superview's right edge");
    }
    // Content hugging (low) and compression resistance (high), as the platform defaults them.
    auto intrinsicSize = [&](const Expr& size, double value) {
      // UIViewNoIntrinsicMetric (-1) adds nothing on that axis.
      if (value < 0)
        return;
      // Hugging at 250 against resistance at 750: a view is stretched beyond its content more
      // readily than squeezed below it.
      solver_.addConstraint(size - constant(value), LayoutSolver::Relation::LessOrEqual, UILayoutPriorityDefaultLow);
      solver_.addConstraint(size - constant(value), LayoutSolver::Relation::GreaterOrEqual,
                            UILayoutPriorityDefaultHigh);
    };
    intrinsicSize(box.width, intrinsic.width);
    intrinsicSize(box.height, intrinsic.height);
    return box;
  }

  static bool boundedOnTheRight(const UIView& v) {
    // Only constraints held by the view itself count; one held by another view that ties this
    // view's right edge is not seen.
    for (const Ref<LayoutConstraint>& c : v.constraints())
      if (c->firstAttribute() == NSLayoutAttributeRight || c->firstAttribute() == NSLayoutAttributeWidth ||
          c->firstAttribute() == NSLayoutAttributeCenterX)
        return true;
    return false;
  }

  Expr variable(const char* name) { return Expr::of(solver_.addVariable(name)); }

  // A view outside the subtree stands still: its current rectangle in the pass's space.
  Box fixedBox(const UIView& v) const {
    // convertRectToView gives root bounds coordinates; subtracting the root's scroll offset maps
    // them into the pass's space, where the root's box starts at 0.
    CGRect r = v.convertRectToView(v.bounds(), &root_);
    CGPoint scroll = root_.bounds().origin;
    return {constant(r.origin.x - scroll.x), constant(r.origin.y - scroll.y), constant(r.size.width),
            constant(r.size.height)};
  }

  void addConstraint(const LayoutConstraint& c) {
    Ref<UIView> first = c.firstItem();
    // The root's own constraints apply only when fitting; in layoutTree its frame is fixed.
    if (!first || (first.get() == &root_ && !fitting_))
      return;
    Expr lhs = boxes_.at(first.get()).attribute(c.firstAttribute());
    Expr rhs = constant(c.constant());
    if (Ref<UIView> second = c.secondItem()) {
      auto known = boxes_.find(second.get());
      Box secondBox;
      if (known != boxes_.end())
        secondBox = known->second;
      else if (sharesRoot(*second))
        secondBox = fixedBox(*second);
      else
        return; // a view of another tree cannot be related
      // Without a second item the right side is just the constant and the multiplier is ignored.
      // Example: width = 0.5 × superview width 300 + 8 gives 158.
      rhs = secondBox.attribute(c.secondAttribute()) * c.multiplier() + rhs;
    }
    // Any relation other than Equal and LessThanOrEqual becomes GreaterOrEqual.
    LayoutSolver::Relation relation = c.relation() == NSLayoutRelationEqual ? LayoutSolver::Relation::Equal
                                      : c.relation() == NSLayoutRelationLessThanOrEqual
                                          ? LayoutSolver::Relation::LessOrEqual
                                          : LayoutSolver::Relation::GreaterOrEqual;
    // Described only if broken.
    solver_.addConstraint(lhs - rhs, relation, c.priority(),
                          [constraint = c.self<LayoutConstraint>()] { return constraint->description(); });
  }

  bool sharesRoot(const UIView& v) const {
    auto top = [](const UIView* x) {
      // Climbs the superview chain to the tree's topmost view.
      for (Ref<UIView> p = x->superview(); p; p = p->superview())
        x = p.get();
      return x;
    };
    return top(&v) == top(&root_);
  }

  UIView& root_;
  std::optional<CGSize> fitting_;
  std::vector<UIView*> views_;
  std::unordered_set<const UIView*> placed_;
  std::unordered_map<const UIView*, Box> boxes_;
  LayoutSolver solver_;
  LayoutSolver::Result result_;
};

void runLayoutSubviews(UIView& view) {
  // A parent lays out before its children, so they see the frames it sets.
  view.layoutSubviews();
  // Children added by this view's own layoutSubviews are visited; changes a child later makes to
  // its siblings are not.
  std::vector<Ref<UIView>> children = view.subviews(); // layoutSubviews may add or remove subviews
  for (const Ref<UIView>& child : children)
    runLayoutSubviews(*child);
}

} // namespace

void noteLayoutChange() {
  ++changeCounter();
}

void layoutTree(UIView& root) {
  // Views that place their own subviews (collection views) do it after the constraints have sized them; what
  // they add is solved in another round.
  for (int round = 0; round < 3; ++round) {
    LayoutPass pass(root, std::nullopt);
    pass.solve();
    pass.apply();
    std::uint64_t before = changeCounter();
    runLayoutSubviews(root);
    if (changeCounter() == before)
      break;
  }
}

CGSize fittingSize(UIView& root, CGSize target) {
  // No apply and no layoutSubviews: the frames are left as they were.
  LayoutPass pass(root, target);
  pass.solve();
  return pass.rootSize();
}

} // namespace detail
