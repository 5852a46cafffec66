// SecItem: the keychain's item calls (add, copy matching, update, delete) over query dictionaries, answered by a
// device-wide encrypted item store of our own (SQLite, values sealed with AES-256-GCM).
//
//   auto query = NSMutableDictionary::dictionary();
//   query->setObject(Str(kSecClassGenericPassword), kSecClass);
//   query->setObject(Str("TEAM.com.example.app"), kSecAttrAccessGroup);
//   query->setObject(Str("com.example.app"), kSecAttrService);
//   query->setObject(Str("token"), kSecAttrAccount);
//   query->setObject(NSData::dataWithBytes("s3cret", 6), kSecValueData);
//   OSStatus status = SecItemAdd(query, nullptr);               // errSecSuccess, or errSecDuplicateItem
//
//   query->removeObjectForKey(Str(kSecValueData));
//   query->setObject(numberWithBool(true), kSecReturnData);
//   Id result;
//   status = SecItemCopyMatching(query, &result);                // result: the NSData "s3cret"
//
// Contract:
// - Generic-password items only (kSecClassGenericPassword); another class answers errSecUnimplemented, a query
//   without a class or with a value of the wrong kind errSecParam.
// - An item's identity is (class, access group, service, account); absent service and account are stored as empty
//   texts. Adding an existing identity answers errSecDuplicateItem. Items match a query on every identity attribute
//   the query names; a query without an access group matches every group the application is entitled to. Matches
//   come back in the order the items were added.
// - Entitlements: the application may use the groups listed under "keychain-access-groups" in the main bundle's
//   information dictionary, and the group made of its "AppIdentifierPrefix" and bundle identifier. A query naming
//   any other group answers errSecMissingEntitlement and touches nothing.
// - Match limit one (the default) or all. Results: nothing when neither kSecReturnData nor kSecReturnAttributes is
//   asked for; the value's NSData when only data is asked for; else a dictionary of the item's attributes (class,
//   group, service, account, accessibility, with kSecValueData when data is asked for). Match all gives a list of
//   these. No match answers errSecItemNotFound.
// - SecItemUpdate changes every item matching the query to the given attributes (value data, accessibility,
//   service, account); SecItemDelete removes every matching item. Both answer errSecItemNotFound for no match.
// - Storage: the folder named by CR_KEYCHAIN_DIR, else $XDG_DATA_HOME/crkit/keychain, else
//   ~/.local/share/crkit/keychain; read at every call, so a process may move to another folder. The folder is made
//   (and kept) 0700, the database "keychain.db" with its journal files 0600, whatever the umask. Writes are durable
//   when the call returns (write-ahead journal, full synchronous writes) and deleted values are overwritten.
// - Values are encrypted at rest with a 32-byte key in "keychain.key" beside the database, made once from the
//   system's secure random source. Services, accounts, groups and accessibility are stored readable, so that items
//   can be listed without the key. A value whose key file is missing, or whose authentication fails (a changed
//   byte, a value moved to another item), answers errSecDecode; a write while items exist and the key file is
//   missing answers errSecDecode too, so a new key is never made over old data.
// - Accessibility is stored and returned but not enforced: this machine has no locked state.
// - Safe from any thread and from several processes at once (SQLite's locking with a busy timeout). A child made by
//   fork() opens the store afresh and never uses its parent's connection.
#pragma once

#include "platform/foundation/collections/NSDictionary.h"
#include "platform/keychain/SecBase.h"

#include <string>

// Query and attribute keys, with the platform's own key texts.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecAttrAccessGroup = "agrp";
inline constexpr const char* kSecAttrService = "svce";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrAccessible = "pdmn";
inline constexpr const char* kSecValueData = "v_Data";
inline constexpr const char* kSecMatchLimit = "m_Limit";
inline constexpr const char* kSecReturnData = "r_Data";
inline constexpr const char* kSecReturnAttributes = "r_Attributes";

// Values.
inline constexpr const char* kSecClassGenericPassword = "genp";
inline constexpr const char* kSecMatchLimitOne = "m_LimitOne";
inline constexpr const char* kSecMatchLimitAll = "m_LimitAll";
inline constexpr const char* kSecAttrAccessibleWhenUnlocked = "ak";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlock = "ck";
inline constexpr const char* kSecAttrAccessibleWhenUnlockedThisDeviceOnly = "aku";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "cku";
inline constexpr const char* kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly = "akpu";

// `result` (optional) receives what the query asks for; it is left untouched on failure.
OSStatus SecItemAdd(const Ref<NSDictionary>& attributes, Id* result);
OSStatus SecItemCopyMatching(const Ref<NSDictionary>& query, Id* result);
OSStatus SecItemUpdate(const Ref<NSDictionary>& query, const Ref<NSDictionary>& attributesToUpdate);
OSStatus SecItemDelete(const Ref<NSDictionary>& query);

// The folder the store uses now (see the contract above).
std::string SecItemStoreDirectory();
