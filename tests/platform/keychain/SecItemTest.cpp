// The item store behind the keychain calls: queries, statuses, entitlements, encryption at rest, file modes and
// crash safety.
#include "platform/keychain/SecItem.h"
#include "KeychainTestSupport.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/NSData.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

namespace {

const bool kBundleSet = useKeychainTestBundle();

Ref<NSData> bytes(const std::string& text) {
  return NSData::dataWithBytes(text.data(), text.size());
}

std::string text(const Id& data) {
  auto* d = dynamic_cast<const NSData*>(data.get());
  return d ? std::string(reinterpret_cast<const char*>(d->bytes()), d->length()) : "<not data>";
}

Ref<NSMutableDictionary> itemQuery(const std::string& group, const std::string& service, const std::string& account) {
  auto query = NSMutableDictionary::dictionary();
  query->setObject(Str(kSecClassGenericPassword), kSecClass);
  query->setObject(Str(group), kSecAttrAccessGroup);
  query->setObject(Str(service), kSecAttrService);
  query->setObject(Str(account), kSecAttrAccount);
  return query;
}

OSStatus add(const std::string& account, const std::string& value, const std::string& service = "svc",
             const std::string& group = kTestSharedGroup) {
  auto query = itemQuery(group, service, account);
  query->setObject(bytes(value), kSecValueData);
  return SecItemAdd(query, nullptr);
}

OSStatus read(const std::string& account, std::string* value, const std::string& service = "svc",
              const std::string& group = kTestSharedGroup) {
  auto query = itemQuery(group, service, account);
  query->setObject(NSNumber::numberWithBool(true), kSecReturnData);
  Id result;
  const OSStatus status = SecItemCopyMatching(query, &result);
  if (status == errSecSuccess)
    *value = text(result);
  return status;
}

OSStatus update(const std::string& account, const std::string& value, const std::string& service = "svc") {
  auto changes = NSMutableDictionary::dictionary();
  changes->setObject(bytes(value), kSecValueData);
  return SecItemUpdate(itemQuery(kTestSharedGroup, service, account), changes);
}

// Update when present, add otherwise.
OSStatus write(const std::string& account, const std::string& value) {
  const OSStatus status = update(account, value);
  return status == errSecItemNotFound ? add(account, value) : status;
}

// Runs SQL on the store's database directly, as an attacker or a damaged disk would change it.
void alterDatabase(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

void setBox(const std::string& path, const std::string& account, const std::vector<std::uint8_t>& box) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "UPDATE items SET data = ? WHERE acct = ?", -1, &statement, nullptr);
  sqlite3_bind_blob(statement, 1, box.data(), static_cast<int>(box.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(statement, 2, account.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

std::vector<std::uint8_t> storedBox(const std::string& path, const std::string& account) {
  sqlite3* db = nullptr;
  std::vector<std::uint8_t> box;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    return box;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT data FROM items WHERE acct = ?", -1, &statement, nullptr);
  sqlite3_bind_text(statement, 1, account.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
    box.assign(p, p + sqlite3_column_bytes(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return box;
}

using SecItemStoreTest = KeychainFolderTest;

TEST_F(SecItemStoreTest, AddedValuesReadBackAndMatchAllKeepsTheOrderOfAdding) {
  for (const char* account : {"zeta", "alpha", "mid"})
    ASSERT_EQ(add(account, std::string("value of ") + account), errSecSuccess);
  std::string value;
  ASSERT_EQ(read("alpha", &value), errSecSuccess);
  EXPECT_EQ(value, "value of alpha");

  auto query = NSMutableDictionary::dictionary();
  query->setObject(Str(kSecClassGenericPassword), kSecClass);
  query->setObject(Str(kTestSharedGroup), kSecAttrAccessGroup);
  query->setObject(Str(kSecMatchLimitAll), kSecMatchLimit);
  query->setObject(NSNumber::numberWithBool(true), kSecReturnAttributes);
  query->setObject(NSNumber::numberWithBool(true), kSecReturnData);
  Id result;
  ASSERT_EQ(SecItemCopyMatching(query, &result), errSecSuccess);
  auto list = std::dynamic_pointer_cast<NSArray>(result);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count(), 3u);
  const char* expected[] = {"zeta", "alpha", "mid"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto attributes = std::dynamic_pointer_cast<NSDictionary>(list->objectAtIndex(i));
    ASSERT_TRUE(attributes);
    EXPECT_EQ(describe(attributes->objectForKey(std::string_view(kSecAttrAccount)).get()), expected[i]);
    EXPECT_EQ(describe(attributes->objectForKey(std::string_view(kSecAttrService)).get()), "svc");
    EXPECT_EQ(describe(attributes->objectForKey(std::string_view(kSecAttrAccessGroup)).get()), kTestSharedGroup);
    EXPECT_EQ(describe(attributes->objectForKey(std::string_view(kSecClass)).get()), kSecClassGenericPassword);
    EXPECT_EQ(text(attributes->objectForKey(std::string_view(kSecValueData))), std::string("value of ") + expected[i]);
  }
}

TEST_F(SecItemStoreTest, IdentityIsClassGroupServiceAndAccount) {
  ASSERT_EQ(add("key", "one"), errSecSuccess);
  EXPECT_EQ(add("key", "again"), errSecDuplicateItem);
  EXPECT_EQ(add("key", "other service", "svc2"), errSecSuccess);
  EXPECT_EQ(add("key", "other group", "svc", kTestExtraGroup), errSecSuccess);
  std::string value;
  ASSERT_EQ(read("key", &value), errSecSuccess);
  EXPECT_EQ(value, "one");
  ASSERT_EQ(read("key", &value, "svc2"), errSecSuccess);
  EXPECT_EQ(value, "other service");
  ASSERT_EQ(read("key", &value, "svc", kTestExtraGroup), errSecSuccess);
  EXPECT_EQ(value, "other group");
}

TEST_F(SecItemStoreTest, UpdateAndDeleteReportMissingItems) {
  EXPECT_EQ(update("absent", "x"), errSecItemNotFound);
  EXPECT_EQ(SecItemDelete(itemQuery(kTestSharedGroup, "svc", "absent")), errSecItemNotFound);
  std::string value = "untouched";
  EXPECT_EQ(read("absent", &value), errSecItemNotFound);
  EXPECT_EQ(value, "untouched");

  ASSERT_EQ(add("key", "old"), errSecSuccess);
  ASSERT_EQ(update("key", "new"), errSecSuccess);
  ASSERT_EQ(read("key", &value), errSecSuccess);
  EXPECT_EQ(value, "new");
  ASSERT_EQ(SecItemDelete(itemQuery(kTestSharedGroup, "svc", "key")), errSecSuccess);
  EXPECT_EQ(read("key", &value), errSecItemNotFound);
}

TEST_F(SecItemStoreTest, EveryCallOnAGroupOutsideTheEntitlementsIsRefused) {
  ASSERT_EQ(add("key", "mine"), errSecSuccess);
  for (const char* group : {kForeignGroup, "TEAM123456.", "com.corvane.shared", ""}) {
    SCOPED_TRACE(group);
    auto query = itemQuery(group, "svc", "key");
    auto withData = query->mutableCopy();
    withData->setObject(bytes("intruder"), kSecValueData);
    EXPECT_EQ(SecItemAdd(withData, nullptr), errSecMissingEntitlement);
    Id result;
    EXPECT_EQ(SecItemCopyMatching(query, &result), errSecMissingEntitlement);
    EXPECT_FALSE(result);
    auto changes = NSMutableDictionary::dictionary();
    changes->setObject(bytes("intruder"), kSecValueData);
    EXPECT_EQ(SecItemUpdate(query, changes), errSecMissingEntitlement);
    EXPECT_EQ(SecItemDelete(query), errSecMissingEntitlement);
  }
  // The prefix with the bundle identifier is the application's own group, listed or not.
  EXPECT_EQ(add("key", "private", "svc", kTestPrivateGroup), errSecSuccess);
  std::string value;
  ASSERT_EQ(read("key", &value), errSecSuccess);
  EXPECT_EQ(value, "mine");
}

TEST_F(SecItemStoreTest, MalformedQueriesAreParameterErrors) {
  struct Case {
    const char* name;
    const char* key; // the entry to change
    Id value;        // nullptr removes it
    OSStatus expected;
  };
  const Case cases[] = {
      {"no class", kSecClass, nullptr, errSecParam},
      {"class not a text", kSecClass, Num(1), errSecParam},
      {"another class", kSecClass, Str("inet"), errSecUnimplemented},
      {"service not a text", kSecAttrService, Num(7), errSecParam},
      {"account not a text", kSecAttrAccount, bytes("k"), errSecParam},
      {"group not a text", kSecAttrAccessGroup, Num(2), errSecParam},
      {"value not data", kSecValueData, Str("text"), errSecParam},
      {"unknown match limit", kSecMatchLimit, Str("m_LimitSome"), errSecParam},
      {"return flag not a number", kSecReturnData, Str("yes"), errSecParam},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto query = itemQuery(kTestSharedGroup, "svc", "key");
    if (c.value)
      query->setObject(c.value, c.key);
    else
      query->removeObjectForKey(Str(c.key));
    EXPECT_EQ(SecItemAdd(query, nullptr), c.expected);
    Id result;
    EXPECT_EQ(SecItemCopyMatching(query, &result), c.expected);
    EXPECT_FALSE(result);
    EXPECT_EQ(SecItemDelete(query), c.expected);
  }
  EXPECT_EQ(SecItemAdd(nullptr, nullptr), errSecParam);
}

TEST_F(SecItemStoreTest, FolderIsPrivateAndEveryFileOwnerOnlyWhateverTheUmask) {
  const mode_t previous = ::umask(0);
  ASSERT_EQ(add("key", "value"), errSecSuccess);
  ::umask(previous);
  EXPECT_EQ(mode(folder_), 0700u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    names.push_back(entry.path().filename().string());
    EXPECT_EQ(mode(entry.path().string()), 0600u) << entry.path();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"keychain.db", "keychain.db-shm", "keychain.db-wal", "keychain.key"}));
  EXPECT_EQ(std::filesystem::file_size(file("keychain.key")), 32u);
}

TEST_F(SecItemStoreTest, NoWrittenSecretAppearsInTheStoresFiles) {
  const std::string secrets[] = {"SECRET-alpha-5f2c9e", "SECRET-beta-77aa01", "SECRET-gamma-0c0c0c"};
  for (std::size_t i = 0; i < 3; ++i)
    ASSERT_EQ(add("account" + std::to_string(i), secrets[i]), errSecSuccess);
  // An overwritten and a deleted value must not linger either.
  ASSERT_EQ(update("account0", "SECRET-replacement-9911"), errSecSuccess);
  ASSERT_EQ(SecItemDelete(itemQuery(kTestSharedGroup, "svc", "account1")), errSecSuccess);
  const std::string all = everyFileContent();
  for (const auto& secret : secrets)
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  EXPECT_EQ(all.find("SECRET-replacement-9911"), std::string::npos);
  EXPECT_EQ(all.find("SECRET-"), std::string::npos);
  // Services and accounts are kept readable, so the store can be listed without the key.
  EXPECT_NE(all.find("account2"), std::string::npos);
}

// Opens a stored value with OpenSSL directly, following the documented layout: nonce (12) || ciphertext || tag (16),
// AES-256-GCM, associated data = each of class, group, service, account as a 32-bit big-endian length and its bytes.
TEST_F(SecItemStoreTest, StoredValuesOpenWithAnIndependentAesGcmReader) {
  const std::string secret = "independently readable";
  ASSERT_EQ(add("acct", secret, "svc"), errSecSuccess);
  const std::string keyText = readAll(file("keychain.key"));
  ASSERT_EQ(keyText.size(), 32u);
  const auto box = storedBox(file("keychain.db"), "acct");
  ASSERT_EQ(box.size(), 12 + secret.size() + 16);

  std::vector<std::uint8_t> aad;
  for (std::string part :
       {std::string("genp"), std::string(kTestSharedGroup), std::string("svc"), std::string("acct")}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      aad.push_back(static_cast<std::uint8_t>(part.size() >> shift));
    aad.insert(aad.end(), part.begin(), part.end());
  }
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                               reinterpret_cast<const unsigned char*>(keyText.data()), box.data()),
            1);
  int n = 0;
  ASSERT_EQ(EVP_DecryptUpdate(context, nullptr, &n, aad.data(), static_cast<int>(aad.size())), 1);
  std::string plain(secret.size(), '\0');
  ASSERT_EQ(EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &n, box.data() + 12,
                              static_cast<int>(secret.size())),
            1);
  std::vector<std::uint8_t> tag(box.end() - 16, box.end());
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data()), 1);
  EXPECT_EQ(EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + n, &n), 1);
  EVP_CIPHER_CTX_free(context);
  EXPECT_EQ(plain, secret);

  // A fresh nonce per write: writing the same value again seals it differently.
  ASSERT_EQ(update("acct", secret), errSecSuccess);
  const auto again = storedBox(file("keychain.db"), "acct");
  EXPECT_NE(std::vector<std::uint8_t>(again.begin(), again.begin() + 12),
            std::vector<std::uint8_t>(box.begin(), box.begin() + 12));
}

