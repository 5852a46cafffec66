/*
 * Implements the access-group factories and the keychain storage on the platform's item calls.
 * Every operation starts from a generic-password query built from the access group identifier, the
 * service and, for single items, the key as account. It then merges in the match limit, return
 * flags or value it needs. Writes check for an existing item and then update or add, and single
 * reads turn a not-found status into an empty success. The match-all reads go through
 * fetchAllWithQuery and pick attributes out of each returned dictionary. Object storage layers
 * keyed archiving over the byte calls, and creating a group probes the keychain with the same
 * query builder first.
 */
#include "CRKit/data/CRKeychainStorage.h"

#include "CRKit/collections/NSArray+Functional.h"
#include "CRKit/collections/NSDictionary+Functional.h"
#include "CRKit/diagnostics/logging/CRLogger.h"
#include "CRKit/errors/CRNullability.h"
#include "CRKit/errors/NSError+CRKit.h"
#include "platform/foundation/archiving/NSKeyedArchiver.h"
#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/runtime/NSValue.h"
#include "platform/foundation/time/NSDate.h"
#include "platform/foundation/values/NSNull.h"
#include "platform/foundation/values/NSUUID.h"
#include "platform/keychain/SecItem.h"

CR_DEFINE_CLASS(CRKeychainAccessGroup, Object)
CR_DEFINE_CLASS(CRKeychainStorageProtocol, Object)
CR_DEFINE_CLASS(CRKeychainStorage, CRKeychainStorageProtocol)

namespace {

// The two source names keep assertions raised by the group factories apart from those of storage
// operations in reports and logs.
constexpr const char* kSourceFile = "CRKeychainStorage";
constexpr const char* kAccessGroupSourceFile = "CRKeychainAccessGroup";
constexpr const char* kCategory = "CRKit";

// Every log line of this file goes through here at error level with category CRKit; callers pass
// __LINE__, so the recorded line is theirs and not this helper's.
template <class... Args> void logError(std::int32_t line, std::string_view format, const Args&... args) {
  CRLogger::sharedLogger().logWithFormat(format, CRLogLevelError, kSourceFile, line, kCategory, args...);
}

// Builds the additions into a dictionary and hands both to cr_merge; every caller adds only match
// limits, return flags, value data or accessibility, which the base query never holds, so no entry
// is replaced.
Ref<NSDictionary> merged(const Ref<NSDictionary>& query, std::initializer_list<NSDictionary::Entry> additions) {
  return cr_merge(query, NSDictionary::dictionaryWithObjectsAndKeys(additions));
}

// The boolean value the return flags kSecReturnData and kSecReturnAttributes take.
Id yes() {
  return NSNumber::numberWithBool(true);
}

// The platform's value classes archive securely without declaring it; any other class declares NSSecureCoding.
bool supportsSecureCoding(const ClassInfo* cls) {
  // A null class cannot be checked and counts as unsupported, so objectForKey raises on it.
  if (!cls)
    return false;
  for (const ClassInfo* value :
       {&NSString::staticClassInfo(), &NSNumber::staticClassInfo(), &NSData::staticClassInfo(),
        &NSArray::staticClassInfo(), &NSMutableArray::staticClassInfo(), &NSSet::staticClassInfo(),
        &NSMutableSet::staticClassInfo(), &NSDictionary::staticClassInfo(), &NSMutableDictionary::staticClassInfo(),
        &NSDate::staticClassInfo(), &NSUUID::staticClassInfo(), &NSNull::staticClassInfo(),
        &NSValue::staticClassInfo()})
    if (cls == value)
      return true;
  // Each listed class is compared by identity, so a subclass of one of them reaches this check and
  // must declare the protocol by name.
  return cls->conformsTo("NSSecureCoding");
}

} // namespace

// --- CRKeychainAccessGroup ---

Ref<CRKeychainAccessGroup> CRKeychainAccessGroup::initWithIdentifier(const Ref<NSString>& identifier) {
  // A null identifier raises before any keychain call is made.
  if (!identifier)
    raiseParameterAssertion("identifier", "-[CRKeychainAccessGroup initWithIdentifier:]", kAccessGroupSourceFile,
                            __LINE__);
  // The probe runs before the object exists: a missing entitlement raises here and no group is
  // returned, while any other probe failure only logs and creation goes on.
  CRKeychainStorage::verifyEntitlementExistsForAccessGroupID(identifier);
  return std::make_shared<CRKeychainAccessGroup>(identifier);
}

