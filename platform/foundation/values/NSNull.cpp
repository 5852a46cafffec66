/*
 * Registers NSNull and hands out its single instance, which is allocated once and never freed.
 */
#include "platform/foundation/values/NSNull.h"

#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS(NSNull, Object)

const Ref<NSNull>& NSNull::null() {
  static const Ref<NSNull>* shared = new Ref<NSNull>(std::make_shared<NSNull>());
  return *shared;
}
