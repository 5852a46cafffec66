/*
 * Keeps property-list values under text keys in memory and mirrors them to one binary
 * property-list file. The first access under lock_ runs loadIfNeeded; a file that cannot be parsed
 * is moved aside and the store starts empty. Every change deep-copies the value, updates the
 * dictionary and rewrites the whole file through serialize and replaceFileDurably. A failed write
 * leaves dirty_ set so that synchronize retries it. The typed getters all read through
 * objectForKey and loosely convert between numbers and text.
 */
#include "platform/foundation/NSUserDefaults.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <strings.h>
#include <vector>

CR_DEFINE_CLASS(NSUserDefaults, Object)

namespace {

namespace fs = std::filesystem;

// 64 << 20 is 67,108,864 bytes, the largest store file that is parsed.
constexpr std::uint64_t kMaxStoreBytes = std::uint64_t{64} << 20;
constexpr int kMaxDepth = 512;

[[noreturn]] void refuseValue(const Id& value) {
  throw Exception(NSInvalidArgumentException,
                  "Attempt to insert non-property list object " + describe(value) + " into user defaults");
}

// A deep, immutable copy of a property-list value; raises for anything else.
Id propertyListCopy(const Id& value, int depth) {
  // The top value is at depth 0 and each array or dictionary level adds one, so level 513 raises.
  if (depth > kMaxDepth)
    throw Exception(NSInvalidArgumentException, "User defaults value nested too deeply");
  // Text is rebuilt into a new string object from its characters, so the stored value no longer
  // refers to the caller's object.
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
      // One non-text key refuses the whole dictionary value, which is reported in the exception.
      if (!as<NSString>(key))
        refuseValue(value);
      entries.emplace_back(Str(key->description()), propertyListCopy(item, depth + 1));
    }
    return std::make_shared<NSDictionary>(std::move(entries));
  }
  refuseValue(value);
}

// Frees a libplist tree with plist_free; serialize uses it through PlistNode to own the root.
struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistDeleter>;

// Binary property lists hold dates as seconds since 2001 in a double; libplist takes whole seconds and microseconds.
plist_t dateNode(const NSDate& date) {
  const double since2001 = date.timeIntervalSinceReferenceDate();
  double whole = std::floor(since2001);
  // Worked example: 10.9999996 gives whole 10 and micros round(999999.6) = 1e6, which carries to
  // whole 11 and micros 0. For -0.25, floor gives -1 and micros 750000.
  double micros = std::round((since2001 - whole) * 1e6);
  if (micros >= 1e6) {
    whole += 1;
    micros = 0;
  }
  // The seconds must fit in int32, so dates more than about 68 years from 2001 are pinned to that
  // limit.
  whole = std::clamp(whole, double(std::numeric_limits<std::int32_t>::min()),
                     double(std::numeric_limits<std::int32_t>::max()));
  return plist_new_date(static_cast<std::int32_t>(whole), static_cast<std::int32_t>(micros));
}

// Binary property lists hold integers above 2^63 - 1 in 16 bytes. libplist writes its integer nodes in 8 bytes, which
// readers take as negative, unless the node came from a parsed text with the large value: so make it that way.
plist_t unsignedNode(std::uint64_t value) {
  if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return plist_new_uint(value);
  const std::string xml =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><integer>" + std::to_string(value) + "</integer></plist>";
  plist_t node = nullptr;
  plist_from_xml(xml.c_str(), static_cast<std::uint32_t>(xml.size()), &node);
  // If the XML text does not parse, a plain node is used instead.
  return node ? node : plist_new_uint(value);
}

plist_t toPlist(const Id& value) {
  if (auto text = as<NSString>(value))
    return plist_new_string(text->description().c_str());
  if (auto number = as<NSNumber>(value)) {
    switch (number->type()) {
    case NSNumber::Type::Bool:
      return plist_new_bool(number->boolValue() ? 1 : 0);
    case NSNumber::Type::Double:
      return plist_new_real(number->doubleValue());
    // Unsigned numbers go through unsignedNode so that values above 2^63 - 1 keep their sign.
    case NSNumber::Type::UInt32:
    case NSNumber::Type::UInt64:
      return unsignedNode(number->unsignedLongLongValue());
    default:
      // Binary property lists keep 8-byte integers signed: the two's complement bits read back as the negative value.
      return plist_new_uint(static_cast<std::uint64_t>(number->longLongValue()));
    }
  }
  if (auto data = as<NSData>(value))
    return plist_new_data(reinterpret_cast<const char*>(data->span().data()), data->length());
  if (auto date = as<NSDate>(value))
    return dateNode(*date);
  if (auto list = as<NSArray>(value)) {
    plist_t array = plist_new_array();
    for (const Id& item : list->objects())
      plist_array_append_item(array, toPlist(item));
    return array;
  }
  // Anything not matched above is treated as a dictionary, so callers must pass only property-list
  // values.
  auto dictionary = as<NSDictionary>(value);
  plist_t node = plist_new_dict();
  for (const auto& [key, item] : dictionary->entries())
    plist_dict_set_item(node, key->description().c_str(), toPlist(item));
  return node;
}

