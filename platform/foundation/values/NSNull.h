// NSNull: the null marker, one shared instance that stands for "no value" where a collection needs an object.
// Its description is "<null>".
#pragma once

#include "platform/foundation/runtime/Object.h"

class NSNull : public Object {
  CR_OBJECT_CLASS(NSNull, Object)

public:
  static const Ref<NSNull>& null();
  std::string description() const override { return "<null>"; }

  NSNull() = default;
};

// True for the null marker.
inline bool isNull(const Id& object) {
  return object && object.get() == NSNull::null().get();
}
