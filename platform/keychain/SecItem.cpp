/*
 * Provides the generic-password keychain calls over a per-user SQLite database. Each value is
 * stored sealed with a random key kept in a file next to it, and the sealing is bound to the
 * item's class, group, service and account. Every call first turns its dictionary into a Query
 * with parseQuery and builds a WHERE clause over the entitled groups with matchOf. withStore then
 * runs the body under a process-wide lock on a connection it opens or reuses. Writing calls run
 * inside a BEGIN IMMEDIATE transaction and get the key from keyForWriting; reading calls get it
 * from keyForReading.
 */
#include "platform/keychain/SecItem.h"

#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/files/AtomicFileWriter.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/NSData.h"
#include "platform/keychain/internal/SealedBox.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

using keychain::detail::Key;

namespace {

// The database and the key file sit side by side in the folder given by SecItemStoreDirectory.
constexpr const char* kDatabaseName = "keychain.db";
constexpr const char* kKeyFileName = "keychain.key";
// Long enough for another process's write (a few fsyncs) to finish, short enough that a stuck store is reported.
constexpr int kBusyTimeoutMilliseconds = 10000;

// --- Folder and files ---

// Makes every missing folder of `path`; the folders it makes are 0700 whatever the umask.
bool makeFolders(const std::string& path) {
  // A path that already exists succeeds only if it is a directory; otherwise the parent is made
  // first, so for /a/b/c with only /a present, /a/b is made and then /a/b/c.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0)
    return S_ISDIR(info.st_mode);
  const auto slash = path.find_last_of('/');
  // The slash > 0 test stops the recursion at the root, so "/x" does not try to make "".
  if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash)))
    return false;
  // EEXIST is accepted because another process may make the same folder between the stat and the
  // mkdir.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  // A folder whose mode cannot be changed (EPERM) is accepted as it stands.
  return ::chmod(path.c_str(), 0700) == 0 || errno == EPERM;
}

// Creates the file 0600 when missing and brings an existing one of ours to 0600; never follows a link.
bool prepareFile(const std::string& path, bool create) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and fchmod acts on the file that was
  // actually opened rather than on the path.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (fd < 0)
    return !create && errno == ENOENT;
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

enum class KeyFile { Loaded, Missing, Unusable };

// Only ENOENT counts as Missing; any other failure to open, including a link, is Unusable.
KeyFile readKey(const std::string& path, Key* key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return errno == ENOENT ? KeyFile::Missing : KeyFile::Unusable;
  Key bytes{};
  std::size_t done = 0;
  // Loops over short reads; a result of 0 or −1 stops the loop, and the length check after it
  // catches either.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  char extra = 0;
  // The file must hold exactly the key's size: one more read has to report end of file.
  const bool exact = done == bytes.size() && ::read(fd, &extra, 1) == 0;
  ::close(fd);
  if (!exact)
    return KeyFile::Unusable;
  *key = bytes;
  return KeyFile::Loaded;
}

// Makes the key file once, private to the user: it is never seen half written and never replaced, so when another
// process got there first the loser reads the winner's key.
KeyFile createKey(const std::string& folder, Key* key) {
  // The random key is written only if no key file exists yet.
  const std::string path = folder + "/" + kKeyFileName;
  Key bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    return KeyFile::Unusable;
  Ref<Error> error;
  if (!writeFileAtomically(path, bytes, {.mode = 0600, .replaceExisting = false}, &error))
    return error->code() == NSFileWriteFileExistsError ? readKey(path, key) : KeyFile::Unusable;
  *key = bytes;
  return KeyFile::Loaded;
}

// --- SQLite ---

