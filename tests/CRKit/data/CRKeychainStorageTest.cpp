// CRKeychainStorage and CRKeychainAccessGroup over the item store: queries, the write and fetch rules, errors,
// entitlements, the default groups of other applications (in child processes) and the cr-keychain tool.
#include "CRKit/data/CRKeychainStorage.h"
#include "CRKit/diagnostics/logging/CRLogger.h"
#include "CRKit/errors/NSError+CRKit.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/keychain/SecItem.h"
#include "tests/platform/keychain/KeychainTestSupport.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

// Initializing a namespace-scope constant runs useKeychainTestBundle during static initialization,
// before any fixture or test body, so every test starts with the test bundle in place.
const bool kBundleSet = useKeychainTestBundle();

// Copies exactly the string's characters, with no terminator: bytes("one") has length 3.
Ref<NSData> bytes(const std::string& text) {
  return NSData::dataWithBytes(text.data(), text.size());
}

std::string text(const Ref<NSData>& data) {
  return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : "<none>";
}

// Keeps the array's order, so comparisons against a vector check the order of the elements as well
// as the elements themselves.
std::vector<std::string> texts(const Ref<NSArray>& list) {
  std::vector<std::string> out;
  for (const auto& item : list->objects())
    out.push_back(describe(item.get()));
  return out;
}

// Follows the dictionary's iteration order; the query tests compare against insertion order, so
// they also check that order is kept.
std::vector<std::string> keysOf(const Ref<NSDictionary>& dictionary) {
  std::vector<std::string> out;
  for (const auto& [key, value] : *dictionary)
    out.push_back(describe(key.get()));
  return out;
}

// A group object made without the entitlement probe, for driving the storage into the store's refusals.
Ref<CRKeychainAccessGroup> unentitledGroup() {
  // Built with make_shared, so the entitlement probe in initWithIdentifier never runs and the
  // foreign group exists; every store call through it then returns errSecMissingEntitlement.
  return std::make_shared<CRKeychainAccessGroup>(Str(kForeignGroup));
}

