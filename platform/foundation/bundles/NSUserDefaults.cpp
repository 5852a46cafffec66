/*
 * Implements the persistent key-value store. Incoming values are deep-copied and checked by
 * propertyListCopy before the mutex is taken, so a refused value throws before anything changes.
 * Every locked call first goes through loadIfNeeded. After that it either answers from values_ or
 * applies changes there and writes the whole dictionary back as a binary property list. When the
 * file exists but cannot be read, changes wait in unreadChanges_ and loading is retried at each
 * later call. dirty_ records that the file lags memory, and lastFailure_ and lastReadFailure_
 * limit each distinct failure to one report on standard error.
 */
#include "platform/foundation/bundles/NSUserDefaults.h"

#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/bundles/NSBundle.h"
#include "platform/foundation/bundles/NSPathUtilities.h"
#include "platform/foundation/files/AtomicFileWriter.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/time/NSDate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <strings.h>
#include <typeinfo>
#include <vector>

CR_DEFINE_CLASS(NSUserDefaults, Object)

namespace {

namespace fs = std::filesystem;

// 64 << 20 = 67,108,864 bytes; a larger file is treated like a corrupt one and moved aside.
constexpr std::uint64_t kMaxStoreBytes = std::uint64_t{64} << 20;
// Bounds the recursion of propertyListCopy, so a value nested deeper than 512 levels raises
// instead of recursing further.
constexpr int kMaxDepth = 512;

[[noreturn]] void refuseValue(const Id& value) {
  throw Exception(NSInvalidArgumentException,
                  "Attempt to insert non-property list object " + describe(value) + " into user defaults");
}

// A deep, immutable copy of a property-list value; raises for anything else.
Id propertyListCopy(const Id& value, int depth) {
  if (depth > kMaxDepth)
    throw Exception(NSInvalidArgumentException, "User defaults value nested too deeply");
  // Texts are rebuilt from their contents, so a mutable text the caller changes later is not the
  // object held by the store.
  if (as<NSString>(value))
    return Str(as<NSString>(value)->description());
  if (as<NSNumber>(value) || as<NSDate>(value))
    return value; // immutable already
  if (auto data = as<NSData>(value))
    return NSData::dataWithBytes(data->span());
  if (auto list = as<NSArray>(value)) {
    std::vector<Id> items;
    items.reserve(list->count());
    for (const Id& item : list->objects())
      items.push_back(propertyListCopy(item, depth + 1));
    return NSArray::arrayWithVector(std::move(items));
  }
  if (auto dictionary = as<NSDictionary>(value)) {
    std::vector<NSDictionary::Entry> entries;
    entries.reserve(dictionary->count());
    for (const auto& [key, item] : dictionary->entries()) {
      // Throws for the whole value on the first non-text key; callers copy before locking, so
      // nothing has been applied yet.
      if (!as<NSString>(key))
        refuseValue(value);
      entries.emplace_back(Str(key->description()), propertyListCopy(item, depth + 1));
    }
    return std::make_shared<NSDictionary>(std::move(entries));
  }
  refuseValue(value);
}

// Writes `bytes` as the file `path`, whole or not at all; "" or the failure's cause. The store stays private to the
// user, as it always was.
std::string replaceFileDurably(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const fs::path target(path);
  // A bare file name such as "store.plist" is written into the current directory.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return "cannot create " + folder.string() + ": " + ec.message();
  Ref<Error> error;
  // Mode 0600 gives read and write to the owner only.
  if (!writeFileAtomically(path, bytes, {.mode = 0600}, &error))
    return error->localizedDescription();
  return {};
}

// Moves an unreadable store out of the way under a name no other file has, so nothing is overwritten.
std::string moveAside(const std::string& path) {
  // Tries "<path>.corrupt", then "<path>.corrupt.2", up to "<path>.corrupt.999". Any error other
  // than an existing name, or all names taken, answers "".
  for (int n = 1; n < 1000; ++n) {
    std::string aside = path + ".corrupt" + (n == 1 ? std::string() : "." + std::to_string(n));
    // link + unlink instead of rename: rename would replace an existing file of that name.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    if (errno != EEXIST)
      break;
  }
  return {};
}

// Reads at most kMaxStoreBytes + 1 bytes; false with errno set when the file cannot be read.
bool readBounded(const std::string& path, std::vector<std::uint8_t>* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat info {};
  // Anything but a regular file, such as a folder, fails with EISDIR. The caller then treats it as
  // unreadable instead of missing.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int error = ::fstat(fd, &info) != 0 ? errno : EISDIR;
    ::close(fd);
    errno = error;
    return false;
  }
  std::uint8_t buffer[65536];
  for (;;) {
    // An interrupted read is retried; any other read error closes the descriptor and restores
    // errno for the caller.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    if (n == 0)
      break;
    bytes->insert(bytes->end(), buffer, buffer + n);
    // Stopping once the total passes the limit bounds memory to at most one buffer beyond it; the
    // caller only checks that the size exceeds the limit.
    if (bytes->size() > kMaxStoreBytes)
      break;
  }
  ::close(fd);
  return true;
}

