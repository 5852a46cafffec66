/*
 * Copies an object through the copy operation its class registry entry supplies, or returns the
 * object itself for adopting classes that have none.
 */
#include "platform/foundation/runtime/NSCopying.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"

Id copyObject(const Id& object) {
  if (!object)
    return nullptr;
  const ClassInfo& info = object->classInfo();
  // Conformance is read from the class info first, so a class that never named NSCopying raises
  // even if it has a copier.
  if (!info.conformsTo(NSCopyingProtocol))
    throw Exception(NSInvalidArgumentException, Format("-[%s copyWithZone:]: unrecognized selector sent to instance %p",
                                                       info.name(), static_cast<const void*>(object.get())));
  if (const auto* copier = info.copier())
    return (*copier)(*object);
  return object;
}
