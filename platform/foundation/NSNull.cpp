/*
 * Registers NSNull and hands out one shared instance that is never destroyed.
 */
#include "platform/foundation/NSNull.h"

#include "platform/foundation/ClassRegistry.h"

CR_DEFINE_CLASS(NSNull, Object)

const Ref<NSNull>& NSNull::null() {
  static const Ref<NSNull>* shared = new Ref<NSNull>(std::make_shared<NSNull>());
  return *shared;
}
