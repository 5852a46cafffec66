// CRBundle: the kit's view of an application package, reading its version, build number and name from the
// information dictionary under key names that the application may change (CRBundleInfoPlistKeys).
//
//   auto bundle = cr_asCRBundle(NSBundle::mainBundle());
//   bundle->version();                                         // "CFBundleShortVersionString", e.g. "2.4.1"
//   CRBundleInfoPlistKeys::setBuildNumberKey("CRBuildNumber");
//   bundle->buildNumber();                                     // now read from "CRBuildNumber"
//
// A conforming type supplies `bundleIdentifier` and `objectForInfoDictionaryKey`; the platform bundle conforms
// through `cr_asCRBundle`. The operations added to the platform bundle (NSBundle+CRKit.h) read fixed keys instead.
//
// Contract:
// - `version`, `buildNumber` and `bundleName` give nullptr, after the kit's absent-value warning, when the value is
//   missing or not a text.
// - The changeable keys start at their platform values on first use, also when first uses race. Reading and
//   assigning them is safe from any thread; a read sees the last assignment that finished before it.
#pragma once

#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/text/NSString.h"

#include <string>
#include <string_view>

// Names of information-dictionary keys. `versionStringKey` is fixed; the other three may be assigned, which changes
// the key for every later read in the process.
class CRBundleInfoPlistKeys {
public:
  static constexpr const char* versionStringKey = "CFBundleShortVersionString";

  static std::string buildNumberKey();
  static void setBuildNumberKey(std::string key);
  static std::string bundleNameKey();
  static void setBundleNameKey(std::string key);
  static std::string bundleIdentifierKey();
  static void setBundleIdentifierKey(std::string key);

  CRBundleInfoPlistKeys() = delete;
};

class CRBundle {
public:
  virtual ~CRBundle() = default;

  virtual Ref<NSString> bundleIdentifier() const = 0;
  virtual Id objectForInfoDictionaryKey(std::string_view key) const = 0;

  // The value for `versionStringKey`.
  Ref<NSString> version() const;
  // The value for the current `buildNumberKey`.
  Ref<NSString> buildNumber() const;
  // The value for the current `bundleNameKey`.
  Ref<NSString> bundleName() const;
};

// The platform bundle as a CRBundle; nullptr for an absent bundle.
std::shared_ptr<const CRBundle> cr_asCRBundle(const Ref<NSBundle>& bundle);