std::vector<std::uint8_t> serialize(const Id& values) {
  PlistNode root(toPlist(values));
  char* bytes = nullptr;
  std::uint32_t length = 0;
  // The library allocates the output with malloc; it is copied into the vector and released with
  // std::free.
  plist_to_bin(root.get(), &bytes, &length);
  std::vector<std::uint8_t> out(bytes, bytes + length);
  std::free(bytes);
  return out;
}

std::string errnoText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Loops over partial writes and retries on EINTR. False leaves errno from the failed write.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `bytes` as the file `path` through a flushed temporary file renamed over it; "" or the failure's cause.
std::string replaceFileDurably(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const fs::path target(path);
  // A bare file name is placed in the current directory.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return "cannot create " + folder.string() + ": " + ec.message();
  // The temporary file sits in the target's folder so that the rename stays within one file
  // system. Example: "/p/Prefs/app.plist" gives "/p/Prefs/.app.plist.XXXXXX", and mkstemp fills in
  // the X's.
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0)
    return errnoText("cannot create a temporary file in " + folder.string(), errno);
  // fsync before rename puts the new bytes on disk before the name points at them. On failure the
  // temporary file is removed and the old file stays intact.
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return errnoText("cannot write " + temporary, error);
  }
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return errnoText("cannot write " + temporary, error);
  }
  // rename swaps in the new file in one step, so a reader sees either the old file or the new one.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return errnoText("cannot rename " + temporary + " to " + path, error);
  }
  // The rename itself is durable only once the folder's entry is on the disk.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  // The empty string means success; callers test failure.empty().
  return {};
}

// Moves an unreadable store out of the way under a name no other file has, so nothing is overwritten.
std::string moveAside(const std::string& path) {
  // Tries "path.corrupt", then "path.corrupt.2" up to "path.corrupt.999". Any error other than
  // EEXIST stops the search, and "" means the file stayed where it was.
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
  // Anything other than a regular file, such as a directory, is refused.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int error = ::fstat(fd, &info) != 0 ? errno : EISDIR;
    ::close(fd);
    errno = error;
    return false;
  }
  std::uint8_t buffer[65536];
  for (;;) {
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
    // Reading stops once the cap is passed, so the caller can detect an oversized file by its size
    // without reading all of it.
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
  // Any number strtod accepts at the start counts, so "12abc" gives 12 and "abc" gives null.
  double value = std::strtod(s.c_str(), &end);
  if (end == s.c_str())
    return nullptr;
  return NSNumber::numberWithDouble(value);
}

} // namespace

Ref<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
  // The Ref is allocated once and never deleted, so the shared instance survives static
  // destruction at exit. The function-local static is initialised once, even with several threads.
  static const Ref<NSUserDefaults>* shared = new Ref<NSUserDefaults>(defaultsWithPath(standardUserDefaultsPath()));
  return *shared;
}

// The identifier comes from the main bundle, then the executable's file name, then "application".
// With HOME=/home/u and identifier "demo", the path is
// /home/u/.local/share/containers/demo/Library/Preferences/demo.plist. CR_CONTAINER_DIR is used as
// the container as is, with no identifier appended.
std::string NSUserDefaults::standardUserDefaultsPath() {
  std::string identifier;
  if (auto bundle = NSBundle::mainBundle(); bundle && bundle->bundleIdentifier())
    identifier = bundle->bundleIdentifier()->description();
  if (identifier.empty()) {
    std::error_code ec;
    identifier = fs::read_symlink("/proc/self/exe", ec).filename().string();
    if (identifier.empty())
      identifier = "application";
  }
  fs::path container;
  if (const char* dir = std::getenv("CR_CONTAINER_DIR"); dir && *dir)
    container = dir;
  else if (const char* home = std::getenv("HOME"); home && *home)
    container = fs::path(home) / ".local/share/containers" / identifier;
  else
    container = fs::temp_directory_path() / "containers" / identifier;
  return (container / "Library/Preferences" / (identifier + ".plist")).string();
}

