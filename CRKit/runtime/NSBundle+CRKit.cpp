/*
 * Reads the version and name texts from a bundle's info dictionary and finds resource paths inside
 * the bundle. The three text readers share one lookup, which casts the value to a text and passes
 * the result through cr_nonnull. Resource lookups first split the file name's last extension off,
 * then ask the bundle directly.
 */
#include "CRKit/runtime/NSBundle+CRKit.h"

#include "CRKit/errors/CRNullability.h"
#include "CRKit/runtime/internal/PathExtension.h"

namespace {

constexpr const char* kShortVersionStringKey = "CFBundleShortVersionString";

// A null bundle and a value that is not a text both reach cr_nonnull as nullptr, so both take the
// same absent-value path.
Ref<NSString> textForKey(const Ref<NSBundle>& bundle, std::string_view key) {
  return cr_nonnull(bundle ? as<NSString>(bundle->objectForInfoDictionaryKey(key)) : nullptr);
}

} // namespace

Ref<NSString> cr_shortVersionString(const Ref<NSBundle>& bundle) {
  return textForKey(bundle, kShortVersionStringKey);
}

Ref<NSString> cr_buildNumberString(const Ref<NSBundle>& bundle) {
  return textForKey(bundle, kCFBundleVersionKey);
}

Ref<NSString> cr_bundleName(const Ref<NSBundle>& bundle) {
  return textForKey(bundle, kCFBundleNameKey);
}

Ref<NSString> cr_pathForResource(const Ref<NSBundle>& bundle, std::string_view fileName) {
  if (!bundle)
    return nullptr;
  // A leading dot is no extension: ".profile" gives the name ".profile" and an empty type.
  const auto [name, type] = detail::splitPathExtension(fileName);
  return bundle->pathForResource(name, type);
}

Ref<NSString> cr_pathForResourceNearClass(std::string_view fileName, const ClassInfo& cls) {
  return cr_pathForResource(NSBundle::bundleForClass(cls), fileName);
}