Ref<NSNumber> numberFromText(const NSString& text) {
  const std::string& s = text.description();
  char* end = nullptr;
  errno = 0;
  // strtod skips leading white space and ignores trailing text, so "12abc" gives 12 and " 3.5"
  // gives 3.5, while "abc" consumes nothing and answers null.
  double value = std::strtod(s.c_str(), &end);
  if (end == s.c_str())
    return nullptr;
  return NSNumber::numberWithDouble(value);
}

// Equal and of one kind, so that the file would come out the same: a boolean true is equal to the integer 1 but is
// written differently.
bool sameStoredValue(const Id& stored, const Id& value) {
  // Two nulls are the same (removing a missing key); a null against a value is a change.
  if (!stored || !value)
    return !stored && !value;
  const Object &storedObject = *stored, &valueObject = *value;
  // A value of another dynamic class counts as a change even when isEqual accepts it.
  if (typeid(storedObject) != typeid(valueObject) || !stored->isEqual(value.get()))
    return false;
  auto a = as<NSNumber>(stored), b = as<NSNumber>(value);
  // Reached only with both of one class, so b is a number whenever a is; non-numbers need no
  // further check.
  return !a || a->type() == b->type();
}

} // namespace

Ref<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
  // Leaked on purpose like the process information singleton, so it stays valid during static
  // destruction.
  static const Ref<NSUserDefaults>* shared = new Ref<NSUserDefaults>(defaultsWithPath(standardUserDefaultsPath()));
  return *shared;
}

std::string NSUserDefaults::standardUserDefaultsPath() {
  std::string identifier;
  if (auto bundle = NSBundle::mainBundle(); bundle && bundle->bundleIdentifier())
    identifier = bundle->bundleIdentifier()->description();
  if (identifier.empty()) {
    std::error_code ec;
    // Without a bundle identifier the executable name is used, then "application". For example, an
    // executable /usr/bin/demo gives <Library>/Preferences/demo.plist.
    identifier = fs::read_symlink("/proc/self/exe", ec).filename().string();
    if (identifier.empty())
      identifier = "application";
  }
  return (fs::path(userDirectoryPath(NSLibraryDirectory)) / "Preferences" / (identifier + ".plist")).string();
}

Ref<NSUserDefaults> NSUserDefaults::defaultsWithPath(std::string path) {
  return std::make_shared<NSUserDefaults>(std::move(path));
}

NSUserDefaults::NSUserDefaults(std::string path) : path_(std::move(path)) {}

