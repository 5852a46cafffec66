/*
 * Registers the three read-only properties that the value-object base uses to compare and print a
 * kill.
 */
#include "CRKit/diagnostics/launches/CRKill.h"

#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS_WITH(CRKill, CRValueObject, [](ClassInfo& c) {
  c.addReadOnlyProperty<CRKill>("runIdentifier", &CRKill::runIdentifier);
  c.addReadOnlyProperty<CRKill>("wasInForeground", &CRKill::wasInForeground);
  c.addReadOnlyProperty<CRKill>("receivedMemoryWarning", &CRKill::receivedMemoryWarning);
})
