// LayoutConstraint: one linear relation between attributes of two views, or of one view and a constant, and the
// builder that makes them.
//
//   first.attribute  (== | <= | >=)  multiplier × second.attribute + constant      at a priority (1...1000)
//
// Left and right are absolute sides (they do not flip for right-to-left text). Width and height are sizes; the
// other attributes are positions compared in one shared coordinate space, so views in different branches of the
// tree can be related. A constraint to a constant (no second view) fixes a size, or, for a position, the offset from
// the superview's same attribute.
//
// The builder names the attributes of one view, then a relation to another view (the same attributes, or one
// named attribute) or a constant, then the modifiers, which apply to what the last relation made:
//
//   makeConstraints(title).top().equalTo(root).offset(20).priority(750);
//   makeConstraints(body).top().equalTo(title, NSLayoutAttributeBottom);
//   makeConstraints(before).width().equalTo(root).multipliedBy(0.5).offset(-1);
//   makeConstraints(after).height().width().centerY().equalTo(before);
//   makeConstraints(strip).height().equalTo(110);
//   makeConstraints(content).edges().equalTo(root);  // left, right, top and bottom
//
// Constraints are installed (active) as soon as a relation makes them and are held by their first view; the
// builder's `constraints()` hands them out for later changes of `constant` or for `setActive(false)`. A constraint
// holds both views weakly. Main thread only.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/uikit/views/UIView.h"

#include <optional>
#include <vector>

enum NSLayoutAttribute : std::int64_t {
  NSLayoutAttributeLeft = 1,
  NSLayoutAttributeRight = 2,
  NSLayoutAttributeTop = 3,
  NSLayoutAttributeBottom = 4,
  NSLayoutAttributeWidth = 7,
  NSLayoutAttributeHeight = 8,
  NSLayoutAttributeCenterX = 9,
  NSLayoutAttributeCenterY = 10,
  NSLayoutAttributeNotAnAttribute = 0,
};

enum NSLayoutRelation : std::int64_t {
  NSLayoutRelationLessThanOrEqual = -1,
  NSLayoutRelationEqual = 0,
  NSLayoutRelationGreaterThanOrEqual = 1,
};

class LayoutConstraint : public Object {
  CR_OBJECT_CLASS(LayoutConstraint, Object)

public:
  LayoutConstraint(const Ref<UIView>& firstItem, NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
                   const Ref<UIView>& secondItem, NSLayoutAttribute secondAttribute, CGFloat multiplier,
                   CGFloat constant);
  // A new, inactive constraint. `secondItem` nullptr with NSLayoutAttributeNotAnAttribute relates to the constant.
  // A missing first item or attribute, or a size related to a position, raises NSInvalidArgumentException.
  static Ref<LayoutConstraint> constraintWithItem(const Ref<UIView>& firstItem, NSLayoutAttribute firstAttribute,
                                                  NSLayoutRelation relation, const Ref<UIView>& secondItem,
                                                  NSLayoutAttribute secondAttribute, CGFloat multiplier,
                                                  CGFloat constant);

  Ref<UIView> firstItem() const { return firstItem_.lock(); }
  NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
  NSLayoutRelation relation() const { return relation_; }
  Ref<UIView> secondItem() const { return secondItem_.lock(); }
  NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
  CGFloat multiplier() const { return multiplier_; }
  CGFloat constant() const { return constant_; }
  void setConstant(CGFloat constant) { constant_ = constant; }
  UILayoutPriority priority() const { return priority_; }
  void setPriority(UILayoutPriority priority) { priority_ = priority; }
  // Installing adds the constraint to its first view; deactivating removes it.
  bool isActive() const { return active_; }
  void setActive(bool active);

  // "<LayoutConstraint: 0x...> UILabel:0x....top == UIView:0x....top + 20 @750"
  std::string description() const override;

private:
  friend class UIView;
  friend class ConstraintMaker;
  WeakRef<UIView> firstItem_;
  NSLayoutAttribute firstAttribute_;
  NSLayoutRelation relation_;
  WeakRef<UIView> secondItem_;
  NSLayoutAttribute secondAttribute_;
  CGFloat multiplier_;
  CGFloat constant_;
  UILayoutPriority priority_ = UILayoutPriorityRequired;
  bool active_ = false;
};

class ConstraintMaker {
public:
  explicit ConstraintMaker(Ref<UIView> view) : view_(std::move(view)) {}

  ConstraintMaker& left() { return attribute(NSLayoutAttributeLeft); }
  ConstraintMaker& right() { return attribute(NSLayoutAttributeRight); }
  ConstraintMaker& top() { return attribute(NSLayoutAttributeTop); }
  ConstraintMaker& bottom() { return attribute(NSLayoutAttributeBottom); }
  ConstraintMaker& width() { return attribute(NSLayoutAttributeWidth); }
  ConstraintMaker& height() { return attribute(NSLayoutAttributeHeight); }
  ConstraintMaker& centerX() { return attribute(NSLayoutAttributeCenterX); }
  ConstraintMaker& centerY() { return attribute(NSLayoutAttributeCenterY); }
  ConstraintMaker& edges() { return left().right().top().bottom(); }

  // To the same attributes of `other`.
  ConstraintMaker& equalTo(const Ref<UIView>& other) { return relate(NSLayoutRelationEqual, other, {}); }
  // To one attribute of `other`.
  ConstraintMaker& equalTo(const Ref<UIView>& other, NSLayoutAttribute attribute) {
    return relate(NSLayoutRelationEqual, other, attribute);
  }
  ConstraintMaker& equalTo(CGFloat constant) { return relateToConstant(NSLayoutRelationEqual, constant); }
  ConstraintMaker& lessThanOrEqualTo(const Ref<UIView>& other) {
    return relate(NSLayoutRelationLessThanOrEqual, other, {});
  }
  ConstraintMaker& lessThanOrEqualTo(CGFloat constant) {
    return relateToConstant(NSLayoutRelationLessThanOrEqual, constant);
  }
  ConstraintMaker& greaterThanOrEqualTo(const Ref<UIView>& other) {
    return relate(NSLayoutRelationGreaterThanOrEqual, other, {});
  }
  ConstraintMaker& greaterThanOrEqualTo(CGFloat constant) {
    return relateToConstant(NSLayoutRelationGreaterThanOrEqual, constant);
  }

  ConstraintMaker& multipliedBy(CGFloat multiplier);
  ConstraintMaker& offset(CGFloat offset);
  ConstraintMaker& priority(UILayoutPriority priority);

  // Every constraint this builder made, in order.
  const std::vector<Ref<LayoutConstraint>>& constraints() const { return made_; }

private:
  ConstraintMaker& attribute(NSLayoutAttribute attribute);
  ConstraintMaker& relate(NSLayoutRelation relation, const Ref<UIView>& other, std::optional<NSLayoutAttribute> to);
  ConstraintMaker& relateToConstant(NSLayoutRelation relation, CGFloat constant);

  Ref<UIView> view_;
  std::vector<NSLayoutAttribute> pending_;
  std::vector<Ref<LayoutConstraint>> made_;
  std::size_t lastGroup_ = 0; // index in made_ where the last relation's constraints start
};

inline ConstraintMaker makeConstraints(Ref<UIView> view) {
  return ConstraintMaker(std::move(view));
}