TEST_F(SecItemStoreTest, ChangedOrMovedCiphertextGivesTheDecodeStatusNotBytes) {
  ASSERT_EQ(add("first", "first secret value"), errSecSuccess);
  ASSERT_EQ(add("second", "second secret value"), errSecSuccess);
  const std::string db = file("keychain.db");
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"flipped ciphertext byte",
       [&] {
         auto box = storedBox(db, "first");
         box[14] ^= 0x01;
         setBox(db, "first", box);
       }},
      {"flipped tag byte",
       [&] {
         auto box = storedBox(db, "first");
         box.back() ^= 0x80;
         setBox(db, "first", box);
       }},
      {"value moved from another item", [&] { setBox(db, "first", storedBox(db, "second")); }},
      {"item renamed", [&] { alterDatabase(db, "UPDATE items SET svce = 'other' WHERE acct = 'first'"); }},
      {"truncated value",
       [&] { alterDatabase(db, "UPDATE items SET data = substr(data, 1, 20) WHERE acct = 'first'"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    std::string value = "untouched";
    const std::string service = std::string(c.name) == "item renamed" ? "other" : "svc";
    EXPECT_EQ(read("first", &value, service), errSecDecode);
    EXPECT_EQ(value, "untouched");
    // Listing without values still works, and the other item is intact.
    auto list = itemQuery(kTestSharedGroup, service, "first");
    list->setObject(NSNumber::numberWithBool(true), kSecReturnAttributes);
    Id attributes;
    EXPECT_EQ(SecItemCopyMatching(list, &attributes), errSecSuccess);
    ASSERT_EQ(read("second", &value), errSecSuccess);
    EXPECT_EQ(value, "second secret value");
    // A write replaces the damaged value.
    ASSERT_EQ(SecItemDelete(itemQuery(kTestSharedGroup, service, "first")), errSecSuccess);
    ASSERT_EQ(add("first", "first secret value"), errSecSuccess);
  }
}

TEST_F(SecItemStoreTest, AMissingKeyFileFailsReadsAndWritesAndIsNeverReplacedOverOldData) {
  ASSERT_EQ(add("key", "sealed with the first key"), errSecSuccess);
  const std::string firstKey = readAll(file("keychain.key"));
  ASSERT_EQ(::rename(file("keychain.key").c_str(), (root_ + "/saved.key").c_str()), 0);

  std::string value = "untouched";
  EXPECT_EQ(read("key", &value), errSecDecode);
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(update("key", "new"), errSecDecode);
  EXPECT_EQ(add("other", "new"), errSecDecode);
  EXPECT_FALSE(std::filesystem::exists(file("keychain.key")));

  // With the key back, the old value is there as it was.
  ASSERT_EQ(::rename((root_ + "/saved.key").c_str(), file("keychain.key").c_str()), 0);
  ASSERT_EQ(read("key", &value), errSecSuccess);
  EXPECT_EQ(value, "sealed with the first key");

  // A damaged key file is not replaced either.
  { std::ofstream(file("keychain.key"), std::ios::trunc) << "short"; }
  EXPECT_EQ(read("key", &value), errSecDecode);
  EXPECT_EQ(add("other", "new"), errSecDecode);
  EXPECT_EQ(readAll(file("keychain.key")), "short");

  // Once no item is left, the next write makes a new key.
  ASSERT_EQ(SecItemDelete(itemQuery(kTestSharedGroup, "svc", "key")), errSecSuccess);
  ASSERT_EQ(::unlink(file("keychain.key").c_str()), 0);
  ASSERT_EQ(add("fresh", "value"), errSecSuccess);
  EXPECT_EQ(readAll(file("keychain.key")).size(), 32u);
  EXPECT_NE(readAll(file("keychain.key")), firstKey);
  ASSERT_EQ(read("fresh", &value), errSecSuccess);
  EXPECT_EQ(value, "value");
}

TEST_F(SecItemStoreTest, ValuesWrittenByOneProcessAreReadByTheNext) {
  const ProcessResult child = runInChild([&](int) {
    return add("shared", "from the child") == errSecSuccess && add("second", "too") == errSecSuccess ? 0 : 1;
  });
  ASSERT_EQ(child.exitStatus, 0);
  std::string value;
  ASSERT_EQ(read("shared", &value), errSecSuccess);
  EXPECT_EQ(value, "from the child");
  ASSERT_EQ(read("second", &value), errSecSuccess);
  EXPECT_EQ(value, "too");
}

// A writer killed with SIGKILL at any point leaves every key with a whole value it wrote, and the store opens.
TEST_F(SecItemStoreTest, WritersKilledMidWayLeaveWholeOldOrNewValues) {
  constexpr int kKeys = 6;
  const std::regex shape("value-of-(\\d)-round-(\\d+)-[x]{200}");
  std::map<int, long> lastRound; // per key, the round seen after the previous kill
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The writer reports each finished write with one byte.
    ChildProcess writer([&](int progress) {
      for (long round = 0;; ++round)
        for (int k = 0; k < kKeys; ++k) {
          const std::string value = "value-of-" + std::to_string(k) + "-round-" +
                                    std::to_string(attempt * 100000 + round) + "-" + std::string(200, 'x');
          if (write("key" + std::to_string(k), value) != errSecSuccess)
            return 3;
          const char done = 1;
          if (::write(progress, &done, 1) != 1)
            return 4;
        }
    });
    // Let it get through a varying number of writes, then kill it in the middle of the next one.
    const std::size_t target = 3 + static_cast<std::size_t>(attempt) * 5;
    ASSERT_TRUE(writer.readUntil(std::string(target, '\1'))) << "the writer stopped early";
    writer.signal(SIGKILL);
    ASSERT_EQ(writer.wait().termSignal, SIGKILL);

    // Checked in a fresh process, as the next start of the application would.
    const ProcessResult checker = runInChild([&](int report) {
      std::string out;
      for (int k = 0; k < kKeys; ++k) {
        std::string value;
        const OSStatus s = read("key" + std::to_string(k), &value);
        out += std::to_string(k) + " " + std::to_string(s) + " " + value + "\n";
      }
      (void)!::write(report, out.data(), out.size());
      return 0;
    });
    std::istringstream in(checker.output);
    int checked = 0;
    for (std::string line; std::getline(in, line); ++checked) {
      std::istringstream fields(line);
      int k = 0;
      OSStatus s = 0;
      std::string value;
      fields >> k >> s >> value;
      if (s == errSecItemNotFound) {
        EXPECT_FALSE(lastRound.count(k)) << "key " << k << " lost its value after attempt " << attempt;
        continue;
      }
      ASSERT_EQ(s, errSecSuccess) << line;
      std::smatch match;
      ASSERT_TRUE(std::regex_match(value, match, shape)) << "torn value: " << value;
      EXPECT_EQ(std::stoi(match[1]), k);
      const long round = std::stol(match[2]);
      if (lastRound.count(k)) {
        EXPECT_GE(round, lastRound[k]) << "key " << k << " went back to an older value";
      }
      lastRound[k] = round;
    }
    EXPECT_EQ(checked, kKeys);
  }
  EXPECT_EQ(lastRound.size(), static_cast<std::size_t>(kKeys));
}

} // namespace