Ref<NSUserDefaults> NSUserDefaults::defaultsWithPath(std::string path) {
  return std::make_shared<NSUserDefaults>(std::move(path));
}

NSUserDefaults::NSUserDefaults(std::string path) : path_(std::move(path)) {}

// Callers hold lock_. values_ is set before reading so that a failed load still leaves an empty
// store and is never retried.
void NSUserDefaults::loadIfNeeded() const {
  if (values_)
    return;
  values_ = NSMutableDictionary::dictionary();
  std::vector<std::uint8_t> bytes;
  if (!readBounded(path_, &bytes)) {
    // A missing file is the normal first run and is not reported.
    if (errno != ENOENT)
      std::fprintf(stderr, "NSUserDefaults: cannot read %s: %s; starting empty\n", path_.c_str(), std::strerror(errno));
    return;
  }
  std::string why;
  Ref<NSDictionary> root;
  if (bytes.size() > kMaxStoreBytes) {
    why = "larger than " + std::to_string(kMaxStoreBytes) + " bytes";
  } else {
    PropertyList::Limits limits;
    // The parse limits are 4 × 64 MiB for bytes and 2^22 = 4,194,304 objects.
    limits.maxBytes = 4 * kMaxStoreBytes;
    limits.maxObjects = std::uint64_t{1} << 22;
    Id parsed = PropertyList::read(bytes, limits, &why);
    root = as<NSDictionary>(parsed);
    if (parsed && !root)
      why = "the root is no dictionary";
    if (root) {
      // One non-text key rejects the whole file, the same rule propertyListCopy enforces on
      // writes.
      for (const auto& [key, value] : root->entries())
        if (!as<NSString>(key)) {
          root = nullptr;
          why = "a key is no text";
          break;
        }
    }
  }
  if (root) {
    values_->addEntriesFromDictionary(*root);
    return;
  }
  // Reached for an oversized, unparsable or wrongly shaped file; moving it aside keeps the next
  // save from overwriting it.
  std::string aside = moveAside(path_);
  std::fprintf(stderr, "NSUserDefaults: %s is no readable property list (%s); %s; starting empty\n", path_.c_str(),
               why.c_str(), aside.empty() ? "it could not be moved aside" : ("moved to " + aside).c_str());
}

// Runs with lock_ held. A failure is printed only when its text differs from the previous one, so
// repeated saves do not repeat the same message, and success clears lastFailure_.
bool NSUserDefaults::writeLocked() {
  std::string failure = replaceFileDurably(path_, serialize(values_));
  dirty_ = !failure.empty();
  if (dirty_ && failure != lastFailure_)
    std::fprintf(stderr, "NSUserDefaults: cannot save %s: %s\n", path_.c_str(), failure.c_str());
  lastFailure_ = failure;
  return !dirty_;
}

void NSUserDefaults::change(std::string_view key, const Id& value) {
  // The copy is made before locking, so a refused value throws before anything changes. A null
  // value means the key is removed.
  Id copy = value ? propertyListCopy(value, 0) : nullptr;
  std::lock_guard guard(lock_);
  loadIfNeeded();
  if (copy)
    values_->setObject(copy, key);
  else
    values_->removeObjectForKey(Str(std::string(key)));
  // Every change rewrites the whole file. A failure is only recorded in dirty_, for synchronize to
  // retry.
  writeLocked();
}

Id NSUserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard guard(lock_);
  loadIfNeeded();
  return values_->objectForKey(key);
}

void NSUserDefaults::setObject(const Id& value, std::string_view key) {
  change(key, value);
}

void NSUserDefaults::removeObjectForKey(std::string_view key) {
  change(key, nullptr);
}

// A number is returned as its description text.
Ref<NSString> NSUserDefaults::stringForKey(std::string_view key) const {
  Id value = objectForKey(key);
  if (auto text = as<NSString>(value))
    return text;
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
    // "yes" and "true" in any case are true. Other text is true only when it parses as a nonzero
    // number, so "no" and "" are false.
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
    // Text is parsed as a double first and then converted with longLongValue.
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
  loadIfNeeded();
  return values_->copy();
}

bool NSUserDefaults::synchronize() {
  std::lock_guard guard(lock_);
  loadIfNeeded();
  // Each change has already been saved, so a write happens here only when the last save failed.
  return dirty_ ? writeLocked() : true;
}
