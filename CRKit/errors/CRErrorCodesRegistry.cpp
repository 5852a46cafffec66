/*
 * Keeps the process-wide map from error codes to description texts, guarded by one mutex.
 * sharedRegistry builds the instance once and seeds it with the kit's codes. registerErrorCodes
 * rejects any dictionary that shares a code or a text with the table before merging it. Lookups
 * and the mapping property read under the same lock.
 */
#include "CRKit/errors/CRErrorCodesRegistry.h"

#include "CRKit/collections/NSArray+Functional.h"
#include "CRKit/collections/NSSet+Functional.h"
#include "CRKit/errors/internal/KitErrorCodes.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSNumber.h"

CR_DEFINE_CLASS_WITH(CRErrorCodesRegistry, Object, [](ClassInfo& c) {
  c.addReadOnlyProperty<CRErrorCodesRegistry>("mapping", &CRErrorCodesRegistry::mapping);
})

namespace {
constexpr const char* kFile = "CRErrorCodesRegistry";
constexpr const char* kRegisterMethod = "-[CRErrorCodesRegistry registerErrorCodes:]";
} // namespace

CRErrorCodesRegistry::CRErrorCodesRegistry() : mapping_(NSMutableDictionary::dictionary()) {}

CRErrorCodesRegistry& CRErrorCodesRegistry::sharedRegistry() {
  // Made on first use and never destroyed: error constructors may run during exit. The kit's own codes are
  // registered as part of making it, so every user sees them whether or not the program's link kept the kit's
  // load-time registration.
  static const auto* shared = [] {
    // The heap-allocated Ref is never freed, so no destructor runs at exit. Seeding happens inside
    // the initialiser, so no caller can get the registry without the kit's codes.
    auto* registry = new Ref<CRErrorCodesRegistry>(std::make_shared<CRErrorCodesRegistry>());
    (*registry)->registerErrorCodes(detail::kitErrorCodes());
    return registry;
  }();
  return **shared;
}

void CRErrorCodesRegistry::registerErrorCodes(const Ref<NSDictionary>& codes) {
  // A null dictionary is ignored.
  if (!codes)
    return;
  std::lock_guard guard(lock_);
  // Both intersections are checked before any entry is added, so a refused dictionary changes
  // nothing. For example, registering {2: "Other"} fails because code 2 is already a kit code.
  auto keys = cr_intersect(cr_set(codes->allKeys()), cr_set(mapping_->allKeys()));
  if (keys->count())
    raiseParameterAssertion("!keys.count", kRegisterMethod, kFile, __LINE__,
                            Format("The error codes %@ already exist in the registry", keys));
  auto values = cr_intersect(cr_set(codes->allValues()), cr_set(mapping_->allValues()));
  if (values->count())
    raiseParameterAssertion("!values.count", kRegisterMethod, kFile, __LINE__,
                            Format("The error descriptions %@ already exist in the registry", values));
  mapping_->addEntriesFromDictionary(*codes);
}

Ref<NSString> CRErrorCodesRegistry::descriptionForErrorCode(std::int64_t code) const {
  std::lock_guard guard(lock_);
  return as<NSString>(mapping_->objectForKey(NSNumber::numberWithLongLong(code)));
}

Ref<NSDictionary> CRErrorCodesRegistry::mapping() const {
  std::lock_guard guard(lock_);
  return mapping_->copy();
}
