/*
 * Implements the view tree's geometry, hierarchy, hit testing and trait lookup, and forwards
 * layout and fitting to the internal layout pass. Every change to a frame, the subviews or the
 * constraints bumps detail::noteLayoutChange, which the layout pass reads to tell whether a round
 * of layoutSubviews altered anything. Animation blocks push a timing for the length of the
 * caller's closure, pop it even when the closure throws, and then register the end time with the
 * shared animation clock.
 */
#include "platform/uikit/views/UIView.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/uikit/views/LayoutConstraint.h"
#include "platform/uikit/views/internal/LayoutPass.h"

#include <algorithm>

CR_DEFINE_CLASS(CALayer, Object)
CR_DEFINE_CLASS_WITH(UIView, Object, [](ClassInfo& c) { c.setFactory([] { return UIView::create<UIView>(); }); })

UIView::UIView() : layer_(std::make_shared<CALayer>()) {}

UIView::~UIView() = default;

void UIView::initWithFrame(CGRect frame) {
  setFrame(frame);
}

void UIView::setFrame(CGRect frame) {
  // An unchanged frame returns here, so re-applying the same frame does not count as a layout
  // change; layoutTree stops its rounds only when the counter stays put.
  if (frame == frame_)
    return;
  frame_ = frame;
  detail::noteLayoutChange();
}

void UIView::setBounds(CGRect bounds) {
  // Only the origin is kept separately; the size always lives in the frame.
  boundsOrigin_ = bounds.origin;
  setFrame({frame_.origin, bounds.size});
}

namespace {
// How far a view's bounds coordinates lie from its root's bounds coordinates.
CGPoint offsetInRoot(const UIView* view) {
  CGPoint offset;
  // The root's own frame is never added, so the result is in the root's bounds coordinates.
  // Example: a view at frame x 20 inside a middle view at frame x 100 with bounds x 30, under the
  // root, gives 20 + (100 - 30) = 90.
  for (Ref<UIView> parent = view->superview(); parent; view = parent.get(), parent = parent->superview()) {
    offset.x += view->frame().origin.x - view->bounds().origin.x;
    offset.y += view->frame().origin.y - view->bounds().origin.y;
  }
  return offset;
}
} // namespace

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
  CGPoint from = offsetInRoot(this);
  // A null target is the root, whose offset is zero by definition.
  CGPoint to = view ? offsetInRoot(view) : CGPointZero;
  rect.origin.x += from.x - to.x;
  rect.origin.y += from.y - to.y;
  return rect;
}

void UIView::addSubview(const Ref<UIView>& view) {
  if (!view || view.get() == this)
    return;
  // A view counts as its own descendant here, but that case has already returned; an ancestor
  // would make a cycle.
  if (isDescendantOfView(view.get()))
    raiseParameterAssertion("![self isDescendantOfView:view]", "-[UIView addSubview:]", "UIView.cpp", __LINE__,
                            "Cannot add a view's ancestor as its subview");
  // `view` may be the very entry of the old superview's list, which removeFromSuperview erases;
  // the copy keeps the view alive and the reference valid.
  Ref<UIView> keep = view;
  // Re-adding to the same superview moves the view to the top.
  keep->removeFromSuperview();
  subviews_.push_back(keep);
  keep->superview_ = self<UIView>();
  detail::noteLayoutChange();
}

void UIView::removeFromSuperview() {
  Ref<UIView> parent = superview_.lock();
  if (!parent)
    return;
  auto& siblings = parent->subviews_;
  auto found = std::find_if(siblings.begin(), siblings.end(), [this](const Ref<UIView>& v) { return v.get() == this; });
  // Erasing the entry may drop the last strong reference to this view; this keeps it alive until
  // the method returns.
  Ref<UIView> keepAlive = self<UIView>();
  if (found != siblings.end())
    siblings.erase(found);
  superview_.reset();
  detail::noteLayoutChange();
}

bool UIView::isDescendantOfView(const UIView* view) const {
  for (const UIView* v = this; v; v = v->superview_.lock().get())
    if (v == view)
      return true;
  return false;
}

