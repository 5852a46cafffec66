// UIView: a rectangle of the view tree: geometry, subviews, appearance, layout by constraints and animation.
//
// Views are made with `UIView::create<T>(frame)`, which constructs the object and then calls the virtual
// `initWithFrame`. A subclass that builds its own subviews overrides `initWithFrame`, calls the toolkit's first and
// then its own setup (a constructor cannot do it: virtual calls and `self()` do not work there yet):
//
//   class Card : public UIView {
//     CR_OBJECT_CLASS(Card, UIView)
//    public:
//     void initWithFrame(CGRect frame) override { UIView::initWithFrame(frame); setup(); }
//    private:
//     void setup() { title_ = UILabel::create<UILabel>(); addSubview(title_);
//                    makeConstraints(title_).top().left().equalTo(self<UIView>()).offset(16); }
//     Ref<UILabel> title_;
//   };
//   auto card = UIView::create<Card>(CGRectMake(0, 0, 390, 200));
//   card->layoutIfNeeded();  // solves the constraints of the tree and sets the frames
//
// Ownership: a view owns its subviews and its layer, and refers to its superview weakly. Constraints are held by
// their first view (LayoutConstraint.h). `layoutIfNeeded` places every view of the subtree that is the first item
// of a constraint; views that no constraint places keep their frames. Frames are in the superview's coordinates,
// which start at the superview's bounds origin.
//
// Threading: main thread only, like the platform's views.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/graphics/CALayer.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/uikit/appearance/UIColor.h"
#include "platform/uikit/views/UIViewAnimation.h"

#include <functional>
#include <vector>

class LayoutConstraint;
typedef struct _cairo cairo_t;

enum UIViewContentMode : std::int64_t {
  UIViewContentModeScaleToFill = 0,
  UIViewContentModeScaleAspectFit = 1,
  UIViewContentModeScaleAspectFill = 2,
  UIViewContentModeRedraw = 3,
  UIViewContentModeCenter = 4,
};

// No intrinsic size along an axis.
inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;
// The priorities of the platform.
using UILayoutPriority = float;
inline constexpr UILayoutPriority UILayoutPriorityRequired = 1000;
inline constexpr UILayoutPriority UILayoutPriorityDefaultHigh = 750;
inline constexpr UILayoutPriority UILayoutPriorityDefaultLow = 250;
inline constexpr UILayoutPriority UILayoutPriorityFittingSizeLevel = 50;
// The target size asking for the smallest size that the constraints allow.
inline constexpr CGSize UILayoutFittingCompressedSize{0, 0};

class UIView : public Object {
  CR_OBJECT_CLASS(UIView, Object)

public:
  UIView();
  ~UIView() override;

  template <class T = UIView> static Ref<T> create(CGRect frame = CGRectZero) {
    auto view = std::make_shared<T>();
    view->initWithFrame(frame);
    return view;
  }
  // The toolkit's initialisation: sets the frame. Overrides call it first.
  virtual void initWithFrame(CGRect frame);

  // --- geometry ---
  CGRect frame() const { return frame_; }
  virtual void setFrame(CGRect frame);
  // Origin: the scroll position of the content (zero except in a scrolled collection view); size: the frame's.
  CGRect bounds() const { return {boundsOrigin_, frame_.size}; }
  void setBounds(CGRect bounds);
  // A rectangle of this view's coordinates in `view`'s, or in the coordinates of the tree's root when `view` is
  // nullptr. Both views must belong to one tree.
  CGRect convertRectToView(CGRect rect, const UIView* view) const;

  // --- hierarchy ---
  Ref<UIView> superview() const { return superview_.lock(); }
  // In order: a later view lies above an earlier one.
  const std::vector<Ref<UIView>>& subviews() const { return subviews_; }
  // Moves `view` from its current superview to the top of this one's subviews.
  void addSubview(const Ref<UIView>& view);
  void removeFromSuperview();
  bool isDescendantOfView(const UIView* view) const;
  // The deepest visible descendant containing `point` (in this view's coordinates), or nullptr.
  Ref<UIView> hitTest(CGPoint point);

