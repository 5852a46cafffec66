// CRKeychainStorage: a key-value store of small secrets in the keychain. Each key is one generic-password item of
// the storage's access group and service (the key is the item's account, the bytes its value data).
//
//   auto storage = CRKeychainStorage::initWithService(Str("com.corvane.kiv.tokens"),
//                                                     CRKeychainAccessGroup::defaultPrivateGroup());
//   Ref<Error> error;
//   storage->setData(NSData::dataWithBytes("t0k3n", 5), "session", &error);   // add, or update when present
//   Ref<NSData> token;
//   storage->dataForKey("session", &token, &error);                           // true; token holds "t0k3n"
//   storage->setData(nullptr, "session");                                     // deletes the item
//   Ref<NSData> again = storage->data("session");                             // typed read: throws, absent here
//   storage->setObject(Str("dark"), "theme");                                 // a keyed archive
//   Ref<NSString> theme = storage->object<NSString>("theme");                 // "dark"
//
// CRKeychainStorageProtocol is the interface (the operations every keychain store offers, and the typed reads built
// on them); CRKeychainStorage implements it on the keychain's item calls (platform/keychain/SecItem.h).
//
// Contract:
// - Every call goes straight to the keychain; nothing is cached and nothing is locked. A write is an existence check
//   followed by an update (when the check succeeds) or an add (on any other status), two separate calls: a writer
//   that adds the same key in between makes this write fail with "Unable to add keychain item with key %@".
// - Failures fill the optional error out-parameter with CRErrorCodeKeychainStorageOperationFailed, whose underlying
//   error carries the keychain status as its code and the keychain's message. A missing item is not a failure: reads
//   give none and deletes succeed. A failed operation leaves the stored items as they were.
// - Items are written with the accessibility kSecAttrAccessibleAfterFirstUnlock.
// - allItemsWithError keeps the first of several items that share a key and logs an error-level line naming the key
//   and how many items share it; the values are secrets and never appear in the log.
// - Making a storage without a service raises NSInternalInconsistencyException ("keychain service cannot be nil").
// - Safe from any thread; the object itself is immutable.
#pragma once

#include "CRKit/data/CRKeychainAccessGroup.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/values/Error.h"
#include "platform/foundation/values/ErrorException.h"
#include "platform/foundation/values/NSData.h"

#include <string>
#include <string_view>
#include <vector>

class CRKeychainStorageProtocol : public Object {
  CR_OBJECT_CLASS(CRKeychainStorageProtocol, Object)

public:
  // Stores `data` under `key`; absent data deletes the item (and never produces an error object).
  virtual bool setData(const Ref<NSData>& data, std::string_view key, Ref<Error>* error = nullptr) = 0;
  // `*data` receives the bytes, or nullptr when no item has the key (still a success).
  virtual bool dataForKey(std::string_view key, Ref<NSData>* data, Ref<Error>* error = nullptr) = 0;
  // Archives `object` (a keyed archive, secure coding required) and stores it under `key`; absent deletes.
  virtual bool setObject(const Id& object, std::string_view key, Ref<Error>* error = nullptr) = 0;
  // `*object` receives the object decoded with secure coding restricted to `classes`, or nullptr when no item has
  // the key. Every class must support secure coding (NSInvalidArgumentException otherwise). A failed decoding
  // leaves `*object` untouched.
  virtual bool objectForKey(std::string_view key, Id* object, const std::vector<const ClassInfo*>& classes,
                            Ref<Error>* error = nullptr) = 0;
  // The keys of the storage's items, in the order they were added; nullptr on failure.
  virtual Ref<NSArray> allKeysWithError(Ref<Error>* error = nullptr) = 0;
  // Key -> bytes of every item; nullptr on failure.
  virtual Ref<NSDictionary> allItemsWithError(Ref<Error>* error = nullptr) = 0;
  virtual bool deleteAllItemsWithError(Ref<Error>* error = nullptr) = 0;

