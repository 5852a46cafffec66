// NSMapTable: a hash table that owns its keys and holds its values weakly, for caches and registries that must not
// keep their values alive (a value that ends anywhere else leaves the table by itself).
//
//   auto table = NSMapTable::strongToWeakObjectsMapTable();
//   auto view = std::make_shared<UIView>();
//   table->setObject(view, Str("header"));
//   table->objectForKey(Str("header"));  // view, while something else holds it
//   view.reset();
//   table->objectForKey(Str("header"));  // nullptr: the entry expired
//
// Keys are compared by `isEqual`, under the hash they had when they were inserted, so a key that changes later is
// still found by an equal object of its old hash. Expired entries are purged as the table is used, and `count` and
// the key list never include them. A table is used by one thread at a time, like the other mutable collections. An
// operation given one of the table's own keys or values holds it for its whole run.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/Object.h"

#include <cstddef>
#include <unordered_map>

class NSMapTable : public Object {
  CR_OBJECT_CLASS(NSMapTable, Object)

public:
  NSMapTable() = default;
  static Ref<NSMapTable> strongToWeakObjectsMapTable() { return std::make_shared<NSMapTable>(); }

  // nullptr when the key is absent or its value has ended.
  Id objectForKey(const Id& key);
  // Stores `value` weakly under `key`, replacing an earlier value; an absent value removes the key.
  void setObject(const Id& value, const Id& key);
  void removeObjectForKey(const Id& key);
  void removeAllObjects() { entries_.clear(); }

  // The number of keys whose values are still alive.
  std::size_t count();
  // The keys whose values are still alive, in no particular order.
  Ref<NSArray> allKeys();
  // A dictionary of the live entries, each value held strongly.
  Ref<NSDictionary> dictionaryRepresentation();

  std::string description() const override;

private:
  struct Entry {
    Id key;
    WeakRef<Object> value;
  };
  using Table = std::unordered_multimap<std::size_t, Entry>;

  Table::iterator find(const Id& key);
  // Drops every expired entry once as many changes as live entries have passed, so that a table whose values end
  // without further lookups of their keys stays proportional to its live size.
  void purgeIfDue();
  void purge();

  Table entries_;
  std::size_t changesSincePurge_ = 0;
};