  // --- appearance ---
  const Ref<UIColor>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(Ref<UIColor> color) { backgroundColor_ = std::move(color); }
  CGFloat alpha() const { return alpha_.model(); }
  void setAlpha(CGFloat alpha) { alpha_.set(alpha); }
  CGFloat presentationAlpha() const { return alpha_.presentation(); }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  UIViewContentMode contentMode() const { return contentMode_; }
  void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
  const Ref<CALayer>& layer() const { return layer_; }

  // --- traits ---
  // The interface style of this view and its subviews (those without one of their own); Unspecified, the default,
  // follows the superview, and at the root the device.
  UIUserInterfaceStyle overrideUserInterfaceStyle() const { return overrideStyle_; }
  void setOverrideUserInterfaceStyle(UIUserInterfaceStyle style) { overrideStyle_ = style; }
  // What the view's dynamic colours resolve against when it is drawn: the current traits
  // (UITraitCollection::currentTraitCollection) with the nearest override of the interface style.
  Ref<UITraitCollection> traitCollection() const;

  // --- layout ---
  // The constraints whose first item is this view.
  const std::vector<Ref<LayoutConstraint>>& constraints() const { return constraints_; }
  void addConstraint(const Ref<LayoutConstraint>& constraint);
  void removeConstraint(const Ref<LayoutConstraint>& constraint);
  // The natural size of the content, or UIViewNoIntrinsicMetric per axis (the default).
  virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
  // The natural height when the view is `width` wide; the intrinsic height unless the content wraps.
  virtual CGFloat intrinsicHeightForWidth(CGFloat width) const;
  // Marks the tree's layout as changed; `layoutIfNeeded` lays out in any case.
  void setNeedsLayout();
  // Solves the constraints of this view's subtree with this view's frame fixed, applies the frames, then calls
  // `layoutSubviews` top-down (views that place their own subviews, such as collection views, do it there) and
  // solves again for what they added. Unsatisfiable required constraints are reported on standard error.
  void layoutIfNeeded();
  // Places subviews that constraints do not place. The default does nothing.
  virtual void layoutSubviews() {}
  // The size that the constraints of the subtree give this view with its width fixed to `targetSize.width` and its
  // height as close to `targetSize.height` as they allow (pass UILayoutFittingCompressedSize for the least). Frames
  // are not changed.
  CGSize systemLayoutSizeFittingSize(CGSize targetSize);

  // --- drawing ---
  // Draws the view's own content (text, image) into `cr`, whose origin is the view's bounds origin, in points.
  // The renderer has already painted the background and draws subviews and border afterwards.
  virtual void drawContent(cairo_t* cr) const;

  // --- animation ---
  // Runs `animations` now; animatable values that it sets (alpha, layer corner radius and border width, image
  // views' images) take their new values at once and are shown moving to them over `duration` after `delay`.
  // `completion` (may be empty) runs with true once the time is over, as a timer of the main run loop
  // (UIViewAnimation.h).
  static void animateWithDuration(NSTimeInterval duration, NSTimeInterval delay, UIViewAnimationOptions options,
                                  const std::function<void()>& animations,
                                  std::function<void(bool finished)> completion = nullptr);
  static void animateWithDuration(NSTimeInterval duration, const std::function<void()>& animations) {
    animateWithDuration(duration, 0, UIViewAnimationOptionNone, animations, nullptr);
  }
  // Runs `changes` with animation off, also inside an animation block.
  static void performWithoutAnimation(const std::function<void()>& changes);

private:
  CGRect frame_ = CGRectZero;
  CGPoint boundsOrigin_ = CGPointZero;
  WeakRef<UIView> superview_;
  std::vector<Ref<UIView>> subviews_;
  Ref<UIColor> backgroundColor_;
  Animatable<CGFloat> alpha_{1};
  bool hidden_ = false;
  UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
  UIUserInterfaceStyle overrideStyle_ = UIUserInterfaceStyleUnspecified;
  Ref<CALayer> layer_;
  std::vector<Ref<LayoutConstraint>> constraints_;
};