// Records each logged message as "level file message", so a test can search for one exact line.
class CapturingTarget : public CRLoggerTarget {
public:
  void outputString(std::string_view message, const char* file, std::int32_t, std::uint64_t level,
                    std::string_view) override {
    // The lock keeps appends to lines serialized in case the logger calls the target from more
    // than one thread.
    std::lock_guard lock(mutex);
    lines.push_back(std::to_string(level) + " " + file + " " + std::string(message));
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Each test gets a storage for one service in the test shared group and a capture of the shared
// logger. The base fixture provides root_, folder_ and file(), which the tests use to reach the
// store's files.
class CRKeychainStorageTest : public KeychainFolderTest {
protected:
  void SetUp() override {
    // The base setup runs first, so its store folder is in place before initWithIdentifier runs
    // its entitlement probe against the store.
    KeychainFolderTest::SetUp();
    group_ = CRKeychainAccessGroup::initWithIdentifier(Str(kTestSharedGroup));
    storage_ = CRKeychainStorage::initWithService(Str("com.corvane.tests.tokens"), group_);
    log_ = std::make_shared<CapturingTarget>();
    // The shared logger outlives the test, so the target is removed again in TearDown; otherwise
    // later tests would keep adding lines to it.
    CRLogger::sharedLogger().registerTarget(log_, 0);
  }
  void TearDown() override {
    // Unregistering comes before the base teardown, which reverses the order used in SetUp.
    CRLogger::sharedLogger().unregisterTarget(log_);
    KeychainFolderTest::TearDown();
  }

  Ref<CRKeychainAccessGroup> group_;
  Ref<CRKeychainStorage> storage_;
  Ref<CapturingTarget> log_;
};

// The class and the access group are always present. The service and the account are added only
// when given, and always in the order class, group, service, account.
TEST_F(CRKeychainStorageTest, BasicQueriesHoldTheirEntriesInOrderAndOnlyWhenGiven) {
  struct Case {
    Ref<NSString> service, key;
    std::vector<std::string> keys;
  };
  // The last case shows that an empty string still counts as given: only nullptr leaves an entry
  // out.
  const Case cases[] = {
      {Str("svc"), Str("k"), {kSecClass, kSecAttrAccessGroup, kSecAttrService, kSecAttrAccount}},
      {Str("svc"), nullptr, {kSecClass, kSecAttrAccessGroup, kSecAttrService}},
      {nullptr, Str("k"), {kSecClass, kSecAttrAccessGroup, kSecAttrAccount}},
      {nullptr, nullptr, {kSecClass, kSecAttrAccessGroup}},
      {Str(""), Str(""), {kSecClass, kSecAttrAccessGroup, kSecAttrService, kSecAttrAccount}},
  };
  for (const auto& c : cases) {
    // The static form takes the group identifier as a plain string, here "G", and puts it under
    // kSecAttrAccessGroup unchanged.
    auto query = CRKeychainStorage::basicQueryDictionaryWithAccessGroupID(Str("G"), c.service, c.key);
    EXPECT_EQ(keysOf(query), c.keys);
    EXPECT_EQ(describe(query->objectForKey(std::string_view(kSecClass)).get()), kSecClassGenericPassword);
    EXPECT_EQ(describe(query->objectForKey(std::string_view(kSecAttrAccessGroup)).get()), "G");
    if (c.key) {
      EXPECT_EQ(describe(query->objectForKey(std::string_view(kSecAttrAccount)).get()), c.key->string());
    }
  }
  // The instance form takes the service from the storage and the identifier from its group, then
  // adds the account for the key.
  auto own = storage_->basicQueryDictionaryWithKey("token");
  EXPECT_EQ(keysOf(own), (std::vector<std::string>{kSecClass, kSecAttrAccessGroup, kSecAttrService, kSecAttrAccount}));
  EXPECT_EQ(describe(own->objectForKey(std::string_view(kSecAttrService)).get()), "com.corvane.tests.tokens");
  EXPECT_EQ(describe(own->objectForKey(std::string_view(kSecAttrAccessGroup)).get()), kTestSharedGroup);
  // Without a key there is no account entry, so this query matches every item of the service.
  EXPECT_EQ(keysOf(storage_->basicQueryDictionary()),
            (std::vector<std::string>{kSecClass, kSecAttrAccessGroup, kSecAttrService}));
}

TEST_F(CRKeychainStorageTest, MissingKeysReadAsNoneAndDeleteSuccessfully) {
  // The output is filled with "stale" beforehand, which proves that a miss clears it instead of
  // leaving it untouched.
  Ref<NSData> data = bytes("stale");
  Ref<Error> error;
  // A missing item is a success with null data and no error. Deleting a missing item is also a
  // success.
  EXPECT_TRUE(storage_->dataForKey("never-written", &data, &error));
  EXPECT_FALSE(data);
  EXPECT_FALSE(error);
  EXPECT_TRUE(storage_->deleteItemForKey("never-written", &error));
  EXPECT_FALSE(error);
  // The convenience read returns null for an absent item rather than throwing.
  EXPECT_FALSE(storage_->data("never-written"));
}

TEST_F(CRKeychainStorageTest, SecondWriteUpdatesTheItemInPlace) {
  ASSERT_TRUE(storage_->setData(bytes("one"), "a"));
  ASSERT_TRUE(storage_->setData(bytes("b-value"), "b"));
  Ref<Error> error;
  // "a" already exists, so this write goes through the update path; the error, if any, is printed
  // on failure.
  ASSERT_TRUE(storage_->setData(bytes("two"), "a", &error)) << describe(error.get());
  EXPECT_EQ(text(storage_->data("a")), "two");
  // An update keeps the item where it was; a delete and add would have moved "a" behind "b".
  EXPECT_EQ(texts(storage_->allKeysWithError()), (std::vector<std::string>{"a", "b"}));

  // The write goes to the existing item with the storage's accessibility.
  auto query = storage_->basicQueryDictionaryWithKey("a")->mutableCopy();
  // kSecReturnAttributes makes the match return the attribute dictionary in place of the data.
  query->setObject(NSNumber::numberWithBool(true), kSecReturnAttributes);
  Id attributes;
  // This calls SecItemCopyMatching directly, bypassing the storage, to see the accessibility
  // attribute, which the storage does not return.
  ASSERT_EQ(SecItemCopyMatching(query, &attributes), errSecSuccess);
  EXPECT_EQ(
      describe(
          std::static_pointer_cast<NSDictionary>(attributes)->objectForKey(std::string_view(kSecAttrAccessible)).get()),
      kSecAttrAccessibleAfterFirstUnlock);
}

TEST_F(CRKeychainStorageTest, AbsentDataDeletesWithoutEverMakingAnError) {
  ASSERT_TRUE(storage_->setData(bytes("secret"), "k"));
  Ref<Error> error;
  // Null data means delete. On a successful delete the error stays null and the value is gone.
  EXPECT_TRUE(storage_->setData(nullptr, "k", &error));
  EXPECT_FALSE(error);
  EXPECT_FALSE(storage_->data("k"));
  // Also when the delete fails: the result is the failure, with no error object.
  auto refused = std::make_shared<CRKeychainStorage>(Str("svc"), unentitledGroup());
  EXPECT_FALSE(refused->setData(nullptr, "k", &error));
  EXPECT_FALSE(error);
}

TEST_F(CRKeychainStorageTest, DeleteAllOnAnEmptyServiceSucceedsAndLeavesNothing) {
  Ref<Error> error;
  // Deleting everything from a service that has no items is already a success.
  EXPECT_TRUE(storage_->deleteAllItemsWithError(&error));
  ASSERT_TRUE(storage_->setData(bytes("1"), "x"));
  ASSERT_TRUE(storage_->setData(bytes("2"), "y"));
  EXPECT_TRUE(storage_->deleteAllItemsWithError(&error));
  EXPECT_FALSE(error);
  // After a delete-all, both listings return empty collections rather than null, so a null result
  // always means failure.
  auto keys = storage_->allKeysWithError(&error);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->count(), 0u);
  auto items = storage_->allItemsWithError(&error);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->count(), 0u);
  // A second delete-all on the now-empty service still succeeds.
  EXPECT_TRUE(storage_->deleteAllItemsWithError(&error));
}