Ref<NSString> CRKeychainAccessGroup::nameByAddingAppIdentifierPrefixToSuffix(std::string_view suffix) {
  // A value under that key that is not text casts to null and is treated as if the key were
  // missing.
  auto prefix =
      std::dynamic_pointer_cast<NSString>(NSBundle::mainBundle()->objectForInfoDictionaryKey("AppIdentifierPrefix"));
  if (!prefix)
    raiseInternalAssertion("appIdentifierPrefix", "+[CRKeychainAccessGroup nameByAddingAppIdentifierPrefixToSuffix:]",
                           kAccessGroupSourceFile, __LINE__,
                           "Cannot find AppIdentifierPrefix in the application's main bundle plist");
  // Plain concatenation with no separator added: prefix "P" and suffix "s" give "Ps", so any dot
  // must already be part of the prefix or the suffix.
  return Str(prefix->string() + std::string(suffix));
}

Ref<CRKeychainAccessGroup> CRKeychainAccessGroup::defaultSharedGroup() {
  const auto identifier = NSBundle::mainBundle()->bundleIdentifier();
  // A prefix test, not a dotted-component test: "com.corvane.enterpriseX" is an enterprise build as well.
  const bool enterprise = identifier && identifier->string().starts_with("com.corvane.enterprise");
  // Creation goes through initWithIdentifier, so the entitlement probe decides whether this call
  // raises.
  return initWithIdentifier(
      nameByAddingAppIdentifierPrefixToSuffix(enterprise ? "com.corvane.enterprise.shared" : "com.corvane.shared"));
}

Ref<CRKeychainAccessGroup> CRKeychainAccessGroup::defaultPrivateGroup() {
  const auto identifier = NSBundle::mainBundle()->bundleIdentifier();
  // Without a bundle identifier the suffix is empty, so the group name is the prefix by itself and
  // the probe runs on that.
  return initWithIdentifier(nameByAddingAppIdentifierPrefixToSuffix(identifier ? identifier->string() : ""));
}

bool CRKeychainAccessGroup::isEqual(const Object* other) const {
  // Only another access group can be equal; comparing the identifiers with their own isEqual
  // matches hash, which uses the identifier's hash.
  auto* group = dynamic_cast<const CRKeychainAccessGroup*>(other);
  return group && identifier_->isEqual(group->identifier_.get());
}

// --- CRKeychainStorageProtocol ---

Ref<NSData> CRKeychainStorageProtocol::data(std::string_view key) {
  Ref<NSData> result;
  Ref<Error> error;
  // A false return throws the error the implementation filled in; a missing item returns true with
  // nullptr, so absence comes back as nullptr, not as a throw.
  if (!dataForKey(key, &result, &error))
    throw ErrorException(error);
  return result;
}

Id CRKeychainStorageProtocol::object(std::string_view key, const std::vector<const ClassInfo*>& classes) {
  Id result;
  Ref<Error> error;
  // Same conversion for objects; because result is local, a throw leaves nothing half-assigned in
  // the caller.
  if (!objectForKey(key, &result, classes, &error))
    throw ErrorException(error);
  return result;
}

void CRKeychainStorageProtocol::throwNotOfType(const std::string& typeName) {
  // Uses the storage error code, so the typed object<T> reads throw the same exception type as
  // keychain failures do.
  throw ErrorException(cr_errorWithCodeDescription(CRErrorCodeKeychainStorageOperationFailed,
                                                   "Stored object is not of type %@", Str(typeName)));
}

// --- CRKeychainStorage ---

Ref<CRKeychainStorage> CRKeychainStorage::initWithAccessGroup(const Ref<CRKeychainAccessGroup>& accessGroup) {
  // defaultService may return nullptr when the bundle has no identifier; initWithService then
  // raises on it.
  return initWithService(defaultService(), accessGroup);
}

Ref<CRKeychainStorage> CRKeychainStorage::initWithService(const Ref<NSString>& service,
                                                          const Ref<CRKeychainAccessGroup>& accessGroup) {
  // Only the factories check the service; the public constructor takes whatever it is given.
  if (!service)
    raiseInternalAssertion("service", "-[CRKeychainStorage initWithService:accessGroup:]", kSourceFile, __LINE__,
                           "keychain service cannot be nil");
  // The service is copied: a text is immutable here, so the copy is the text itself.
  return std::make_shared<CRKeychainStorage>(Str(service->string()), accessGroup);
}

Ref<NSString> CRKeychainStorage::defaultService() {
  return cr_nonnull(NSBundle::mainBundle()->bundleIdentifier());
}

