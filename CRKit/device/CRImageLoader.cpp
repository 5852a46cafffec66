/*
 * Registers CRImageLoader with a factory that makes a plain loader, and keeps one shared loader
 * allocated for the life of the process.
 */
#include "CRKit/device/CRImageLoader.h"

#include "platform/foundation/runtime/ClassRegistry.h"

CR_DEFINE_CLASS_WITH(CRImageLoader, Object,
                     [](ClassInfo& c) { c.setFactory([] { return std::make_shared<CRImageLoader>(); }); })

Ref<CRImageLoader> CRImageLoader::sharedInstance() {
  static const Ref<CRImageLoader>* shared = new Ref<CRImageLoader>(std::make_shared<CRImageLoader>());
  return *shared;
}