TEST_F(CRKeychainStorageTest, StoragesOfDifferentServicesSeeOnlyTheirOwnKeys) {
  auto other = CRKeychainStorage::initWithService(Str("com.corvane.tests.other"), group_);
  ASSERT_TRUE(storage_->setData(bytes("mine"), "shared-name"));
  ASSERT_TRUE(storage_->setData(bytes("only mine"), "mine-only"));
  ASSERT_TRUE(other->setData(bytes("theirs"), "shared-name"));
  // Keys come back in write order. The other service's item with the same account name is not
  // listed, because the service is part of the query.
  EXPECT_EQ(texts(storage_->allKeysWithError()), (std::vector<std::string>{"shared-name", "mine-only"}));
  EXPECT_EQ(texts(other->allKeysWithError()), (std::vector<std::string>{"shared-name"}));
  EXPECT_EQ(text(other->data("shared-name")), "theirs");
  EXPECT_FALSE(other->data("mine-only"));

  // allItems maps each key to its data, in the same order as the key listing.
  auto items = storage_->allItemsWithError();
  ASSERT_TRUE(items);
  EXPECT_EQ(keysOf(items), (std::vector<std::string>{"shared-name", "mine-only"}));
  EXPECT_EQ(text(std::dynamic_pointer_cast<NSData>(items->objectForKey("shared-name"))), "mine");

  // A delete-all only reaches its own service; this storage's two keys survive.
  ASSERT_TRUE(other->deleteAllItemsWithError());
  EXPECT_EQ(texts(storage_->allKeysWithError()), (std::vector<std::string>{"shared-name", "mine-only"}));

  ASSERT_TRUE(other->setData(bytes("back"), "k"));
  // Services are listed once each, across the whole group. The test sorts them because it does not
  // depend on their order.
  auto services = CRKeychainStorage::allServicesWithAccessGroup(group_);
  ASSERT_TRUE(services);
  auto names = texts(services->allObjects());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"com.corvane.tests.other", "com.corvane.tests.tokens"}));
  // Another group has its own services.
  auto extra = CRKeychainAccessGroup::initWithIdentifier(Str(kTestExtraGroup));
  // The extra group holds no items, so it reports no services, even though the tests' services
  // exist in another group.
  EXPECT_EQ(CRKeychainStorage::allServicesWithAccessGroup(extra)->count(), 0u);
}

// Every failing operation reports its own description, with the keychain status underneath.
TEST_F(CRKeychainStorageTest, FailuresCarryTheOperationsDescriptionAndTheStatus) {
  // Every call through this storage reaches the store and is refused with
  // errSecMissingEntitlement.
  auto refused = std::make_shared<CRKeychainStorage>(Str("svc"), unentitledGroup());
  struct Case {
    const char* name;
    std::function<bool(Ref<Error>*)> run;
    const char* description;
  };
  // Each case runs one operation and gives the top-level description it must produce. The three
  // whole-group listings share one description and carry no key.
  const Case cases[] = {
      {"write", [&](Ref<Error>* e) { return refused->setData(bytes("v"), "k1", e); },
       "Unable to add keychain item with key k1"},
      {"update", [&](Ref<Error>* e) { return refused->updateItemWithData(bytes("v"), "k2", e); },
       "Unable to update keychain item with key k2"},
      {"fetch",
       [&](Ref<Error>* e) {
         // A fetch failure leaves the output at "stale". This differs from a miss, which sets it
         // to null.
         Ref<NSData> data = bytes("stale");
         const bool ok = refused->dataForKey("k3", &data, e);
         EXPECT_EQ(text(data), "stale");
         return ok;
       },
       "Unable to fetch from keychain item with key k3"},
      {"delete", [&](Ref<Error>* e) { return refused->deleteItemForKey("k4", e); },
       "Unable to delete from keychain item with key k4"},
      {"delete all", [&](Ref<Error>* e) { return refused->deleteAllItemsWithError(e); },
       "Unable to delete all items from keychain"},
      {"all keys", [&](Ref<Error>* e) { return refused->allKeysWithError(e) != nullptr; },
       "Unable to fetch from keychain"},
      {"all items", [&](Ref<Error>* e) { return refused->allItemsWithError(e) != nullptr; },
       "Unable to fetch from keychain"},
      {"all services",
       [&](Ref<Error>* e) { return CRKeychainStorage::allServicesWithAccessGroup(unentitledGroup(), e) != nullptr; },
       "Unable to fetch from keychain"},
  };
  // For every operation the error uses the storage's own domain and code. Below it sits the
  // store's status with that status's own message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<Error> error;
    EXPECT_FALSE(c.run(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), CRErrorDomain);
    EXPECT_EQ(error->code(), CRErrorCodeKeychainStorageOperationFailed);
    EXPECT_EQ(describe(cr_errorDescription(error).get()), c.description);
    ASSERT_TRUE(cr_underlyingError(error));
    EXPECT_EQ(cr_underlyingError(error)->code(), errSecMissingEntitlement);
    EXPECT_EQ(describe(cr_errorDescription(cr_underlyingError(error)).get()),
              SecCopyErrorMessageString(errSecMissingEntitlement));
  }
  // The typed read throws the same error.
  try {
    // The typed read reports a failure by throwing ErrorException, rather than returning null as
    // it does for a miss.
    refused->data("k5");
    ADD_FAILURE() << "no error thrown";
  } catch (const ErrorException& e) {
    EXPECT_EQ(describe(cr_errorDescription(e.error()).get()), "Unable to fetch from keychain item with key k5");
  }
}