struct Statement {
  sqlite3_stmt* handle = nullptr;
  // A failed prepare leaves handle null; callers test the statement with operator bool before
  // stepping it.
  Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &handle, nullptr) != SQLITE_OK)
      handle = nullptr;
  }
  // sqlite3_finalize accepts a null handle, so a failed prepare needs no special case here.
  ~Statement() { sqlite3_finalize(handle); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return handle != nullptr; }
  void bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries passed in may be destroyed
    // before the statement is stepped.
    sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind(int index, std::span<const std::uint8_t> blob) {
    sqlite3_bind_blob(handle, index, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  }
  void bind(int index, sqlite3_int64 value) { sqlite3_bind_int64(handle, index, value); }
  std::string text(int column) const {
    const auto* bytes = sqlite3_column_text(handle, column);
    // The length comes from sqlite3_column_bytes, so text with embedded NULs survives; a NULL
    // column gives an empty string.
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(sqlite3_column_bytes(handle, column)))
                 : std::string();
  }
  std::vector<std::uint8_t> blob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle, column));
    return bytes ? std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(handle, column))
                 : std::vector<std::uint8_t>();
  }
};

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

OSStatus statusOfSqlite(int code) {
  // Masking with 0xff reduces extended result codes to primary ones, so a UNIQUE violation reaches
  // the SQLITE_CONSTRAINT case and becomes errSecDuplicateItem.
  switch (code & 0xff) {
  case SQLITE_OK:
  case SQLITE_DONE:
  case SQLITE_ROW:
    return errSecSuccess;
  case SQLITE_CONSTRAINT:
    return errSecDuplicateItem;
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
    return errSecNotAvailable;
  case SQLITE_NOMEM:
    return errSecAllocate;
  case SQLITE_CORRUPT:
  case SQLITE_NOTADB:
    return errSecDecode;
  default:
    return errSecIO;
  }
}

// One connection per process and folder. A child of fork() must not use its parent's connection (nor close it,
// which would drop the parent's locks and could checkpoint its journal), so a connection from another process is
// left open and forgotten.
struct Store {
  std::string folder;
  // The process that opened db, compared with getpid() to detect a forked child.
  pid_t owner = 0;
  sqlite3* db = nullptr;
};

std::mutex& storeMutex() {
  // Allocated once and never freed, so the lock and the store are never destroyed.
  static auto* mutex = new std::mutex;
  return *mutex;
}
Store& currentStore() {
  static auto* store = new Store;
  return *store;
}

// The UNIQUE constraint defines an item's identity. The AUTOINCREMENT id records insertion order,
// which the queries use for ORDER BY id.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS items ("
                                " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                " class TEXT NOT NULL, agrp TEXT NOT NULL, svce TEXT NOT NULL, acct TEXT NOT NULL,"
                                " pdmn TEXT NOT NULL, data BLOB NOT NULL,"
                                " UNIQUE (class, agrp, svce, acct))";

