// NSBundle+CRKit: the version texts and resource lookups that the kit reads from a platform bundle, reporting an
// absent value instead of stopping.
//
//   Ref<NSString> version = cr_shortVersionString(NSBundle::mainBundle());  // "2.4.1", or nullptr
//   Ref<NSString> build = cr_buildNumberString(NSBundle::mainBundle());     // "812", or nullptr
//   cr_pathForResource(bundle, "archive.tar.gz");  // asks the bundle for "archive.tar" of type "gz"
//
// Contract:
// - The three texts always read the fixed keys "CFBundleShortVersionString", kCFBundleVersionKey and
//   kCFBundleNameKey, never the changeable keys of CRBundleInfoPlistKeys (CRBundle.h).
// - A value that is missing or not a text (and an absent bundle) gives nullptr after the kit's absent-value warning
//   has been logged (CRNullability.h); nothing throws.
// - A missing resource gives nullptr without a warning.
// - Safe from any thread.
#pragma once

#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/text/NSString.h"

#include <string_view>

class ClassInfo;

Ref<NSString> cr_shortVersionString(const Ref<NSBundle>& bundle);
Ref<NSString> cr_buildNumberString(const Ref<NSBundle>& bundle);
Ref<NSString> cr_bundleName(const Ref<NSBundle>& bundle);

// The full path of the resource `fileName` (its last extension taken as the type) of `bundle`, or nullptr.
Ref<NSString> cr_pathForResource(const Ref<NSBundle>& bundle, std::string_view fileName);
// The same lookup in the bundle that holds `cls`.
Ref<NSString> cr_pathForResourceNearClass(std::string_view fileName, const ClassInfo& cls);