Ref<NSDictionary> CRKeychainStorage::basicQueryDictionaryWithAccessGroupID(const Ref<NSString>& accessGroupID,
                                                                           const Ref<NSString>& service,
                                                                           const Ref<NSString>& key) {
  // Each call builds a fresh dictionary, so merging extras into one operation's query never
  // touches another's.
  auto query = NSMutableDictionary::dictionary();
  query->setObject(Str(kSecClassGenericPassword), kSecClass);
  query->setObject(accessGroupID, kSecAttrAccessGroup);
  // A null service or key leaves the attribute out and widens the match:
  // allServicesWithAccessGroup omits both to see every service of the group, and
  // basicQueryDictionary omits the key to match every account of one service.
  if (service)
    query->setObject(service, kSecAttrService);
  if (key)
    query->setObject(key, kSecAttrAccount);
  return query;
}

Ref<NSDictionary> CRKeychainStorage::basicQueryDictionary() const {
  return basicQueryDictionaryWithAccessGroupID(accessGroup_->identifier(), service_, nullptr);
}

Ref<NSDictionary> CRKeychainStorage::basicQueryDictionaryWithKey(std::string_view key) const {
  // The key becomes the account attribute, so one item per group, service and key is expected;
  // allItemsWithError deals with several.
  return basicQueryDictionaryWithAccessGroupID(accessGroup_->identifier(), service_, Str(std::string(key)));
}

bool CRKeychainStorage::setData(const Ref<NSData>& data, std::string_view key, Ref<Error>* error) {
  // The delete gets no error pointer, so a failed delete returns false without filling the
  // caller's error.
  if (!data)
    return deleteItemForKey(key, nullptr);
  // The existence check asks for at most one match and requests no result; only the status is
  // used.
  const auto existence = merged(basicQueryDictionaryWithKey(key), {{Str(kSecMatchLimit), Str(kSecMatchLimitOne)}});
  // Any status but success, not only "not found", leads to an add: the add then reports what is wrong.
  if (SecItemCopyMatching(existence, nullptr) == errSecSuccess)
    return updateItemWithData(data, key, error);
  return addItemWithData(data, key, error);
}

bool CRKeychainStorage::addItemWithData(const Ref<NSData>& data, std::string_view key, Ref<Error>* error) {
  // An add carries the value and the after-first-unlock accessibility on top of the key's query.
  const auto query =
      merged(basicQueryDictionaryWithKey(key),
             {{Str(kSecValueData), data}, {Str(kSecAttrAccessible), Str(kSecAttrAccessibleAfterFirstUnlock)}});
  const OSStatus status = SecItemAdd(query, nullptr);
  if (status != errSecSuccess) {
    // The key goes into the message, and the status travels as the underlying error's code.
    setError(error, cr_keychainOperationErrorWithStatus(status, "Unable to add keychain item with key %@",
                                                        Str(std::string(key))));
    return false;
  }
  return true;
}

bool CRKeychainStorage::updateItemWithData(const Ref<NSData>& data, std::string_view key, Ref<Error>* error) {
  // The update selects by key alone, and the changes carry both value and accessibility, so each
  // write also resets an existing item's accessibility.
  const auto changes = NSDictionary::dictionaryWithObjectsAndKeys(
      {{Str(kSecValueData), data}, {Str(kSecAttrAccessible), Str(kSecAttrAccessibleAfterFirstUnlock)}});
  const OSStatus status = SecItemUpdate(basicQueryDictionaryWithKey(key), changes);
  if (status != errSecSuccess) {
    setError(error, cr_keychainOperationErrorWithStatus(status, "Unable to update keychain item with key %@",
                                                        Str(std::string(key))));
    return false;
  }
  return true;
}

bool CRKeychainStorage::dataForKey(std::string_view key, Ref<NSData>* data, Ref<Error>* error) {
  return fetchItemForKey(key, data, error);
}

bool CRKeychainStorage::fetchItemForKey(std::string_view key, Ref<NSData>* data, Ref<Error>* error) {
  // Asks for one item and its data, so the result is expected to be the bytes themselves.
  const auto query = merged(basicQueryDictionaryWithKey(key),
                            {{Str(kSecMatchLimit), Str(kSecMatchLimitOne)}, {Str(kSecReturnData), yes()}});
  Id result;
  const OSStatus status = SecItemCopyMatching(query, &result);
  // Not found is a success with null output; callers tell absence from failure by the return
  // value, not by the data.
  if (status == errSecItemNotFound) {
    if (data)
      *data = nullptr;
    return true;
  }
  if (status != errSecSuccess) {
    setError(error, cr_keychainOperationErrorWithStatus(status, "Unable to fetch from keychain item with key %@",
                                                        Str(std::string(key))));
    return false;
  }
  auto bytes = std::dynamic_pointer_cast<NSData>(result);
  // A non-null result that is not bytes fails with errSecSuccess as its code, since the keychain
  // call itself worked; a null result on success passes through as null data.
  if (result && !bytes) {
    setError(error, cr_keychainOperationErrorWithStatus(errSecSuccess, "Keychain value for key %@ is not NSData",
                                                        Str(std::string(key))));
    return false;
  }
  if (data)
    *data = bytes;
  return true;
}