TEST_F(CRKeychainStorageTest, UndecodableValuesFailWithTheDecodeStatusAndFailedUpdatesKeepTheOldValue) {
  ASSERT_TRUE(storage_->setData(bytes("kept"), "k"));
  // Moving the key file aside leaves the stored item in place but undecodable, so the store
  // answers with errSecDecode.
  ASSERT_EQ(::rename(file("keychain.key").c_str(), (root_ + "/aside.key").c_str()), 0);
  Ref<Error> error;
  Ref<NSData> data;
  // The failed fetch returns false, puts errSecDecode underneath, and leaves data null.
  EXPECT_FALSE(storage_->dataForKey("k", &data, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(cr_underlyingError(error)->code(), errSecDecode);
  EXPECT_FALSE(data);

  error = nullptr;
  // "k" exists, so the write takes the update path and fails there. "fresh" does not exist, so its
  // write takes the add path, which fails too.
  EXPECT_FALSE(storage_->setData(bytes("replacement"), "k", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(describe(cr_errorDescription(error).get()), "Unable to update keychain item with key k");
  EXPECT_EQ(cr_underlyingError(error)->code(), errSecDecode);
  error = nullptr;
  EXPECT_FALSE(storage_->setData(bytes("new"), "fresh", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(describe(cr_errorDescription(error).get()), "Unable to add keychain item with key fresh");
  // The failed add did not create a new key file.
  EXPECT_FALSE(std::filesystem::exists(file("keychain.key")));
  // Keys can still be listed, and the old value comes back with its key.
  EXPECT_EQ(texts(storage_->allKeysWithError()), (std::vector<std::string>{"k"}));
  EXPECT_FALSE(storage_->allItemsWithError(&error));
  // With the key file back, "kept" reads again. This proves the failed update did not overwrite
  // the stored value.
  ASSERT_EQ(::rename((root_ + "/aside.key").c_str(), file("keychain.key").c_str()), 0);
  EXPECT_EQ(text(storage_->data("k")), "kept");
}

TEST_F(CRKeychainStorageTest, AccessGroupsAreValueObjectsCheckedAgainstTheEntitlements) {
  auto a = CRKeychainAccessGroup::initWithIdentifier(Str(kTestExtraGroup));
  auto b = CRKeychainAccessGroup::initWithIdentifier(Str(kTestExtraGroup));
  // Two separate objects made from one identifier are equal and hash alike. An object with a
  // different identifier is not equal.
  EXPECT_NE(a, b);
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->isEqual(group_.get()));
  EXPECT_EQ(a->description(), kTestExtraGroup);

  EXPECT_EQ(CRKeychainAccessGroup::defaultSharedGroup()->identifier()->string(), kTestSharedGroup);
  EXPECT_EQ(CRKeychainAccessGroup::defaultPrivateGroup()->identifier()->string(), kTestPrivateGroup);
  // The prefix comes from the test bundle and is put in front of the suffix unchanged.
  EXPECT_EQ(CRKeychainAccessGroup::nameByAddingAppIdentifierPrefixToSuffix("x.y")->string(), "TEAM123456.x.y");
  EXPECT_EQ(CRKeychainStorage::defaultService()->string(), kTestBundleIdentifier);
  // Without an explicit service, a storage uses the bundle identifier, just as defaultService
  // does.
  EXPECT_EQ(CRKeychainStorage::initWithAccessGroup(a)->service()->string(), kTestBundleIdentifier);

  // Each identifier the test bundle is not entitled to makes initWithIdentifier throw. The reason
  // names the failed condition and the group.
  for (const char* foreign : {kForeignGroup, "com.corvane.shared", "TEAM123456.com.corvane.enterprise.shared"}) {
    try {
      CRKeychainAccessGroup::initWithIdentifier(Str(foreign));
      ADD_FAILURE() << "no assertion for " << foreign;
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), NSInternalInconsistencyException);
      EXPECT_NE(e.reason().find("status != errSecMissingEntitlement"), std::string::npos) << e.reason();
      EXPECT_NE(e.reason().find(std::string("Entitlement missing for access group: ") + foreign), std::string::npos)
          << e.reason();
    }
  }
  // The probe itself leaves no item behind.
  EXPECT_EQ(CRKeychainStorage::allServicesWithAccessGroup(a)->count(), 0u);
}

TEST_F(CRKeychainStorageTest, StorageWithoutAServiceFailsItsAssertion) {
  try {
    // A null service breaks the storage's assertion, which is thrown as
    // NSInternalInconsistencyException.
    CRKeychainStorage::initWithService(nullptr, group_);
    ADD_FAILURE() << "no assertion";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), NSInternalInconsistencyException);
    EXPECT_NE(e.reason().find("Assertion failure: service in"), std::string::npos) << e.reason();
    EXPECT_NE(e.reason().find("keychain service cannot be nil"), std::string::npos) << e.reason();
  }
}

TEST_F(CRKeychainStorageTest, ProbeFailuresOtherThanTheEntitlementAreLoggedAndTheGroupIsMade) {
  // A store folder that cannot be made: a file stands where the folder's parent should be.
  { std::ofstream(root_ + "/blocker") << "file"; }
  ::setenv("CR_KEYCHAIN_DIR", (root_ + "/blocker/store").c_str(), 1);
  // The probe now fails for a reason other than a missing entitlement. In that case the group is
  // still made, and the failure is only logged.
  auto group = CRKeychainAccessGroup::initWithIdentifier(Str(kTestExtraGroup));
  ASSERT_TRUE(group);
  bool logged = false;
  // The test matches the whole line, including the level and the file name that the target
  // prepends.
  for (const auto& line : log_->lines)
    logged |= line == std::string("3 CRKeychainStorage Failed checking whether entitlement exists for access group: ") +
                          kTestExtraGroup;
  EXPECT_TRUE(logged);
}

// --- Other applications, each in its own process ---

// Writes a bundle with the given Info.plist entries (XML fragments) into `folder`.
std::string writeBundle(const std::string& folder, const std::string& entries) {
  // create_directories also makes missing parents, and does nothing if the folder already exists.
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the plist is complete on disk
  // before the path is returned.
  std::ofstream(folder + "/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      << entries << "</dict>\n</plist>\n";
  return folder;
}

// An empty identifier writes no CFBundleIdentifier entry, which gives a bundle without an
// identifier.
std::string identifierEntry(const std::string& identifier) {
  return identifier.empty() ? "" : "<key>CFBundleIdentifier</key><string>" + identifier + "</string>\n";
}

// The prefix "P1." and two entitled groups, the shared one and the enterprise shared one, are
// given to the child bundles.
const std::string kPrefixAndGroups = "<key>AppIdentifierPrefix</key><string>P1.</string>\n"
                                     "<key>keychain-access-groups</key><array>"
                                     "<string>P1.com.corvane.shared</string>"
                                     "<string>P1.com.corvane.enterprise.shared</string></array>\n";

// Runs the cr-keychain tool, which makes the default groups of the bundle it runs with.
ProcessResult tool(const std::vector<std::string>& arguments, const std::string& bundle, const std::string& store,
                   const std::string& input = "") {
  std::vector<std::string> command = {CR_KEYCHAIN_TOOL};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // Without input, the tool runs directly, with its bundle and its store folder passed through the
  // environment.
  if (input.empty())
    return runProcess(command, {{"CR_MAIN_BUNDLE", bundle}, {"CR_KEYCHAIN_DIR", store}});
  // Standard input comes from a file, through the shell's redirection.
  const std::string inputFile = store + ".input";
  // The input goes into a file beside the store folder, in binary mode, so the bytes reach the
  // tool unchanged.
  std::ofstream(inputFile, std::ios::binary) << input;
  // exec replaces the shell with the tool, so the exit status is the tool's own. Single quotes
  // keep each argument, even an empty one, as one word.
  std::string line = "exec";
  for (const auto& part : command)
    line += " '" + part + "'";
  line += " < '" + inputFile + "'";
  return runProcess({"/bin/sh", "-c", line}, {{"CR_MAIN_BUNDLE", bundle}, {"CR_KEYCHAIN_DIR", store}});
}

// Any name not listed maps to NSDictionary.
const ClassInfo& classOf(const char* name) {
  if (std::string_view(name) == "NSString")
    return NSString::staticClassInfo();
  if (std::string_view(name) == "NSNumber")
    return NSNumber::staticClassInfo();
  if (std::string_view(name) == "NSArray")
    return NSArray::staticClassInfo();
  return NSDictionary::staticClassInfo();
}

TEST_F(CRKeychainStorageTest, ObjectsAreStoredAsKeyedArchivesAndReadWithTheAllowedClasses) {
  auto settings = NSMutableDictionary::dictionary();
  settings->setObject(Str("dark"), "theme");
  settings->setObject(NSArray::arrayWithObjects({Num(1), Num(2)}), "levels");
  Ref<Error> error;
  // setObject keyed-archives the dictionary and stores the archive bytes as the item's data.
  ASSERT_TRUE(storage_->setObject(settings, "settings", &error)) << describe(error.get());
  Id back;
  // The allowed list must name every class in the object graph: the dictionary, its string keys
  // and values, the array and the numbers.
  ASSERT_TRUE(storage_->objectForKey("settings", &back,
                                     {&NSDictionary::staticClassInfo(), &NSString::staticClassInfo(),
                                      &NSArray::staticClassInfo(), &NSNumber::staticClassInfo()},
                                     &error))
      << describe(error.get());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(settings.get())) << describe(back.get());

  // plistutil, an independent reader, sees the platform's keyed-archive layout in the stored bytes.
  const std::string archive = root_ + "/settings.plist";
  const auto bytes = storage_->data("settings");
  ASSERT_TRUE(bytes);
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->bytes()), static_cast<std::streamsize>(bytes->length()));
  // plistutil converts the stored binary plist to XML. The check then looks for the archiver
  // marker and the string value in that output.
  const auto run = runProcess({"/usr/bin/plistutil", "-i", archive, "-f", "xml"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_NE(run.output.find("<string>NSKeyedArchiver</string>"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("<string>dark</string>"), std::string::npos) << run.output;

  // Typed reads.
  ASSERT_TRUE(storage_->setObject(Str("just text"), "text"));
  auto textBack = storage_->object<NSString>("text");
  ASSERT_TRUE(textBack);
  EXPECT_EQ(textBack->string(), "just text");
  // A typed read of an absent key returns null, and does not throw.
  EXPECT_FALSE(storage_->object<NSString>("never written"));
  Id none = Str("stale");
  // A miss counts as success and sets the output to null, replacing "stale".
  EXPECT_TRUE(storage_->objectForKey("never written", &none, {&NSString::staticClassInfo()}));
  EXPECT_FALSE(none);

  // Absent deletes.
  ASSERT_TRUE(storage_->setObject(nullptr, "text", &error));
  // setObject with null deleted the item, just as setData with null does.
  EXPECT_FALSE(storage_->data("text"));
}

TEST_F(CRKeychainStorageTest, ObjectsOfAClassOutsideTheListFailAndLeaveTheOutputAlone) {
  ASSERT_TRUE(storage_->setObject(Str("a text"), "k"));
  ASSERT_TRUE(storage_->setData(bytes("not an archive"), "garbage"));
  struct Case {
    const char* key;
    std::vector<const char*> classes;
  };
  // Three refused reads: a string read with only NSNumber allowed; a string read with only
  // collection classes allowed; and bytes that are not an archive at all.
  const Case cases[] = {{"k", {"NSNumber"}}, {"k", {"NSArray", "NSDictionary"}}, {"garbage", {"NSString"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<const ClassInfo*> classes;
    for (const char* name : c.classes)
      classes.push_back(&classOf(name));
    // The output is preset to "untouched", to show that no failure writes to it.
    Id output = Str("untouched");
    Ref<Error> error;
    EXPECT_FALSE(storage_->objectForKey(c.key, &output, classes, &error));
    EXPECT_EQ(describe(output.get()), "untouched");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), CRErrorCodeKeychainStorageOperationFailed);
    ASSERT_TRUE(cr_underlyingError(error));
    EXPECT_EQ(cr_underlyingError(error)->domain(), NSCocoaErrorDomain);
    // All three failures carry the same underlying Cocoa error code.
    EXPECT_EQ(cr_underlyingError(error)->code(), 4864);
  }
  // The typed read with one class checks the result's type too.
  try {
    // NSString is allowed, so decoding works. The stored string is not an NSNumber, though, so the
    // typed check fails with its own description.
    storage_->object<NSNumber>("k", NSString::staticClassInfo());
    ADD_FAILURE() << "no error thrown";
  } catch (const ErrorException& e) {
    EXPECT_EQ(e.error()->code(), CRErrorCodeKeychainStorageOperationFailed);
    EXPECT_EQ(describe(cr_errorDescription(e.error()).get()), "Stored object is not of type NSNumber");
  }
  // Without an explicit class list, the typed read of a string as NSNumber still throws.
  EXPECT_THROW(storage_->object<NSNumber>("k"), ErrorException);
}

TEST_F(CRKeychainStorageTest, UnarchivableObjectsAndInsecureClassesAreRefused) {
  ASSERT_TRUE(storage_->setData(bytes("previous"), "k"));
  Ref<Error> error;
  // An access group is no archivable object: nothing is written and the old value stays.
  EXPECT_FALSE(storage_->setObject(group_, "k", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), CRErrorCodeKeychainStorageOperationFailed);
  ASSERT_TRUE(cr_underlyingError(error));
  // This underlying code is different from the one returned by the refused reads.
  EXPECT_EQ(cr_underlyingError(error)->code(), 4866);
  // The refused archive never reached the store, so "previous" is still there.
  EXPECT_EQ(text(storage_->data("k")), "previous");

  Ref<NSData> data = bytes("stale");
  // Archiving null succeeds with null data. This is what lets setObject(nullptr) turn into a
  // delete.
  EXPECT_TRUE(CRKeychainStorage::dataWithObject(nullptr, &data, &error));
  EXPECT_FALSE(data);

  Id output;
  try {
    // Listing a class that is not secure-coding conformant throws NSInvalidArgumentException,
    // instead of returning a decode failure.
    storage_->objectForKey("k", &output, {&NSString::staticClassInfo(), &CRKeychainAccessGroup::staticClassInfo()});
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), NSInvalidArgumentException);
    EXPECT_NE(e.reason().find("Parameter assertion failure: [cls conformsToProtocol:@protocol(NSSecureCoding)]"),
              std::string::npos)
        << e.reason();
  }
}

