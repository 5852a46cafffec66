// Tuple: an immutable two-slot record of objects, `first` and `second`, as the signals carry them (a look's before
// and after item, for example). An absent item is stored as the nil marker `TupleNil`, a distinct object (not
// NSNull), and every accessor reads it back as absent.
//
//   auto pair = Tuple::pack(beforeURL, nullptr);
//   pair->first();            // beforeURL
//   pair->second();           // nullptr: the slot holds TupleNil
//   auto [before, after] = pair->unpack();
//
// Tuples are equal when both slots are equal (two nil markers are equal). Immutable, so safe to share between
// threads.
#pragma once

#include "platform/foundation/runtime/Object.h"

#include <utility>

class TupleNil : public Object {
  CR_OBJECT_CLASS(TupleNil, Object)

public:
  static const Ref<TupleNil>& tupleNil();
  std::string description() const override { return "<TupleNil>"; }

  TupleNil() = default;
};

inline bool isTupleNil(const Id& object) {
  return object && object.get() == TupleNil::tupleNil().get();
}

class Tuple : public Object {
  CR_OBJECT_CLASS(Tuple, Object)

public:
  // Absent items become the nil marker; a nil marker passed in stays one.
  static Ref<Tuple> pack(Id first, Id second);
  Tuple(Id first, Id second);

  Id first() const { return read(first_); }
  Id second() const { return read(second_); }
  template <class T> Ref<T> firstAs() const { return as<T>(first()); }
  template <class T> Ref<T> secondAs() const { return as<T>(second()); }
  std::pair<Id, Id> unpack() const { return {first(), second()}; }
  // The stored slots, with the nil marker where an item is absent.
  const Id& rawFirst() const { return first_; }
  const Id& rawSecond() const { return second_; }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  // "(\n    first,\n    second\n)", absent items as "<TupleNil>".
  std::string description() const override;

private:
  static Id read(const Id& slot) { return isTupleNil(slot) ? nullptr : slot; }
  Id first_;
  Id second_;
};