bool CRKeychainStorage::dataWithObject(const Id& object, Ref<NSData>* data, Ref<Error>* error) {
  // A null object maps to null data, which setData then turns into a delete.
  if (!object) {
    if (data)
      *data = nullptr;
    return true;
  }
  Ref<Error> archiveError;
  // Passing true requires secure coding, so an object whose class does not support it fails here,
  // and the archiver's error becomes the underlying error.
  auto archived = NSKeyedArchiver::archivedDataWithRootObject(object, true, &archiveError);
  if (!archived) {
    setError(error, cr_errorWithCodeUnderlyingError(CRErrorCodeKeychainStorageOperationFailed, archiveError));
    return false;
  }
  if (data)
    *data = archived;
  return true;
}

bool CRKeychainStorage::setObject(const Id& object, std::string_view key, Ref<Error>* error) {
  Ref<NSData> data;
  // Archiving happens before any keychain call, so an object that cannot be archived leaves the
  // stored item unchanged.
  if (!dataWithObject(object, &data, error))
    return false;
  return setData(data, key, error);
}

bool CRKeychainStorage::objectForKey(std::string_view key, Id* object, const std::vector<const ClassInfo*>& classes,
                                     Ref<Error>* error) {
  // The classes are checked before the fetch, so an unsupported class raises even when no item
  // exists.
  for (const ClassInfo* cls : classes)
    if (!supportsSecureCoding(cls))
      raiseParameterAssertion("[cls conformsToProtocol:@protocol(NSSecureCoding)]",
                              "-[CRKeychainStorage objectForKey:object:classes:error:]", kSourceFile, __LINE__);
  Ref<NSData> data;
  if (!fetchItemForKey(key, &data, error))
    return false;
  // No item means success with null, and nothing is decoded.
  if (!data) {
    if (object)
      *object = nullptr;
    return true;
  }
  Ref<Error> decodingError;
  Id decoded = NSKeyedUnarchiver::unarchivedObjectOfClasses(classes, data, &decodingError);
  // Failure is judged by the decoding error, not by a null result, so a null decoded without an
  // error is a success.
  if (decodingError) {
    // The output keeps whatever the caller had in it.
    setError(error, cr_errorWithCodeUnderlyingError(CRErrorCodeKeychainStorageOperationFailed, decodingError));
    return false;
  }
  if (object)
    *object = decoded;
  return true;
}

bool CRKeychainStorage::deleteItemForKey(std::string_view key, Ref<Error>* error) {
  // SecItemDelete removes every item matching the query, here each item with this group, service
  // and key.
  const OSStatus status = SecItemDelete(basicQueryDictionaryWithKey(key));
  // Not found counts as success, so deleting an absent key repeatedly keeps returning true.
  if (status != errSecSuccess && status != errSecItemNotFound) {
    setError(error, cr_keychainOperationErrorWithStatus(status, "Unable to delete from keychain item with key %@",
                                                        Str(std::string(key))));
    return false;
  }
  return true;
}

bool CRKeychainStorage::deleteAllItemsWithError(Ref<Error>* error) {
  // With no key the query matches every account of this storage's service in its group; items of
  // other services in the group remain.
  const OSStatus status = SecItemDelete(basicQueryDictionary());
  if (status != errSecSuccess && status != errSecItemNotFound) {
    setError(error, cr_keychainOperationErrorWithStatus(status, "Unable to delete all items from keychain"));
    return false;
  }
  return true;
}

Ref<NSArray> CRKeychainStorage::fetchAllWithQuery(const Ref<NSDictionary>& query, Ref<Error>* error) {
  Id result;
  // Not found gives an empty array, so nullptr means a real failure; a success whose result is not
  // an array also yields an empty array.
  const OSStatus status = SecItemCopyMatching(query, &result);
  if (status == errSecItemNotFound)
    return NSArray::array();
  if (status != errSecSuccess) {
    setError(error, cr_keychainOperationErrorWithStatus(status, "Unable to fetch from keychain"));
    return nullptr;
  }
  auto list = std::dynamic_pointer_cast<NSArray>(result);
  return list ? list : NSArray::array();
}