// Tests of other applications' bundles run their checks in a child process (a death test re-running this program),
// whose main bundle is made from the bundle given here; this process's own main bundle is never touched.
class CRKeychainBundleTest : public KeychainFolderTest {
protected:
  void SetUp() override {
    // Threadsafe style runs each EXPECT_EXIT body in a newly started copy of this program, so the
    // child sees the CR_MAIN_BUNDLE set just before it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KeychainFolderTest::SetUp();
    // This saves the parent's value so TearDown can restore it; an empty string stands for unset.
    saved_ = std::getenv("CR_MAIN_BUNDLE") ? std::getenv("CR_MAIN_BUNDLE") : "";
  }
  void TearDown() override {
    ::setenv("CR_MAIN_BUNDLE", saved_.c_str(), 1);
    KeychainFolderTest::TearDown();
  }
  // Makes `entries` the Info.plist of the bundle the child will run with.
  void useBundle(const std::string& name, const std::string& entries) {
    ::setenv("CR_MAIN_BUNDLE", writeBundle(root_ + "/" + name, entries).c_str(), 1);
  }
  // Ends the child: reports `text` on standard error for the parent's pattern, removes the child's own folder.
  [[noreturn]] void finish(const std::string& text) {
    // The brackets let the parent's regex anchor on exactly the reported text.
    std::fprintf(stderr, "[%s]\n", text.c_str());
    std::error_code ignored;
    // The child removes its own copy of root_, because _Exit skips the fixture's TearDown.
    std::filesystem::remove_all(root_, ignored);
    // _Exit ends the child at once with status 0, which is what ExitedWithCode(0) requires; test
    // teardown and exit handlers do not run.
    std::_Exit(0);
  }
  std::string saved_;
};