bool NSUserDefaults::loadIfNeeded() const {
  // Once values_ is set the file is never read again; later changes by another process are not
  // seen.
  if (values_)
    return true;
  std::vector<std::uint8_t> bytes;
  if (!readBounded(path_, &bytes)) {
    // No file there (a file in place of a folder on the way means none either): nothing stored can be lost.
    if (errno == ENOENT || errno == ENOTDIR)
      return adoptLoaded(nullptr);
    // Out of descriptors, an I/O error, a folder in the way: the file may hold every value, so starting empty would
    // let the next write replace them all.
    reportReadFailure(std::string("cannot read it: ") + std::strerror(errno));
    return false;
  }
  std::string why;
  Ref<NSDictionary> root;
  if (bytes.size() > kMaxStoreBytes) {
    why = "larger than " + std::to_string(kMaxStoreBytes) + " bytes";
  } else {
    PropertyList::Limits limits;
    // Parser limits: four times the file limit for maxBytes and 2^22 = 4,194,304 objects.
    limits.maxBytes = 4 * kMaxStoreBytes;
    limits.maxObjects = std::uint64_t{1} << 22;
    Id parsed = PropertyList::read(bytes, limits, &why);
    root = as<NSDictionary>(parsed);
    // A failed parse leaves parsed null with `why` filled in by the reader; a parsed
    // non-dictionary replaces `why`.
    if (parsed && !root)
      why = "the root is no dictionary";
    if (root) {
      for (const auto& [key, value] : root->entries())
        if (!as<NSString>(key)) {
          root = nullptr;
          why = "a key is no text";
          break;
        }
    }
  }
  if (root)
    return adoptLoaded(root);
  // Every rejected file, including an oversized one, is moved aside before the store starts empty.
  // If that fails, it stays in place and is treated as unreadable, so no write replaces it.
  std::string aside = moveAside(path_);
  if (aside.empty()) {
    reportReadFailure("it is no readable property list (" + why + ") and could not be moved aside");
    return false;
  }
  std::fprintf(stderr, "NSUserDefaults: %s is no readable property list (%s); moved to %s; starting empty\n",
               path_.c_str(), why.c_str(), aside.c_str());
  return adoptLoaded(nullptr);
}

bool NSUserDefaults::adoptLoaded(const Ref<NSDictionary>& stored) const {
  // A fresh mutable dictionary receives the loaded entries, so later changes go to values_ and not
  // to the parsed root.
  values_ = NSMutableDictionary::dictionary();
  if (stored)
    values_->addEntriesFromDictionary(*stored);
  lastReadFailure_.clear();
  if (unreadChanges_.empty())
    return true;
  // Pending changes are applied in key order of the map. Repeated changes to one key were already
  // reduced to the last by insert_or_assign.
  for (const auto& [key, value] : unreadChanges_) {
    if (value)
      values_->setObject(value, key);
    else
      values_->removeObjectForKey(Str(key));
  }
  unreadChanges_.clear();
  // The changes made while the file could not be read were never written; they go through now.
  writeLocked();
  return true;
}

void NSUserDefaults::reportReadFailure(const std::string& failure) const {
  // A cause that repeats the previous one is not printed again.
  if (failure != lastReadFailure_)
    std::fprintf(stderr, "NSUserDefaults: %s: %s; changes stay in memory and nothing is written until it can be read\n",
                 path_.c_str(), failure.c_str());
  lastReadFailure_ = failure;
}

Id NSUserDefaults::valueLocked(std::string_view key) const {
  // While unreadable, only keys changed in memory are known; a removed or untouched key reads as
  // null.
  if (loadIfNeeded())
    return values_->objectForKey(key);
  auto change = unreadChanges_.find(key);
  return change == unreadChanges_.end() ? nullptr : change->second;
}

bool NSUserDefaults::writeLocked() const {
  std::string failure;
  // The whole store is encoded on each write; a failure in encoding or in writing the file both
  // end up in `failure`.
  if (auto bytes = PropertyList::write(values_, PropertyList::Format::Binary, &failure))
    failure = replaceFileDurably(path_, *bytes);
  else
    failure = "cannot encode the store: " + failure;
  // dirty_ is true exactly when the latest write failed. A success clears lastFailure_, so a later
  // failure is printed even if its cause repeats an older one.
  dirty_ = !failure.empty();
  if (dirty_ && failure != lastFailure_)
    std::fprintf(stderr, "NSUserDefaults: cannot save %s: %s\n", path_.c_str(), failure.c_str());
  lastFailure_ = failure;
  return !dirty_;
}

void NSUserDefaults::change(std::string_view key, const Id& value) {
  // The copy is made before locking, so a throw leaves the store untouched and copying large
  // values does not hold the lock.
  Id copy = value ? propertyListCopy(value, 0) : nullptr;
  std::lock_guard guard(lock_);
  applyLocked({{std::string(key), std::move(copy)}});
}

void NSUserDefaults::setObjects(const std::vector<std::pair<std::string, Id>>& changes) {
  std::vector<std::pair<std::string, Id>> copies;
  copies.reserve(changes.size());
  // Every value is copied first, so one refused value throws before any of the batch is applied.
  for (const auto& [key, value] : changes)
    copies.emplace_back(key, value ? propertyListCopy(value, 0) : nullptr);
  std::lock_guard guard(lock_);
  applyLocked(copies);
}