sqlite3* openDatabase(const std::string& folder) {
  if (!makeFolders(folder))
    return nullptr;
  // A folder that was already there is ours as well: it holds nothing but the store.
  ::chmod(folder.c_str(), 0700);
  const std::string path = folder + "/" + kDatabaseName;
  // SQLite gives its journal files the database's mode, so the database is made 0600 before SQLite sees it.
  if (!prepareFile(path, true) || !prepareFile(path + "-wal", false) || !prepareFile(path + "-shm", false))
    return nullptr;
  sqlite3* db = nullptr;
  // FULLMUTEX serialises use of the connection; NOFOLLOW refuses a database path that is a
  // symbolic link.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 may return a handle even on failure, so it is closed here.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
  // WAL with synchronous=FULL keeps each commit durable, secure_delete overwrites the content of
  // deleted items, and the schema is created on first use; any failure closes the connection.
  if (!execute(db, "PRAGMA journal_mode=WAL") || !execute(db, "PRAGMA synchronous=FULL") ||
      !execute(db, "PRAGMA secure_delete=ON") || !execute(db, kSchema)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// --- Queries ---

struct Query {
  // An empty optional means the dictionary did not give that attribute, which is different from an
  // empty string.
  std::optional<std::string> group, service, account, accessible;
  Ref<NSData> value;
  // Without kSecMatchLimitAll a query returns only the oldest match.
  bool matchAll = false;
  bool returnData = false;
  bool returnAttributes = false;
};

OSStatus textAttribute(const NSDictionary& dictionary, const char* key, std::optional<std::string>* out) {
  // An absent key leaves out unchanged; a value that is not a string gives errSecParam.
  const Id value = dictionary.objectForKey(std::string_view(key));
  if (!value)
    return errSecSuccess;
  auto* text = dynamic_cast<const NSString*>(value.get());
  if (!text)
    return errSecParam;
  *out = text->string();
  return errSecSuccess;
}

OSStatus flagAttribute(const NSDictionary& dictionary, const char* key, bool* out) {
  const Id value = dictionary.objectForKey(std::string_view(key));
  if (!value)
    return errSecSuccess;
  auto* number = dynamic_cast<const NSNumber*>(value.get());
  if (!number)
    return errSecParam;
  *out = number->boolValue();
  return errSecSuccess;
}

OSStatus parseQuery(const Ref<NSDictionary>& dictionary, Query* query) {
  if (!dictionary)
    return errSecParam;
  // A missing class, or one that is not a string, is a parameter error; a class other than generic
  // password is unimplemented.
  auto* itemClass = dynamic_cast<const NSString*>(dictionary->objectForKey(std::string_view(kSecClass)).get());
  if (!itemClass)
    return errSecParam;
  if (!itemClass->isEqualToString(kSecClassGenericPassword))
    return errSecUnimplemented;
  OSStatus status = errSecSuccess;
  for (auto [key, out] :
       {std::pair{kSecAttrAccessGroup, &query->group}, std::pair{kSecAttrService, &query->service},
        std::pair{kSecAttrAccount, &query->account}, std::pair{kSecAttrAccessible, &query->accessible}})
    if ((status = textAttribute(*dictionary, key, out)) != errSecSuccess)
      return status;
  if (Id value = dictionary->objectForKey(std::string_view(kSecValueData))) {
    query->value = std::dynamic_pointer_cast<NSData>(value);
    if (!query->value)
      return errSecParam;
  }
  std::optional<std::string> limit;
  if ((status = textAttribute(*dictionary, kSecMatchLimit, &limit)) != errSecSuccess)
    return status;
  // Only the one and all match limits are accepted; any other string gives errSecParam.
  if (limit && *limit != kSecMatchLimitOne && *limit != kSecMatchLimitAll)
    return errSecParam;
  query->matchAll = limit && *limit == kSecMatchLimitAll;
  if ((status = flagAttribute(*dictionary, kSecReturnData, &query->returnData)) != errSecSuccess)
    return status;
  return flagAttribute(*dictionary, kSecReturnAttributes, &query->returnAttributes);
}

// The groups this application may use, the listed ones first.
std::vector<std::string> entitledGroups() {
  // With no main bundle the list is empty, and callers then report errSecMissingEntitlement.
  std::vector<std::string> groups;
  const auto bundle = NSBundle::mainBundle();
  if (!bundle)
    return groups;
  // Entries in the list that are not strings are skipped.
  if (auto list = std::dynamic_pointer_cast<NSArray>(bundle->objectForInfoDictionaryKey("keychain-access-groups")))
    for (std::size_t i = 0; i < list->count(); ++i)
      if (auto* text = dynamic_cast<const NSString*>(list->objectAtIndex(i).get()))
        groups.push_back(text->string());
  auto prefix = std::dynamic_pointer_cast<NSString>(bundle->objectForInfoDictionaryKey("AppIdentifierPrefix"));
  auto identifier = bundle->bundleIdentifier();
  // The prefix plus bundle identifier group comes after the listed groups, so SecItemAdd without a
  // group uses the first listed group.
  if (prefix && identifier)
    groups.push_back(prefix->string() + identifier->string());
  return groups;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  for (const auto& item : list)
    if (item == value)
      return true;
  return false;
}

// The WHERE clause of a query and the values to bind, in order.
struct Match {
  std::string clause;
  std::vector<std::string> values;
};

// With no group, entitled groups {A, B} and service "s", this builds " WHERE class = ? AND agrp IN
// (?, ?) AND svce = ?" with the values {generic password, A, B, s}. The values are bound as
// parameters, never spliced into the SQL.
OSStatus matchOf(const Query& query, Match* match) {
  const auto groups = entitledGroups();
  match->clause = " WHERE class = ?";
  match->values = {kSecClassGenericPassword};
  if (query.group) {
    if (!contains(groups, *query.group))
      return errSecMissingEntitlement;
    match->clause += " AND agrp = ?";
    match->values.push_back(*query.group);
  } else {
    if (groups.empty())
      return errSecMissingEntitlement;
    match->clause += " AND agrp IN (";
    for (std::size_t i = 0; i < groups.size(); ++i) {
      match->clause += i ? ", ?" : "?";
      match->values.push_back(groups[i]);
    }
    match->clause += ")";
  }
  if (query.service) {
    match->clause += " AND svce = ?";
    match->values.push_back(*query.service);
  }
  if (query.account) {
    match->clause += " AND acct = ?";
    match->values.push_back(*query.account);
  }
  return errSecSuccess;
}

void bindAll(Statement& statement, const std::vector<std::string>& values, int first = 1) {
  // SQLite parameter indices start at 1; first lets a caller bind after earlier parameters.
  for (std::size_t i = 0; i < values.size(); ++i)
    statement.bind(first + static_cast<int>(i), values[i]);
}

// --- Calls ---

// Runs `body` with the open store of the current folder, under the process's store lock.
template <class Body> OSStatus withStore(Body&& body) {
  const std::string folder = SecItemStoreDirectory();
  // An empty folder fails before the lock is taken.
  if (folder.empty())
    return errSecNotAvailable;
  std::lock_guard lock(storeMutex());
  Store& store = currentStore();
  // The connection is replaced when the folder has changed or this is a forked child; only the
  // owning process closes it.
  if (store.db && (store.folder != folder || store.owner != ::getpid())) {
    if (store.owner == ::getpid())
      sqlite3_close(store.db);
    store.db = nullptr;
  }
  if (!store.db) {
    store.db = openDatabase(folder);
    if (!store.db)
      return errSecNotAvailable;
    store.folder = folder;
    store.owner = ::getpid();
  }
  // The lock is held while the body runs, so all keychain calls in the process run one at a time.
  return body(store);
}

// A transaction that rolls back unless committed.
class Transaction {
public:
  explicit Transaction(sqlite3* db) : db_(db) {
    // BEGIN IMMEDIATE takes the write lock at the start, waiting up to the busy timeout. Checks
    // made inside the transaction therefore cannot be overtaken by another process's write.
    status_ = statusOfSqlite(sqlite3_exec(db, "BEGIN IMMEDIATE", 0, 0, 0));
  }
  ~Transaction() {
    // If BEGIN failed there is no transaction to roll back.
    if (status_ == errSecSuccess && !committed_)
      execute(db_, "ROLLBACK");
  }
  OSStatus status() const { return status_; }
  OSStatus commit() {
    committed_ = true;
    return statusOfSqlite(sqlite3_exec(db_, "COMMIT", 0, 0, 0));
  }

private:
  sqlite3* db_;
  OSStatus status_;
  bool committed_ = false;
};

// The key for reading values; a missing or damaged key file means the values cannot be decoded.
OSStatus keyForReading(const Store& store, Key* key) {
  // A missing key file and an unreadable one both mean the stored values cannot be decoded.
  return readKey(store.folder + "/" + kKeyFileName, key) == KeyFile::Loaded ? errSecSuccess : errSecDecode;
}

// The key for writing values: made when missing only while the store holds no item, so that no new key is ever made
// over values sealed with a lost one. Call inside a write transaction.
OSStatus keyForWriting(const Store& store, Key* key) {
  switch (readKey(store.folder + "/" + kKeyFileName, key)) {
  case KeyFile::Loaded:
    return errSecSuccess;
  case KeyFile::Unusable:
    return errSecDecode;
  case KeyFile::Missing:
    break;
  }
  // Only an empty table allows a new key; items without a key give errSecDecode.
  Statement count(store.db, "SELECT EXISTS (SELECT 1 FROM items)");
  if (!count)
    return errSecIO;
  const int step = sqlite3_step(count.handle);
  if (step != SQLITE_ROW)
    return statusOfSqlite(step);
  if (sqlite3_column_int(count.handle, 0) != 0)
    return errSecDecode;
  // Any failure to create the key is reported as errSecIO.
  return createKey(store.folder, key) == KeyFile::Loaded ? errSecSuccess : errSecIO;
}

Ref<NSDictionary> attributesOf(const std::string& group, const std::string& service, const std::string& account,
                               const std::string& accessible, const Ref<NSData>& data) {
  auto attributes = NSMutableDictionary::dictionary();
  attributes->setObject(Str(kSecClassGenericPassword), kSecClass);
  attributes->setObject(Str(group), kSecAttrAccessGroup);
  attributes->setObject(Str(service), kSecAttrService);
  attributes->setObject(Str(account), kSecAttrAccount);
  attributes->setObject(Str(accessible), kSecAttrAccessible);
  // The value is included only when the caller asked for data.
  if (data)
    attributes->setObject(data, kSecValueData);
  return attributes;
}

} // namespace

std::string SecItemStoreDirectory() {
  // CR_KEYCHAIN_DIR wins if it is non-empty. XDG_DATA_HOME is used only if it is an absolute path,
  // then HOME. An empty result makes withStore return errSecNotAvailable.
  if (const char* folder = std::getenv("CR_KEYCHAIN_DIR"); folder && *folder)
    return folder;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return std::string(data) + "/crkit/keychain";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share/crkit/keychain";
  return {};
}

OSStatus SecItemAdd(const Ref<NSDictionary>& attributes, Id* result) {
  Query query;
  if (OSStatus status = parseQuery(attributes, &query); status != errSecSuccess)
    return status;
  // Entitlement is checked before the store is touched: a named group must be entitled, and
  // without a group at least one group must exist.
  const auto groups = entitledGroups();
  if (query.group ? !contains(groups, *query.group) : groups.empty())
    return errSecMissingEntitlement;
  // Without a group an item goes to the first group the application is entitled to, as on the platform.
  const std::string group = query.group.value_or(groups.front());
  // Missing attributes default to an empty service and account, the when-unlocked accessibility
  // and empty data.
  const std::string service = query.service.value_or("");
  const std::string account = query.account.value_or("");
  const std::string accessible = query.accessible.value_or(kSecAttrAccessibleWhenUnlocked);
  const Ref<NSData> value = query.value ? query.value : std::make_shared<NSData>();
  return withStore([&](Store& store) {
    Transaction transaction(store.db);
    if (transaction.status() != errSecSuccess)
      return transaction.status();
    Key key{};
    if (OSStatus status = keyForWriting(store, &key); status != errSecSuccess)
      return status;
    std::vector<std::uint8_t> box;
    // The sealed value is bound to class, group, service and account, so it only opens under that
    // same identity.
    const auto aad = keychain::detail::itemAssociatedData(kSecClassGenericPassword, group, service, account);
    if (!keychain::detail::seal(key, aad, value->span(), &box))
      return errSecAllocate;
    Statement insert(store.db, "INSERT INTO items (class, agrp, svce, acct, pdmn, data) VALUES (?, ?, ?, ?, ?, ?)");
    if (!insert)
      return errSecIO;
    bindAll(insert, {kSecClassGenericPassword, group, service, account, accessible});
    insert.bind(6, box);
    // An existing item with the same identity fails the UNIQUE constraint and gives
    // errSecDuplicateItem; the Transaction destructor then rolls back.
    if (OSStatus status = statusOfSqlite(sqlite3_step(insert.handle)); status != errSecSuccess)
      return status;
    if (OSStatus status = transaction.commit(); status != errSecSuccess)
      return status;
    // With attributes requested, *result is a dictionary that holds the data only if data was also
    // requested; with data alone it is the data; otherwise *result is left unchanged.
    if (result) {
      if (query.returnAttributes)
        *result = attributesOf(group, service, account, accessible, query.returnData ? value : nullptr);
      else if (query.returnData)
        *result = value;
    }
    return errSecSuccess;
  });
}

OSStatus SecItemCopyMatching(const Ref<NSDictionary>& query, Id* result) {
  Query parsed;
  if (OSStatus status = parseQuery(query, &parsed); status != errSecSuccess)
    return status;
  Match match;
  if (OSStatus status = matchOf(parsed, &match); status != errSecSuccess)
    return status;
  return withStore([&](Store& store) {
    // Matches come oldest first; without the all limit only the first row is fetched.
    Statement select(store.db, "SELECT agrp, svce, acct, pdmn, data FROM items" + match.clause + " ORDER BY id" +
                                   (parsed.matchAll ? "" : " LIMIT 1"));
    if (!select)
      return errSecIO;
    bindAll(select, match.values);
    Key key{};
    bool haveKey = false;
    auto results = NSMutableArray::array();
    int step = SQLITE_ROW;
    std::size_t found = 0;
    while ((step = sqlite3_step(select.handle)) == SQLITE_ROW) {
      ++found;
      const std::string group = select.text(0), service = select.text(1), account = select.text(2);
      Ref<NSData> data;
      if (parsed.returnData) {
        // The key is read only once, at the first row that needs decoding, so queries that return
        // no data never need it.
        if (!haveKey) {
          if (OSStatus status = keyForReading(store, &key); status != errSecSuccess)
            return status;
          haveKey = true;
        }
        std::vector<std::uint8_t> plain;
        const auto aad = keychain::detail::itemAssociatedData(kSecClassGenericPassword, group, service, account);
        // A value that fails to open makes the whole call fail with errSecDecode, even if other
        // rows are fine.
        if (!keychain::detail::open(key, aad, select.blob(4), &plain))
          return errSecDecode;
        data = std::make_shared<NSData>(std::move(plain));
      }
      if (parsed.returnAttributes)
        results->addObject(attributesOf(group, service, account, select.text(3), data));
      else if (data)
        results->addObject(data);
    }
    if (step != SQLITE_DONE)
      return statusOfSqlite(step);
    // found counts rows even when neither data nor attributes were requested, so such a query
    // still tells whether a match exists.
    if (found == 0)
      return errSecItemNotFound;
    if (result)
      *result = parsed.matchAll ? Id(results) : results->objectAtIndex(0);
    return errSecSuccess;
  });
}

OSStatus SecItemUpdate(const Ref<NSDictionary>& query, const Ref<NSDictionary>& attributesToUpdate) {
  Query parsed;
  if (OSStatus status = parseQuery(query, &parsed); status != errSecSuccess)
    return status;
  if (!attributesToUpdate)
    return errSecParam;
  // The attributes to change carry no class; every other entry is read as in a query.
  Query change;
  // The update dictionary must not name a class. One is added only so that parseQuery can check
  // the other entries, and a group change is refused after parsing.
  auto withClass = attributesToUpdate->mutableCopy();
  if (withClass->objectForKey(std::string_view(kSecClass)))
    return errSecParam;
  withClass->setObject(Str(kSecClassGenericPassword), kSecClass);
  if (OSStatus status = parseQuery(withClass, &change); status != errSecSuccess)
    return status;
  if (change.group)
    return errSecParam;
  Match match;
  if (OSStatus status = matchOf(parsed, &match); status != errSecSuccess)
    return status;
  return withStore([&](Store& store) {
    Transaction transaction(store.db);
    if (transaction.status() != errSecSuccess)
      return transaction.status();
    Statement select(store.db, "SELECT id, agrp, svce, acct, pdmn, data FROM items" + match.clause + " ORDER BY id");
    if (!select)
      return errSecIO;
    bindAll(select, match.values);
    struct Row {
      sqlite3_int64 id;
      std::string group, service, account, accessible;
      std::vector<std::uint8_t> box;
    };
    std::vector<Row> rows;
    int step = SQLITE_ROW;
    // Every matching row is read before the first UPDATE runs, so updates never interleave with
    // the open SELECT.
    while ((step = sqlite3_step(select.handle)) == SQLITE_ROW)
      rows.push_back({sqlite3_column_int64(select.handle, 0), select.text(1), select.text(2), select.text(3),
                      select.text(4), select.blob(5)});
    if (step != SQLITE_DONE)
      return statusOfSqlite(step);
    if (rows.empty())
      return errSecItemNotFound;
    Key key{};
    if (OSStatus status = keyForWriting(store, &key); status != errSecSuccess)
      return status;
    Statement update(store.db, "UPDATE items SET svce = ?, acct = ?, pdmn = ?, data = ? WHERE id = ?");
    if (!update)
      return errSecIO;
    for (const Row& row : rows) {
      const std::string service = change.service.value_or(row.service);
      const std::string account = change.account.value_or(row.account);
      std::vector<std::uint8_t> plain;
      // A new value is sealed as given. A rename without a new value opens the old box under the
      // old name so it can be sealed again. Otherwise the stored box is kept as it is.
      if (change.value) {
        plain = change.value->vector();
      } else if (service != row.service || account != row.account) {
        // The value is bound to the item's identity: a renamed item is sealed again under its new name.
        const auto aad =
            keychain::detail::itemAssociatedData(kSecClassGenericPassword, row.group, row.service, row.account);
        if (!keychain::detail::open(key, aad, row.box, &plain))
          return errSecDecode;
      }
      std::vector<std::uint8_t> box = row.box;
      if (change.value || service != row.service || account != row.account) {
        const auto aad = keychain::detail::itemAssociatedData(kSecClassGenericPassword, row.group, service, account);
        if (!keychain::detail::seal(key, aad, plain, &box))
          return errSecAllocate;
      }
      // The single UPDATE statement is reset before it is bound again for the next row.
      sqlite3_reset(update.handle);
      bindAll(update, {service, account, change.accessible.value_or(row.accessible)});
      update.bind(4, box);
      update.bind(5, row.id);
      // A rename that collides with an existing item gives errSecDuplicateItem, and the rows
      // already changed are rolled back.
      if (OSStatus status = statusOfSqlite(sqlite3_step(update.handle)); status != errSecSuccess)
        return status;
    }
    return transaction.commit();
  });
}

OSStatus SecItemDelete(const Ref<NSDictionary>& query) {
  Query parsed;
  if (OSStatus status = parseQuery(query, &parsed); status != errSecSuccess)
    return status;
  Match match;
  if (OSStatus status = matchOf(parsed, &match); status != errSecSuccess)
    return status;
  return withStore([&](Store& store) {
    Transaction transaction(store.db);
    if (transaction.status() != errSecSuccess)
      return transaction.status();
    // Every matching item is deleted, whatever match limit the query gives.
    Statement remove(store.db, "DELETE FROM items" + match.clause);
    if (!remove)
      return errSecIO;
    bindAll(remove, match.values);
    if (OSStatus status = statusOfSqlite(sqlite3_step(remove.handle)); status != errSecSuccess)
      return status;
    // When nothing matched the call gives errSecItemNotFound without committing, and the
    // transaction is rolled back.
    if (sqlite3_changes(store.db) == 0)
      return errSecItemNotFound;
    return transaction.commit();
  });
}