// Prints each logged message to standard error with a "log: " prefix, so the parent's pattern can
// match logged warnings.
class StandardErrorTarget : public CRLoggerTarget {
public:
  void outputString(std::string_view message, const char*, std::int32_t, std::uint64_t, std::string_view) override {
    std::fprintf(stderr, "log: %.*s\n", static_cast<int>(message.size()), message.data());
  }
};

TEST_F(CRKeychainBundleTest, DefaultSharedGroupFollowsTheEnterprisePrefixOfTheBundleIdentifier) {
  struct Case {
    std::string identifier;
    const char* group;
  };
  // Identifiers that start with the enterprise prefix get the enterprise shared group, even with
  // no dot after the prefix. A different letter case, an extra leading component or no identifier
  // gives the plain shared group.
  const Case cases[] = {
      {"com.corvane.enterprise", "P1\\.com\\.corvane\\.enterprise\\.shared"},
      {"com.corvane.enterprise.kiv", "P1\\.com\\.corvane\\.enterprise\\.shared"},
      {"com.corvane.enterprisekiv", "P1\\.com\\.corvane\\.enterprise\\.shared"},
      {"com.corvane.kiv", "P1\\.com\\.corvane\\.shared"},
      {"com.corvane.Enterprise.kiv", "P1\\.com\\.corvane\\.shared"},
      {"org.com.corvane.enterprise", "P1\\.com\\.corvane\\.shared"},
      {"", "P1\\.com\\.corvane\\.shared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    // Each case rewrites the same bundle folder before its child starts, so the child reads only
    // that case's plist.
    useBundle("App.appex", identifierEntry(c.identifier) + kPrefixAndGroups);
    EXPECT_EXIT(finish(CRKeychainAccessGroup::defaultSharedGroup()->identifier()->string()),
                ::testing::ExitedWithCode(0), std::string("\\[") + c.group + "\\]");
  }
}

TEST_F(CRKeychainBundleTest, DefaultServiceWithoutABundleIdentifierWarnsAndTheStorageAsserts) {
  useBundle("NoIdentifier.appex", kPrefixAndGroups);
  // The child must log the nil-service warning first, and only then report the assertion thrown by
  // initWithAccessGroup.
  EXPECT_EXIT(
      {
        CRLogger::sharedLogger().registerTarget(std::make_shared<StandardErrorTarget>(), 0);
        auto group = std::make_shared<CRKeychainAccessGroup>(Str("P1.com.corvane.shared"));
        try {
          CRKeychainStorage::initWithAccessGroup(group);
          finish("no assertion");
        } catch (const Exception& e) {
          finish(e.reason());
        }
      },
      ::testing::ExitedWithCode(0),
      "log: Nullable object can not be converted to nonnull because its value is nil\n"
      "\\[Assertion failure: service in .*keychain service cannot be nil\\]");
}

TEST_F(CRKeychainBundleTest, MissingAppIdentifierPrefixFailsItsAssertion) {
  // This bundle has an identifier but no AppIdentifierPrefix, so building the private group name
  // breaks its assertion.
  useBundle("NoPrefix.appex", identifierEntry("com.corvane.kiv"));
  EXPECT_EXIT(
      {
        try {
          CRKeychainAccessGroup::defaultPrivateGroup();
          finish("no assertion");
        } catch (const Exception& e) {
          finish(e.name() + ": " + e.reason());
        }
      },
      ::testing::ExitedWithCode(0),
      "\\[NSInternalInconsistencyException: Assertion failure: appIdentifierPrefix in .*"
      "Cannot find AppIdentifierPrefix in the application's main bundle plist\\]");
}

// A bundle without entitlements may use only its own private group.
TEST_F(CRKeychainBundleTest, ApplicationWithoutAListedGroupHasOnlyItsPrivateGroup) {
  // This bundle lists no keychain-access-groups. Its private group is still allowed, but its
  // shared group is refused.
  useBundle("Plain.appex",
            identifierEntry("com.corvane.plain") + "<key>AppIdentifierPrefix</key><string>P2.</string>\n");
  EXPECT_EXIT(
      {
        auto mine = CRKeychainAccessGroup::defaultPrivateGroup();
        try {
          CRKeychainAccessGroup::defaultSharedGroup();
          finish("shared group allowed");
        } catch (const Exception& e) {
          finish(mine->identifier()->string() + " / " + e.reason());
        }
      },
      ::testing::ExitedWithCode(0),
      "\\[P2\\.com\\.corvane\\.plain / .*Entitlement missing for access group: P2\\.com\\.corvane\\.shared\\]");
}

TEST_F(CRKeychainStorageTest, ToolWritesInOneProcessAndReadsInTheNext) {
  const auto bundle = keychainTestBundle();
  // The value is passed on standard input, through the input file in tool().
  auto run = tool({"write", "com.corvane.kiv", "token"}, bundle, folder_, "s3cret-token-value");
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  run = tool({"write", "com.corvane.kiv", "refresh"}, bundle, folder_, "second");
  ASSERT_EQ(run.exitStatus, 0) << run.errors;

  run = tool({"read", "com.corvane.kiv", "token"}, bundle, folder_);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  // A plain read prints only the size: "s3cret-token-value" is 18 bytes. The value itself never
  // appears.
  EXPECT_EQ(run.output, "token: 18 bytes\n");
  EXPECT_EQ(run.output.find("s3cret"), std::string::npos);
  run = tool({"read", "--value", "com.corvane.kiv", "token"}, bundle, folder_);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, "s3cret-token-value");
  run = tool({"keys", "com.corvane.kiv"}, bundle, folder_);
  // Keys are listed one per line, in write order.
  EXPECT_EQ(run.output, "token\nrefresh\n");

  // This process reads what the tool wrote, through the storage.
  auto storage = CRKeychainStorage::initWithService(Str("com.corvane.kiv"),
                                                    CRKeychainAccessGroup::initWithIdentifier(Str(kTestPrivateGroup)));
  // The tool's default group is the private group, so this storage, opened with kTestPrivateGroup,
  // reads the tool's item.
  EXPECT_EQ(text(storage->data("token")), "s3cret-token-value");
  ASSERT_TRUE(storage->setData(bytes("from the test"), "third"));
  run = tool({"read", "--value", "com.corvane.kiv", "third"}, bundle, folder_);
  EXPECT_EQ(run.output, "from the test");

  // -g selects the group, so this write lands in the shared group and not the default one.
  run = tool({"-g", kTestSharedGroup, "write", "other.service", "k"}, bundle, folder_, "v");
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  run = tool({"-g", kTestSharedGroup, "services"}, bundle, folder_);
  EXPECT_EQ(run.output, "other.service\n");
  // Without -g, only the default group's own service is listed.
  run = tool({"services"}, bundle, folder_);
  EXPECT_EQ(run.output, "com.corvane.kiv\n");

  run = tool({"delete", "com.corvane.kiv", "token"}, bundle, folder_);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  // Deleting an already deleted key still exits 0, following the storage's rule that a missing
  // item deletes successfully.
  run = tool({"delete", "com.corvane.kiv", "token"}, bundle, folder_);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  run = tool({"read", "com.corvane.kiv", "token"}, bundle, folder_);
  // A read of a missing key exits 1 and names the key on standard error.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.errors.find("no item with key 'token'"), std::string::npos) << run.errors;
  EXPECT_FALSE(storage->data("token"));
}