void NSUserDefaults::applyLocked(const std::vector<std::pair<std::string, Id>>& changes) {
  const bool loaded = loadIfNeeded();
  // The file already says so: a flush would buy nothing.
  if (loaded && !dirty_ && std::all_of(changes.begin(), changes.end(), [&](const auto& change) {
        return sameStoredValue(values_->objectForKey(change.first), change.second);
      }))
    return;
  for (const auto& [key, value] : changes) {
    if (!loaded)
      // Kept aside until the file is read, never written over values this store has not seen.
      unreadChanges_.insert_or_assign(key, value);
    else if (value)
      values_->setObject(value, key);
    else
      values_->removeObjectForKey(Str(key));
  }
  // One write covers the whole batch, so a crash leaves all or none of it on disk.
  if (loaded)
    writeLocked();
  else
    dirty_ = true;
}

Id NSUserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard guard(lock_);
  return valueLocked(key);
}

void NSUserDefaults::setObject(const Id& value, std::string_view key) {
  change(key, value);
}

void NSUserDefaults::removeObjectForKey(std::string_view key) {
  change(key, nullptr);
}

Ref<NSString> NSUserDefaults::stringForKey(std::string_view key) const {
  Id value = objectForKey(key);
  if (auto text = as<NSString>(value))
    return text;
  // A number reads as its description text.
  if (auto number = as<NSNumber>(value))
    return Str(number->description());
  return nullptr;
}

Ref<NSData> NSUserDefaults::dataForKey(std::string_view key) const {
  return as<NSData>(objectForKey(key));
}

Ref<NSArray> NSUserDefaults::arrayForKey(std::string_view key) const {
  return as<NSArray>(objectForKey(key));
}

Ref<NSDictionary> NSUserDefaults::dictionaryForKey(std::string_view key) const {
  return as<NSDictionary>(objectForKey(key));
}

bool NSUserDefaults::boolForKey(std::string_view key) const {
  Id value = objectForKey(key);
  if (auto number = as<NSNumber>(value))
    return number->boolValue();
  if (auto text = as<NSString>(value)) {
    const std::string& s = text->description();
    // "Yes" and "TRUE" read as true. Other texts go through strtod: "2" is true, "0.0" is false,
    // and "no" parses nothing and is false.
    if (::strcasecmp(s.c_str(), "yes") == 0 || ::strcasecmp(s.c_str(), "true") == 0)
      return true;
    auto number = numberFromText(*text);
    return number && number->doubleValue() != 0;
  }
  return false;
}

std::int64_t NSUserDefaults::integerForKey(std::string_view key) const {
  Id value = objectForKey(key);
  if (auto number = as<NSNumber>(value))
    return number->longLongValue();
  if (auto text = as<NSString>(value)) {
    // Text is read as a double first, so "12abc" gives 12 and "abc" gives 0.
    auto number = numberFromText(*text);
    return number ? number->longLongValue() : 0;
  }
  return 0;
}

double NSUserDefaults::doubleForKey(std::string_view key) const {
  Id value = objectForKey(key);
  if (auto number = as<NSNumber>(value))
    return number->doubleValue();
  if (auto text = as<NSString>(value)) {
    auto number = numberFromText(*text);
    return number ? number->doubleValue() : 0;
  }
  return 0;
}

void NSUserDefaults::setBool(bool value, std::string_view key) {
  change(key, NSNumber::numberWithBool(value));
}

void NSUserDefaults::setInteger(std::int64_t value, std::string_view key) {
  change(key, NSNumber::numberWithLongLong(value));
}

void NSUserDefaults::setDouble(double value, std::string_view key) {
  change(key, NSNumber::numberWithDouble(value));
}

Ref<NSDictionary> NSUserDefaults::dictionaryRepresentation() const {
  std::lock_guard guard(lock_);
  // While unreadable, only pending values are returned; pending removals are left out.
  if (loadIfNeeded())
    return values_->copy();
  auto known = NSMutableDictionary::dictionary();
  for (const auto& [key, value] : unreadChanges_)
    if (value)
      known->setObject(value, key);
  return known->copy();
}

bool NSUserDefaults::synchronize() {
  std::lock_guard guard(lock_);
  if (!loadIfNeeded())
    return false;
  // Writes only when the last write failed or changes waited for the file to become readable.
  return dirty_ ? writeLocked() : true;
}