Ref<UIView> UIView::hitTest(CGPoint point) {
  // A hidden or almost transparent view hides its whole subtree from hits; the model alpha counts,
  // not the animated one.
  if (hidden_ || alpha() <= 0.01)
    return nullptr;
  // Parts of subviews that lie outside this view's bounds cannot be hit.
  if (!CGRectContainsPoint(bounds(), point))
    return nullptr;
  // The last subview is drawn on top, so it is asked first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const Ref<UIView>& child = *it;
    // Frame origin out, bounds origin in: the child's bounds coordinates, as in offsetInRoot.
    CGPoint inChild{point.x - child->frame_.origin.x + child->boundsOrigin_.x,
                    point.y - child->frame_.origin.y + child->boundsOrigin_.y};
    if (Ref<UIView> hit = child->hitTest(inChild))
      return hit;
  }
  return self<UIView>();
}

void UIView::addConstraint(const Ref<LayoutConstraint>& constraint) {
  // A constraint that is already active is ignored, so it is never held twice or by two views.
  if (!constraint || constraint->active_)
    return;
  constraints_.push_back(constraint);
  constraint->active_ = true;
  detail::noteLayoutChange();
}

void UIView::removeConstraint(const Ref<LayoutConstraint>& constraint) {
  auto found = std::find(constraints_.begin(), constraints_.end(), constraint);
  if (found == constraints_.end())
    return;
  constraints_.erase(found);
  constraint->active_ = false;
  detail::noteLayoutChange();
}

CGFloat UIView::intrinsicHeightForWidth(CGFloat) const {
  return intrinsicContentSize().height;
}

void UIView::setNeedsLayout() {
  detail::noteLayoutChange();
}

void UIView::layoutIfNeeded() {
  detail::layoutTree(*this);
}

CGSize UIView::systemLayoutSizeFittingSize(CGSize targetSize) {
  return detail::fittingSize(*this, targetSize);
}

void UIView::drawContent(cairo_t*) const {}

void UIView::animateWithDuration(NSTimeInterval duration, NSTimeInterval delay, UIViewAnimationOptions options,
                                 const std::function<void()>& animations, std::function<void(bool)> completion) {
  // Negative and NaN times count as zero (durationFromSeconds).
  const MonotonicClock::time_point begin =
      MonotonicClock::saturatingAdd(MonotonicClock::now(), durationFromSeconds(delay));
  const MonotonicClock::duration length = durationFromSeconds(duration);
  // Setters called inside the closure read the timing on top of the stack.
  detail::pushAnimationTiming({begin, length, animationCurveOf(options)});
  try {
    if (animations)
      animations();
  } catch (...) {
    detail::popAnimationTiming();
    throw;
  }
  detail::popAnimationTiming();
  // Registered even when `animations` is empty; not registered when it threw.
  AnimationClock::shared().addAnimation(MonotonicClock::saturatingAdd(begin, length), std::move(completion));
}

void UIView::performWithoutAnimation(const std::function<void()>& changes) {
  // A zero length on top of the stack overrides an enclosing animation's timing for these changes.
  detail::pushAnimationTiming({MonotonicClock::now(), MonotonicClock::duration::zero(), AnimationCurve::EaseInOut});
  try {
    if (changes)
      changes();
  } catch (...) {
    detail::popAnimationTiming();
    throw;
  }
  detail::popAnimationTiming();
}

Ref<UITraitCollection> UIView::traitCollection() const {
  Ref<UITraitCollection> current = UITraitCollection::currentTraitCollection();
  // The nearest view with an override wins. A matching style returns the current collection
  // itself; otherwise a new one is built from the override and the current display scale alone.
  for (const UIView* view = this; view; view = view->superview_.lock().get()) {
    if (view->overrideStyle_ == UIUserInterfaceStyleUnspecified)
      continue;
    if (view->overrideStyle_ == current->userInterfaceStyle())
      return current;
    return std::make_shared<UITraitCollection>(view->overrideStyle_, current->displayScale());
  }
  return current;
}
