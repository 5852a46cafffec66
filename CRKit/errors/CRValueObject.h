// CRValueObject: the base class of the kit's small immutable records. A subclass declares its properties with the
// class registry and gets equality, hash and description from their values, so equal records are interchangeable as
// dictionary keys and set members and print their contents.
//
//   class CRPoint : public CRValueObject {
//     CR_OBJECT_CLASS(CRPoint, CRValueObject)
//    public:
//     std::int64_t x() const { return x_; }
//     Ref<NSString> label() const { return label_; }
//     ...
//   };
//   CR_DEFINE_CLASS_WITH(CRPoint, CRValueObject, [](ClassInfo& c) {
//     c.addReadOnlyProperty<CRPoint>("x", &CRPoint::x);
//     c.addReadOnlyProperty<CRPoint>("label", &CRPoint::label);
//   })
//   point->description();  // "<CRPoint: 0x...., x: 1, label: (null)>"
//
// Contract:
// - The keys of a class (`CRPropertyKeys`) are the properties that class declares itself, in declaration order,
//   backed by a stored field; inherited and computed properties are left out. They are read from the properties'
//   attribute texts on first use and cached for the life of the process under one mutex that is never destroyed,
//   so records may be compared, hashed and described from any thread, also while the process exits.
// - A property without a name, with an unreadable attribute text or declared weak is a programming error of the
//   declaring class: NSInternalInconsistencyException with the conditions "propertyName", "attributes" and
//   "!attributes->weak". Nothing is cached then, so every use of that class raises again.
// - `isEqual` compares the receiver's keys only: a record equals an instance of a subclass with equal values for
//   those keys, but not the other way round. `hash` combines the values' hashes (0 for an absent value) with the
//   64-bit MurmurHash2 combine step; a class without keys hashes to 0.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/Object.h"

#include <string>
#include <vector>

class CRValueObject : public Object {
  CR_OBJECT_CLASS(CRValueObject, Object)

public:
  bool isEqual(const Object* other) const override;
  std::size_t hash() const override;
  std::string description() const override;
};

// The key names of `cls` as texts, as described above.
Ref<NSArray> CRPropertyKeys(const ClassInfo& cls);