Ref<NSArray> CRKeychainStorage::allKeysWithError(Ref<Error>* error) {
  // Match-all with attributes only and no data; each returned dictionary's account attribute is a
  // key.
  const auto query = merged(basicQueryDictionary(),
                            {{Str(kSecMatchLimit), Str(kSecMatchLimitAll)}, {Str(kSecReturnAttributes), yes()}});
  auto items = fetchAllWithQuery(query, error);
  if (!items)
    return nullptr;
  // The lambda yields null for anything that is not a dictionary holding an account.
  return cr_compactMap(items, [](const Id& item) -> Id {
    auto attributes = std::dynamic_pointer_cast<NSDictionary>(item);
    return attributes ? attributes->objectForKey(std::string_view(kSecAttrAccount)) : nullptr;
  });
}

Ref<NSDictionary> CRKeychainStorage::allItemsWithError(Ref<Error>* error) {
  // Attributes and data are requested together, so each returned dictionary holds both the account
  // and the value.
  const auto query = merged(basicQueryDictionary(), {{Str(kSecMatchLimit), Str(kSecMatchLimitAll)},
                                                     {Str(kSecReturnAttributes), yes()},
                                                     {Str(kSecReturnData), yes()}});
  auto items = fetchAllWithQuery(query, error);
  if (!items)
    return nullptr;
  // Grouping the items by account is what lets duplicates of one key be seen and counted.
  const auto groups = cr_classify(items, [](const Id& item) -> Id {
    auto attributes = std::dynamic_pointer_cast<NSDictionary>(item);
    return attributes ? attributes->objectForKey(std::string_view(kSecAttrAccount)) : nullptr;
  });
  auto result = NSMutableDictionary::dictionary();
  for (const auto& [key, value] : *groups) {
    // Relies on cr_classify giving an array for each account.
    auto group = std::static_pointer_cast<NSArray>(value);
    // The values are the secrets themselves: the line names the key and how many items share it, never their data.
    if (group->count() > 1)
      logError(__LINE__, "multiple items fetched with the same key: %@, %lu items", key,
               static_cast<unsigned long>(group->count()));
    // Only the first item of a group supplies the value; if it lacks value data, its key is left
    // out of the result.
    auto first = std::dynamic_pointer_cast<NSDictionary>(group->objectAtIndex(0));
    if (Id data = first ? first->objectForKey(std::string_view(kSecValueData)) : nullptr)
      result->setObject(data, key);
  }
  return result;
}

Ref<NSSet> CRKeychainStorage::allServicesWithAccessGroup(const Ref<CRKeychainAccessGroup>& accessGroup,
                                                         Ref<Error>* error) {
  // Service and key are left out, so every item of the group matches whatever its service.
  const auto query = merged(basicQueryDictionaryWithAccessGroupID(accessGroup->identifier(), nullptr, nullptr),
                            {{Str(kSecMatchLimit), Str(kSecMatchLimitAll)}, {Str(kSecReturnAttributes), yes()}});
  auto items = fetchAllWithQuery(query, error);
  if (!items)
    return nullptr;
  // cr_set folds a service that many items share into a single entry.
  return cr_set(cr_compactMap(items, [](const Id& item) -> Id {
    auto attributes = std::dynamic_pointer_cast<NSDictionary>(item);
    return attributes ? attributes->objectForKey(std::string_view(kSecAttrService)) : nullptr;
  }));
}

void CRKeychainStorage::verifyEntitlementExistsForAccessGroupID(const Ref<NSString>& accessGroupID) {
  // Only the status matters to the probe, so no result is requested; success and not found both
  // mean the group can be reached.
  const auto query = basicQueryDictionaryWithAccessGroupID(accessGroupID, Str(""), Str(""));
  const OSStatus status = SecItemCopyMatching(query, nullptr);
  if (status == errSecSuccess || status == errSecItemNotFound)
    return;
  // Only the missing-entitlement status raises, with the group named in the message.
  if (status == errSecMissingEntitlement)
    raiseInternalAssertion("status != errSecMissingEntitlement",
                           "+[CRKeychainStorage verifyEntitlementExistsForAccessGroupID:]", kSourceFile, __LINE__,
                           Format("Entitlement missing for access group: %@", accessGroupID));
  // Any other status is logged and the method returns normally, so the group is still created.
  logError(__LINE__, "Failed checking whether entitlement exists for access group: %@", accessGroupID);
}
