/*
 * Makes validated layout constraints, installs and removes them through their first view, and
 * describes them as text. ConstraintMaker queues attribute names, turns them into one constraint
 * each when a relation is named, and then lets modifiers rewrite just the constraints that
 * relation made. Every relation activates its constraints at once, so the modifiers change
 * constraints that are already installed.
 */
#include "platform/uikit/views/LayoutConstraint.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"

CR_DEFINE_CLASS(LayoutConstraint, Object)

namespace {
bool isSize(NSLayoutAttribute a) {
  return a == NSLayoutAttributeWidth || a == NSLayoutAttributeHeight;
}

// NSLayoutAttributeNotAnAttribute, and any value outside the enumeration, falls through to
// "notAnAttribute".
const char* attributeName(NSLayoutAttribute a) {
  switch (a) {
  case NSLayoutAttributeLeft:
    return "left";
  case NSLayoutAttributeRight:
    return "right";
  case NSLayoutAttributeTop:
    return "top";
  case NSLayoutAttributeBottom:
    return "bottom";
  case NSLayoutAttributeWidth:
    return "width";
  case NSLayoutAttributeHeight:
    return "height";
  case NSLayoutAttributeCenterX:
    return "centerX";
  case NSLayoutAttributeCenterY:
    return "centerY";
  case NSLayoutAttributeNotAnAttribute:
    break;
  }
  return "notAnAttribute";
}
} // namespace

LayoutConstraint::LayoutConstraint(const Ref<UIView>& firstItem, NSLayoutAttribute firstAttribute,
                                   NSLayoutRelation relation, const Ref<UIView>& secondItem,
                                   NSLayoutAttribute secondAttribute, CGFloat multiplier, CGFloat constant)
    : firstItem_(firstItem), firstAttribute_(firstAttribute), relation_(relation), secondItem_(secondItem),
      secondAttribute_(secondAttribute), multiplier_(multiplier), constant_(constant) {}

Ref<LayoutConstraint> LayoutConstraint::constraintWithItem(const Ref<UIView>& firstItem,
                                                           NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
                                                           const Ref<UIView>& secondItem,
                                                           NSLayoutAttribute secondAttribute, CGFloat multiplier,
                                                           CGFloat constant) {
  static constexpr const char* method =
      "+[NSLayoutConstraint constraintWithItem:attribute:relatedBy:toItem:attribute:multiplier:constant:]";
  // The checks run in order and the first failure raises. With no second view only a size passes,
  // for example width == 110. With a second view, both attributes must be sizes or both positions.
  // Relation and multiplier are not checked.
  if (!firstItem || firstAttribute == NSLayoutAttributeNotAnAttribute)
    raiseParameterAssertion("firstItem && firstAttribute", method, "LayoutConstraint.cpp", __LINE__,
                            "A constraint needs a first view and attribute");
  if (secondItem && secondAttribute == NSLayoutAttributeNotAnAttribute)
    raiseParameterAssertion("secondAttribute", method, "LayoutConstraint.cpp", __LINE__,
                            "A second view needs an attribute");
  if (!secondItem && !isSize(firstAttribute))
    raiseParameterAssertion("secondItem || size", method, "LayoutConstraint.cpp", __LINE__,
                            "Only a width or height may equal a constant");
  if (secondItem && isSize(firstAttribute) != isSize(secondAttribute))
    raiseParameterAssertion("same kind of attribute", method, "LayoutConstraint.cpp", __LINE__,
                            "A size cannot be related to a position");
  // When there is no second view, the second attribute is forced to NotAnAttribute, so a stray
  // attribute passed with nullptr is dropped.
  return std::make_shared<LayoutConstraint>(firstItem, firstAttribute, relation, secondItem,
                                            secondItem ? secondAttribute : NSLayoutAttributeNotAnAttribute, multiplier,
                                            constant);
}

// This returns early when the requested state already holds or the first view has been released.
// Otherwise it hands the shared self to the first view, which adds or removes the constraint.
void LayoutConstraint::setActive(bool active) {
  if (active == active_)
    return;
  Ref<UIView> first = firstItem();
  if (!first)
    return;
  auto self = this->self<LayoutConstraint>();
  if (active)
    first->addConstraint(self);
  else
    first->removeConstraint(self);
}

