// CRKeychainAccessGroup: the name of a keychain access group, checked at creation against the application's
// entitlements, with the two groups every application of the maker has.
//
//   auto shared = CRKeychainAccessGroup::defaultSharedGroup();    // "<prefix>com.corvane.shared"
//   auto mine = CRKeychainAccessGroup::defaultPrivateGroup();     // "<prefix><bundle identifier>"
//   auto other = CRKeychainAccessGroup::initWithIdentifier(
//       CRKeychainAccessGroup::nameByAddingAppIdentifierPrefixToSuffix("com.corvane.extra"));
//
// Contract:
// - A value object: groups with equal identifiers are equal, and hash and description follow the identifier.
// - Creation runs the keychain's entitlement probe for the identifier
//   (CRKeychainStorage::verifyEntitlementExistsForAccessGroupID): a group the application is not entitled to raises
//   NSInternalInconsistencyException ("Entitlement missing for access group: %@"); any other probe failure is logged
//   at the error level and the group is made anyway.
// - The prefix is the main bundle's "AppIdentifierPrefix", prepended as it stands; a bundle without it raises
//   NSInternalInconsistencyException ("Cannot find AppIdentifierPrefix in the application's main bundle plist").
// - Immutable; safe from any thread.
#pragma once

#include "platform/foundation/text/NSString.h"

#include <string_view>

class CRKeychainAccessGroup : public Object {
  CR_OBJECT_CLASS(CRKeychainAccessGroup, Object)

public:
  // Use initWithIdentifier, which checks the entitlement first.
  explicit CRKeychainAccessGroup(Ref<NSString> identifier) : identifier_(std::move(identifier)) {}

  static Ref<CRKeychainAccessGroup> initWithIdentifier(const Ref<NSString>& identifier);
  // Prefix + "com.corvane.enterprise.shared" when the main bundle identifier begins with "com.corvane.enterprise"
  // (also without a dot after it), else prefix + "com.corvane.shared" (also without a bundle identifier).
  static Ref<CRKeychainAccessGroup> defaultSharedGroup();
  // Prefix + the main bundle identifier.
  static Ref<CRKeychainAccessGroup> defaultPrivateGroup();
  static Ref<NSString> nameByAddingAppIdentifierPrefixToSuffix(std::string_view suffix);

  const Ref<NSString>& identifier() const { return identifier_; }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return identifier_->hash(); }
  std::string description() const override { return identifier_->string(); }

private:
  Ref<NSString> identifier_;
};
