/*
 * Reads version, build number and name from a bundle's information dictionary under key names kept
 * in process-wide storage, where the build-number, name and identifier keys can be reassigned at
 * run time. Reads take a shared lock and assignments an exclusive one over the same storage. Every
 * getter fetches the current key on each call, so an assignment also applies to bundles made
 * earlier. PlatformBundle adapts a platform bundle by forwarding the two lookups that CRBundle
 * needs.
 */
#include "CRKit/runtime/CRBundle.h"

#include "CRKit/errors/CRNullability.h"

#include <mutex>
#include <shared_mutex>

namespace {

// The changeable keys live together under one lock: an application may assign one while another thread reads it.
struct ChangeableKeys {
  std::shared_mutex lock;
  std::string buildNumber = kCFBundleVersionKey;
  std::string bundleName = kCFBundleNameKey;
  std::string bundleIdentifier = kCFBundleIdentifierKey;
};

// Built on the first call and never destroyed, so the keys stay readable even from code that runs
// during static destruction. The language serialises initialisation of the function-local static.
ChangeableKeys& changeableKeys() {
  static ChangeableKeys* keys = new ChangeableKeys;
  return *keys;
}

// Returns a copy taken under the shared lock, so the caller keeps a stable text after the lock is
// released, even while another thread assigns.
std::string read(std::string ChangeableKeys::*member) {
  ChangeableKeys& keys = changeableKeys();
  std::shared_lock guard(keys.lock);
  return keys.*member;
}

// The value is moved in under the exclusive lock, so no reader sees a half-written string.
void write(std::string ChangeableKeys::*member, std::string value) {
  ChangeableKeys& keys = changeableKeys();
  std::unique_lock guard(keys.lock);
  keys.*member = std::move(value);
}

class PlatformBundle final : public CRBundle {
public:
  explicit PlatformBundle(Ref<NSBundle> bundle) : bundle_(std::move(bundle)) {}
  Ref<NSString> bundleIdentifier() const override { return bundle_->bundleIdentifier(); }
  Id objectForInfoDictionaryKey(std::string_view key) const override {
    return bundle_->objectForInfoDictionaryKey(key);
  }

private:
  Ref<NSBundle> bundle_;
};

} // namespace

std::string CRBundleInfoPlistKeys::buildNumberKey() {
  return read(&ChangeableKeys::buildNumber);
}
void CRBundleInfoPlistKeys::setBuildNumberKey(std::string key) {
  write(&ChangeableKeys::buildNumber, std::move(key));
}
std::string CRBundleInfoPlistKeys::bundleNameKey() {
  return read(&ChangeableKeys::bundleName);
}
void CRBundleInfoPlistKeys::setBundleNameKey(std::string key) {
  write(&ChangeableKeys::bundleName, std::move(key));
}
std::string CRBundleInfoPlistKeys::bundleIdentifierKey() {
  return read(&ChangeableKeys::bundleIdentifier);
}
void CRBundleInfoPlistKeys::setBundleIdentifierKey(std::string key) {
  write(&ChangeableKeys::bundleIdentifier, std::move(key));
}

Ref<NSString> CRBundle::version() const {
  return cr_nonnull(as<NSString>(objectForInfoDictionaryKey(CRBundleInfoPlistKeys::versionStringKey)));
}

Ref<NSString> CRBundle::buildNumber() const {
  return cr_nonnull(as<NSString>(objectForInfoDictionaryKey(CRBundleInfoPlistKeys::buildNumberKey())));
}

Ref<NSString> CRBundle::bundleName() const {
  return cr_nonnull(as<NSString>(objectForInfoDictionaryKey(CRBundleInfoPlistKeys::bundleNameKey())));
}

// An absent bundle gives nullptr; otherwise each call makes a new adapter that shares the given
// bundle reference.
std::shared_ptr<const CRBundle> cr_asCRBundle(const Ref<NSBundle>& bundle) {
  if (!bundle)
    return nullptr;
  return std::make_shared<PlatformBundle>(bundle);
}
