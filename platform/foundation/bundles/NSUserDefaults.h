// NSUserDefaults: the application's persistent key-value store of property-list values (texts, numbers, booleans,
// data, dates, lists and dictionaries of them), kept as one property list per store.
//
//   auto defaults = NSUserDefaults::standardUserDefaults();
//   defaults->setBool(true, "CRAppWasTerminatedKey");   // on disk before the call returns
//   defaults->boolForKey("CRAppWasTerminatedKey");      // true, also in the next process
//
// The standard store is the file Library/Preferences/<bundle identifier>.plist of the application's container
// (NSPathUtilities.h: CR_CONTAINER_DIR when set). It is found and read on first use; a missing file is an empty
// store. The file is a binary property list.
// A file that exists but cannot be read (out of descriptors, an I/O error, something other than a file in its place)
// is reported on standard error and read again at each later use; until then changes are kept in memory and nothing
// is written, so values the store has not seen are never replaced. Once the file is read, the changes are applied
// over it and written. `synchronize` answers false meanwhile.
//
// Contract:
// - Every change is written through before the call returns: the whole store goes to a temporary file in the same
//   folder, which is flushed to the disk (fsync) and renamed over the store, and the folder is flushed too. A process
//   killed at any moment therefore leaves either the old or the new file, never a torn one. A write that fails keeps
//   the value in memory, reports the cause on standard error once per cause, and makes `synchronize` answer false
//   until a later write succeeds. A change that leaves the store as it was (an equal value of the same kind, or
//   the removal of a missing key) writes nothing.
// - A store file that cannot be parsed, or whose root is no dictionary, is renamed aside (".corrupt" and a number
//   appended, never over another file) and reported on standard error; the store then starts empty. One that
//   cannot be moved aside is treated as a file that cannot be read. Files larger
//   than 64 MiB are treated the same way, so a hostile file cannot exhaust memory.
// - Only property-list values may be stored: anything else (and a dictionary with keys that are not texts) raises
//   NSInvalidArgumentException and changes nothing. Values are copied on the way in, so later changes to a mutable
//   list or dictionary do not reach the store.
// - All operations are safe from any thread; changes are applied and written in one order.
// - Two processes that use one file each see the other's changes only at their next start: a store reads its file
//   once.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/NSData.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class NSUserDefaults : public Object {
  CR_OBJECT_CLASS(NSUserDefaults, Object)

public:
  // The process's standard store, made on first use and never destroyed.
  static Ref<NSUserDefaults> standardUserDefaults();
  // The file of the standard store: Library/Preferences/<bundle identifier>.plist in the application's container
  // (NSPathUtilities.h); a main bundle without identifier uses the executable's name.
  static std::string standardUserDefaultsPath();
  // A store kept in the property list at `path` (its folder is created when needed). For tests and tools; the
  // application uses the standard store.
  static Ref<NSUserDefaults> defaultsWithPath(std::string path);

  explicit NSUserDefaults(std::string path);

  const std::string& path() const { return path_; }

  Id objectForKey(std::string_view key) const;
  // Stores a copy of `value`; nullptr removes the key.
  void setObject(const Id& value, std::string_view key);
  void removeObjectForKey(std::string_view key);
  // Applies the changes in order (nullptr removes the key) with one write of the store, so that a process killed
  // meanwhile leaves all of them on the disk or none. Refuses them all, changing nothing, if one value is no
  // property list.
  void setObjects(const std::vector<std::pair<std::string, Id>>& changes);

  // Typed reads: nullptr or the type's zero when the key is missing or holds a value of another kind. Texts convert
  // as the platform does: "YES"/"true" (any case) or a non-zero number read as true, numbers read from their text.
  Ref<NSString> stringForKey(std::string_view key) const;
  Ref<NSData> dataForKey(std::string_view key) const;
  Ref<NSArray> arrayForKey(std::string_view key) const;
  Ref<NSDictionary> dictionaryForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;

  void setBool(bool value, std::string_view key);
  void setInteger(std::int64_t value, std::string_view key);
  void setDouble(double value, std::string_view key);

  // A copy of every key and value of the store.
  Ref<NSDictionary> dictionaryRepresentation() const;
  // Writes the store if an earlier write failed; true when the file holds the current values.
  bool synchronize();

private:
  // All with the lock held. `loadIfNeeded` is false while the file exists but cannot be read.
  bool loadIfNeeded() const;
  bool adoptLoaded(const Ref<NSDictionary>& stored) const;
  void reportReadFailure(const std::string& failure) const;
  Id valueLocked(std::string_view key) const;
  bool writeLocked() const;
  void change(std::string_view key, const Id& value);
  void applyLocked(const std::vector<std::pair<std::string, Id>>& changes);

  std::string path_;
  mutable std::mutex lock_;
  mutable Ref<NSMutableDictionary> values_; // null until the file has been read (or found missing)
  // Changes made before the file could be read, applied over it once it is; nullptr is a removal.
  mutable std::map<std::string, Id, std::less<>> unreadChanges_;
  mutable bool dirty_ = false;
  mutable std::string lastFailure_;
  mutable std::string lastReadFailure_;
};