TEST_F(CRKeychainStorageTest, ToolRejectsBadArgumentsAndForeignGroups) {
  const auto bundle = keychainTestBundle();
  // Each of these argument lists is malformed, including one with an empty service name. Each must
  // exit 2 and print the usage line.
  const std::vector<std::vector<std::string>> usage = {{},
                                                       {"frobnicate"},
                                                       {"keys"},
                                                       {"read", "svc"},
                                                       {"write", "svc"},
                                                       {"delete", "svc", "k", "extra"},
                                                       {"read", "", "k"},
                                                       {"-g"}};
  for (const auto& arguments : usage) {
    auto run = tool(arguments, bundle, folder_);
    EXPECT_EQ(run.exitStatus, 2) << run.errors;
    EXPECT_NE(run.errors.find("usage: cr-keychain"), std::string::npos);
  }
  // A group the bundle is not entitled to makes the tool exit 1 with the entitlement message, not
  // a usage error.
  auto run = tool({"-g", kForeignGroup, "keys", "svc"}, bundle, folder_);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.errors.find(std::string("Entitlement missing for access group: ") + kForeignGroup), std::string::npos)
      << run.errors;
  // A store it cannot open is a clear failure, not a crash.
  { std::ofstream(root_ + "/blocker") << "file"; }
  // A file stands where the store's parent folder should be, so listing fails with exit 1 and a
  // message.
  run = tool({"keys", "svc"}, bundle, root_ + "/blocker/store");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.errors.find("cannot list the keys"), std::string::npos) << run.errors;
}

} // namespace
