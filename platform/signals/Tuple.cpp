/*
 * Implements the two-slot Tuple and its nil marker. The constructor passes each item through slot,
 * so a stored slot is never null, and equality, hash and description all work on those stored
 * slots.
 */
#include "platform/signals/Tuple.h"

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS(TupleNil, Object)
CR_DEFINE_CLASS_WITH(Tuple, Object, [](ClassInfo& c) {
  c.addReadOnlyProperty<Tuple>("first", &Tuple::first);
  c.addReadOnlyProperty<Tuple>("second", &Tuple::second);
})

const Ref<TupleNil>& TupleNil::tupleNil() {
  // One marker for the whole process, allocated once and never freed so that it outlives static
  // destruction; isTupleNil compares by pointer, so only this instance counts as the marker.
  static const auto* marker = new Ref<TupleNil>(std::make_shared<TupleNil>());
  return *marker;
}

namespace {
Id slot(Id item) {
  return item ? std::move(item) : Id(TupleNil::tupleNil());
}
} // namespace

Tuple::Tuple(Id first, Id second) : first_(slot(std::move(first))), second_(slot(std::move(second))) {}

Ref<Tuple> Tuple::pack(Id first, Id second) {
  return std::make_shared<Tuple>(std::move(first), std::move(second));
}

bool Tuple::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* tuple = dynamic_cast<const Tuple*>(other);
  return tuple && objectsEqual(first_.get(), tuple->first_.get()) && objectsEqual(second_.get(), tuple->second_.get());
}

std::size_t Tuple::hash() const {
  // Neither slot is ever null, so both can be dereferenced here.
  return first_->hash() * 31 + second_->hash();
}

std::string Tuple::description() const {
  return NSArray::arrayWithObjects({first_, second_})->description();
}
