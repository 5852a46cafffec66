// CRBidirectionalMap: a one-to-one map of objects that answers both the value of a key and the key of a value in
// constant time. The kit names its enumeration values, path base directories and transformer mappings with it.
//
//   auto names = CRBidirectionalMap::mapWithDictionary(NSDictionary::dictionaryWithObjectsAndKeys(
//       {{Num(0), Str("documents")}, {Num(1), Str("caches")}}));
//   names->objectForKeyedSubscript(Num(1));  // "caches"
//   names->keyForObject(Str("documents"));   // 0
//   names->setObject(Str("library"), Num(2));
//
// Contract:
// - Keys and values are present objects compared by isEqual/hash. Keys are copied on insertion when their class
//   adopts NSCopying, as the platform's dictionaries do; values are stored as given.
// - Every value occurs under one key at most. Storing a value that the map already holds, under any key (its own
//   included), raises NSInvalidArgumentException "Object must not exist in the map prior to insertion"; a map is
//   never made from a dictionary that maps two keys to equal values ("Provided mapping (%@) is not bijective").
//   An absent key or value where one is required raises NSInvalidArgumentException too. These are programming
//   errors; nothing else fails.
// - Storing a new value under a key that already has one replaces it: the replaced value no longer answers
//   `keyForObject`, and may be stored again under any key.
// - The reverse index refers to each value weakly and keeps with it the value's hash at insertion and its identity,
//   so a value whose hash changes while stored (a list appended to) is still found by identity, removed with its
//   key, and stays refused under a second key; a value the map no longer holds is never answered for, even after it
//   is freed. Looking up by equality a value that changed while stored finds it only when it is the stored object.
// - Two maps are equal when their forward tables are; the hash is the forward table's, so equal maps hash alike.
// - Not synchronised: one thread at a time per map.
#pragma once

#include "platform/foundation/collections/NSDictionary.h"

#include <cstddef>
#include <map>
#include <memory>
#include <unordered_map>

class CRBidirectionalMap : public Object {
  CR_OBJECT_CLASS(CRBidirectionalMap, Object)

public:
  CRBidirectionalMap();

  // A new empty map.
  static Ref<CRBidirectionalMap> map() { return init(); }
  static Ref<CRBidirectionalMap> mapWithDictionary(const Ref<NSDictionary>& dictionary) {
    return initWithDictionary(dictionary);
  }
  static Ref<CRBidirectionalMap> init();
  // The dictionary's entries; an absent dictionary raises (condition "dictionary"), so does a dictionary that is
  // not one-to-one.
  static Ref<CRBidirectionalMap> initWithDictionary(const Ref<NSDictionary>& dictionary);

  // The value of `key`, or nullptr. The key is required.
  Id objectForKeyedSubscript(const Id& key) const;
  // Stores key -> object and object -> key. Both are required, and the object must not be in the map yet.
  void setObject(const Id& object, const Id& key);
  // Removes the key and its value; an absent key changes nothing. The key argument is required.
  void removeObjectForKey(const Id& key);
  // The key of `object`, or nullptr (also for an absent object).
  Id keyForObject(const Id& object) const;

  // In the forward table's order, which is unspecified.
  Ref<NSArray> allKeys() const { return keysToValues_->allKeys(); }
  Ref<NSArray> allValues() const { return keysToValues_->allValues(); }
  // An immutable copy of the forward table.
  Ref<NSDictionary> dictionary() const { return keysToValues_->copy(); }
  std::size_t count() const { return keysToValues_->count(); }

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return keysToValues_->hash(); }
  // The forward table's description.
  std::string description() const override { return keysToValues_->description(); }

private:
  struct ReverseEntry {
    WeakRef<Object> value;
    Id key;
  };
  using ReverseIndex = std::unordered_multimap<std::size_t, ReverseEntry>;

  void createValuesToKeysMapping();
  // The entry of a value equal to `object` under `object`'s present hash, or end(); skips entries whose value has
  // ended.
  ReverseIndex::const_iterator findEqual(const Id& object) const;
  // The entry of this very object, wherever its hash now points, or end().
  ReverseIndex::const_iterator findIdentical(const Id& object) const;
  void addReverseEntry(const Id& object, const Id& key);
  void removeReverseEntry(const Id& object);

  Ref<NSMutableDictionary> keysToValues_;
  // Value -> key, bucketed by the value's hash when it was stored: rehashing a value that has changed since would
  // miss its entry. Values are held weakly, so no entry can outlive its value as a dangling reference.
  ReverseIndex valuesToKeys_;
  // Value identity -> the hash its entry is bucketed under. Keyed by ownership, which stays distinct for as long as
  // the weak reference exists, so a later object at a freed value's address is never mistaken for it.
  std::map<WeakRef<Object>, std::size_t, std::owner_less<>> storedHashes_;
};
