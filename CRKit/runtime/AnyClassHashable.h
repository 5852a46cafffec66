// AnyClassHashable: a class object as the key of a hashed container, e.g. to keep one handler per class.
//
//   std::unordered_map<AnyClassHashable, Handler> handlers;
//   handlers[AnyClassHashable(NSString::staticClassInfo())] = textHandler;
//   handlers.find(AnyClassHashable(object->classInfo()));  // found only for exactly that class, not a subclass
//
// Two keys are equal when they hold the same class entry (entries are never destroyed, so the reference stays
// valid); the hash is the class object's own `hash`. Immutable and safe to share between threads.
#pragma once

#include "platform/foundation/runtime/ClassRegistry.h"

#include <cstddef>
#include <functional>

struct AnyClassHashable {
  const ClassInfo* wrappedClass;

  explicit AnyClassHashable(const ClassInfo& cls) : wrappedClass(&cls) {}

  bool operator==(const AnyClassHashable& other) const { return wrappedClass == other.wrappedClass; }
};

template <> struct std::hash<AnyClassHashable> {
  std::size_t operator()(const AnyClassHashable& key) const { return key.wrappedClass->hash(); }
};
