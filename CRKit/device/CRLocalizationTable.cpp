#include "CRKit/device/CRLocalizationTable.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/values/NSUUID.h"

CR_DEFINE_CLASS_WITH(CRLocalizationTable, Object, [](ClassInfo& c) {
  c.addProtocol("CRLocalizationTable");
  c.addReadOnlyProperty<CRLocalizationTable>("tableName", &CRLocalizationTable::tableName);
  c.addReadOnlyProperty<CRLocalizationTable>("bundle", &CRLocalizationTable::bundle);
})

namespace {

// A fallback no table can hold: a missing key is recognised by getting it back unchanged. Made on first use, once
// even when first uses race, and kept for the life of the process.
const Ref<NSString>& missingKeySentinel() {
  static const Ref<NSString>* sentinel = new Ref<NSString>(Str(NSUUID::UUID()->UUIDString()));
  return *sentinel;
}

} // namespace

Ref<NSString> CRLocalizationTable::localizedStringForKey(std::string_view key) const {
  return localizedStringForKey(key, Str(std::string(key)));
}

Ref<NSString> CRLocalizationTable::localizedStringForKey(std::string_view key, const Ref<NSString>& value) const {
  if (!bundle_)
    return value && !value->empty() ? value : Str(std::string(key));
  return bundle_->localizedStringForKey(key, value, tableName_);
}

bool CRLocalizationTable::containsLocalizationForKey(std::string_view key) const {
  const Ref<NSString>& sentinel = missingKeySentinel();
  auto text = bundle_ ? bundle_->localizedStringForKey(key, sentinel, tableName_) : sentinel;
  return !text->isEqualToString(sentinel->string());
}