std::string LayoutConstraint::description() const {
  auto item = [](const Ref<UIView>& v) {
    return v ? Format("%s:%p", v->className().c_str(), static_cast<const void*>(v.get())) : std::string("(null)");
  };
  // Any relation other than equal or less-than-or-equal prints as ">=".
  const char* relation = relation_ == NSLayoutRelationEqual             ? "=="
                         : relation_ == NSLayoutRelationLessThanOrEqual ? "<="
                                                                        : ">=";
  std::string rhs;
  // Trace for multiplier 0.5 and constant -1: the text builds as "0.5*UIView:0x….width - 1". A
  // multiplier of 1 and a constant of 0 are left out.
  if (Ref<UIView> second = secondItem()) {
    rhs = item(second) + "." + attributeName(secondAttribute_);
    if (multiplier_ != 1)
      rhs = Format("%g*", multiplier_) + rhs;
    if (constant_ != 0)
      rhs += Format(" %s %g", constant_ < 0 ? "-" : "+", std::fabs(constant_));
  } else {
    // With no second view only the constant is printed, and the multiplier is not shown.
    rhs = Format("%g", constant_);
  }
  std::string text = Format("<LayoutConstraint: %p> %s.%s %s %s", static_cast<const void*>(this),
                            item(firstItem()).c_str(), attributeName(firstAttribute_), relation, rhs.c_str());
  // The priority is shown only when it is below required, for example " @750".
  if (priority_ < UILayoutPriorityRequired)
    text += Format(" @%g", static_cast<double>(priority_));
  return text;
}

// Attributes are kept in order with duplicates, so top().top() makes two top constraints.
ConstraintMaker& ConstraintMaker::attribute(NSLayoutAttribute attribute) {
  // Naming an attribute after a relation starts the next group.
  pending_.push_back(attribute);
  return *this;
}

ConstraintMaker& ConstraintMaker::relate(NSLayoutRelation relation, const Ref<UIView>& other,
                                         std::optional<NSLayoutAttribute> to) {
  // The group is marked before anything is pushed, so the later modifiers reach only what this
  // relation makes. If no attribute is pending, the group is empty and the modifiers change
  // nothing.
  lastGroup_ = made_.size();
  for (NSLayoutAttribute a : pending_) {
    // With no `to`, each attribute relates to the same attribute of `other`. Otherwise every
    // pending attribute relates to the one named attribute, as in top() to the bottom of title.
    auto c = LayoutConstraint::constraintWithItem(view_, a, relation, other, to.value_or(a), 1, 0);
    c->setActive(true);
    made_.push_back(c);
  }
  pending_.clear();
  return *this;
}

ConstraintMaker& ConstraintMaker::relateToConstant(NSLayoutRelation relation, CGFloat constant) {
  lastGroup_ = made_.size();
  for (NSLayoutAttribute a : pending_) {
    // A position against a constant is measured from the superview's same side.
    Ref<UIView> second = isSize(a) ? nullptr : view_->superview();
    // The check comes before the constraint is made, so a missing superview raises here.
    // Constraints made earlier in the same group stay installed.
    if (!isSize(a) && !second)
      raiseParameterAssertion("view.superview", "-[ConstraintMaker equalTo:]", "LayoutConstraint.cpp", __LINE__,
                              "A position against a constant needs a superview");
    auto c = LayoutConstraint::constraintWithItem(view_, a, relation, second,
                                                  second ? a : NSLayoutAttributeNotAnAttribute, 1, constant);
    c->setActive(true);
    made_.push_back(c);
  }
  pending_.clear();
  return *this;
}

// This writes the field directly through friendship, because the multiplier has no public setter.
ConstraintMaker& ConstraintMaker::multipliedBy(CGFloat multiplier) {
  for (std::size_t i = lastGroup_; i < made_.size(); ++i)
    made_[i]->multiplier_ = multiplier;
  return *this;
}

// The offset replaces the constant rather than adding to it. For equalTo(110).offset(5), the
// constant becomes 5, not 115.
ConstraintMaker& ConstraintMaker::offset(CGFloat offset) {
  for (std::size_t i = lastGroup_; i < made_.size(); ++i)
    made_[i]->setConstant(offset);
  return *this;
}

// This sets the priority on constraints that are already installed.
ConstraintMaker& ConstraintMaker::priority(UILayoutPriority priority) {
  for (std::size_t i = lastGroup_; i < made_.size(); ++i)
    made_[i]->setPriority(priority);
  return *this;
}