  // Typed read: the bytes or nullptr; a failure is thrown as ErrorException.
  Ref<NSData> data(std::string_view key);
  // Typed read: the object decoded with `classes`, or nullptr; a failure is thrown as ErrorException.
  Id object(std::string_view key, const std::vector<const ClassInfo*>& classes);
  // Typed read with one class, `cls`, then a check that the object is a T: another type throws
  // CRErrorCodeKeychainStorageOperationFailed "Stored object is not of type <T's name>".
  template <class T> Ref<T> object(std::string_view key, const ClassInfo& cls) {
    Id decoded = object(key, std::vector<const ClassInfo*>{&cls});
    if (!decoded)
      return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(decoded);
    if (!typed)
      throwNotOfType(T::staticClassInfo().name());
    return typed;
  }
  // Typed read with T's own class.
  template <class T> Ref<T> object(std::string_view key) { return object<T>(key, T::staticClassInfo()); }

private:
  [[noreturn]] static void throwNotOfType(const std::string& typeName);
};

class CRKeychainStorage : public CRKeychainStorageProtocol {
  CR_OBJECT_CLASS(CRKeychainStorage, CRKeychainStorageProtocol)

public:
  // Use the factories, which check the service.
  CRKeychainStorage(Ref<NSString> service, Ref<CRKeychainAccessGroup> accessGroup)
      : service_(std::move(service)), accessGroup_(std::move(accessGroup)) {}

  // The service is `defaultService()`.
  static Ref<CRKeychainStorage> initWithAccessGroup(const Ref<CRKeychainAccessGroup>& accessGroup);
  static Ref<CRKeychainStorage> initWithService(const Ref<NSString>& service,
                                                const Ref<CRKeychainAccessGroup>& accessGroup);
  // The main bundle identifier; when it is absent, the kit's absent-value warning is logged and nullptr returned.
  static Ref<NSString> defaultService();

  const Ref<NSString>& service() const { return service_; }
  const Ref<CRKeychainAccessGroup>& accessGroup() const { return accessGroup_; }

  bool setData(const Ref<NSData>& data, std::string_view key, Ref<Error>* error = nullptr) override;
  bool dataForKey(std::string_view key, Ref<NSData>* data, Ref<Error>* error = nullptr) override;
  Ref<NSArray> allKeysWithError(Ref<Error>* error = nullptr) override;
  Ref<NSDictionary> allItemsWithError(Ref<Error>* error = nullptr) override;
  bool deleteAllItemsWithError(Ref<Error>* error = nullptr) override;
  bool setObject(const Id& object, std::string_view key, Ref<Error>* error = nullptr) override;
  bool objectForKey(std::string_view key, Id* object, const std::vector<const ClassInfo*>& classes,
                    Ref<Error>* error = nullptr) override;
  using CRKeychainStorageProtocol::object;

  bool deleteItemForKey(std::string_view key, Ref<Error>* error = nullptr);
  // What dataForKey does.
  bool fetchItemForKey(std::string_view key, Ref<NSData>* data, Ref<Error>* error = nullptr);
  bool addItemWithData(const Ref<NSData>& data, std::string_view key, Ref<Error>* error = nullptr);
  bool updateItemWithData(const Ref<NSData>& data, std::string_view key, Ref<Error>* error = nullptr);

  // The keyed archive of `object` (secure coding required) in `*data`; an absent object gives nullptr and success.
  // An object that cannot be archived fails with CRErrorCodeKeychainStorageOperationFailed over the archiver's error.
  static bool dataWithObject(const Id& object, Ref<NSData>* data, Ref<Error>* error = nullptr);

  // The query every operation starts from, in this order: class, access group, then the service and the key when
  // given (nullptr leaves them out).
  static Ref<NSDictionary> basicQueryDictionaryWithAccessGroupID(const Ref<NSString>& accessGroupID,
                                                                 const Ref<NSString>& service,
                                                                 const Ref<NSString>& key);
  // This storage's group and service.
  Ref<NSDictionary> basicQueryDictionary() const;
  Ref<NSDictionary> basicQueryDictionaryWithKey(std::string_view key) const;

  // The services that have items in `accessGroup`; nullptr on failure.
  static Ref<NSSet> allServicesWithAccessGroup(const Ref<CRKeychainAccessGroup>& accessGroup,
                                               Ref<Error>* error = nullptr);
  // Runs a match-all query: the list of returned dictionaries, an empty list when nothing matches, nullptr on
  // failure.
  static Ref<NSArray> fetchAllWithQuery(const Ref<NSDictionary>& query, Ref<Error>* error = nullptr);
  // The entitlement probe; see CRKeychainAccessGroup.
  static void verifyEntitlementExistsForAccessGroupID(const Ref<NSString>& accessGroupID);

private:
  Ref<NSString> service_;
  Ref<CRKeychainAccessGroup> accessGroup_;
};
