/*
 * Keeps a one-to-one map in two tables: the forward dictionary from key to value, and a reverse
 * multimap that buckets each value weakly, with its key, under the hash the value had when stored.
 * A third table maps each value's identity to that stored hash, so an entry can be found again
 * after the value's hash has changed. Construction copies a dictionary into the forward table,
 * then builds the reverse index from it. Every change updates the forward table first and the
 * reverse index second. Reverse lookups try equality under the present hash, then identity under
 * the stored hash.
 */
#include "CRKit/collections/CRBidirectionalMap.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSCopying.h"

// The registered factory makes an empty map with the default constructor.
CR_DEFINE_CLASS_WITH(CRBidirectionalMap, Object,
                     [](ClassInfo& c) { c.setFactory([] { return std::make_shared<CRBidirectionalMap>(); }); })

namespace {
constexpr const char* kFile = "CRBidirectionalMap";
} // namespace

// The reverse tables start empty. Each factory path still goes through initWithDictionary, which
// builds them from the forward table.
CRBidirectionalMap::CRBidirectionalMap() : keysToValues_(NSMutableDictionary::dictionary()) {}

Ref<CRBidirectionalMap> CRBidirectionalMap::init() {
  return initWithDictionary(NSDictionary::dictionary());
}

Ref<CRBidirectionalMap> CRBidirectionalMap::initWithDictionary(const Ref<NSDictionary>& dictionary) {
  if (!dictionary)
    raiseParameterAssertion("dictionary", "-[CRBidirectionalMap initWithDictionary:]", kFile, __LINE__);
  auto map = std::make_shared<CRBidirectionalMap>();
  // The forward table is the dictionary's mutableCopy, and the reverse index is then derived from
  // it.
  map->keysToValues_ = dictionary->mutableCopy();
  map->createValuesToKeysMapping();
  return map;
}

void CRBidirectionalMap::createValuesToKeysMapping() {
  // One reverse entry per forward key, so the final size is known in advance.
  valuesToKeys_.reserve(keysToValues_->count());
  for (const auto& [key, obj] : *keysToValues_) {
    // Each value is checked against the entries added so far. For {0: "a", 1: "a"}, whichever key
    // is visited second finds the first "a" and raises.
    if (keyForObject(obj))
      raiseParameterAssertion("![self.valuesToKeys objectForKey:obj]",
                              "-[CRBidirectionalMap createValuesToKeysMapping]", kFile, __LINE__,
                              Format("Provided mapping (%@) is not bijective", keysToValues_));
    addReverseEntry(obj, key);
  }
}

CRBidirectionalMap::ReverseIndex::const_iterator CRBidirectionalMap::findEqual(const Id& object) const {
  // Only the bucket of the present hash is searched. A value whose hash changed since it was
  // stored is missed here and left to findIdentical.
  auto [first, last] = valuesToKeys_.equal_range(object->hash());
  for (auto entry = first; entry != last; ++entry) {
    const Id stored = entry->second.value.lock();
    // A value that has been freed locks to null and is skipped. Identity is tested before isEqual.
    if (stored && (stored == object || stored->isEqual(object.get())))
      return entry;
  }
  return valuesToKeys_.end();
}

CRBidirectionalMap::ReverseIndex::const_iterator CRBidirectionalMap::findIdentical(const Id& object) const {
  // This reference exists only for ownership comparison; it is never locked.
  const WeakRef<Object> identity = object;
  auto stored = storedHashes_.find(identity);
  if (stored == storedHashes_.end())
    return valuesToKeys_.end();
  auto [first, last] = valuesToKeys_.equal_range(stored->second);
  for (auto entry = first; entry != last; ++entry)
    if (!entry->second.value.owner_before(identity) && !identity.owner_before(entry->second.value))
      return entry;
  return valuesToKeys_.end();
}

void CRBidirectionalMap::addReverseEntry(const Id& object, const Id& key) {
  // This hash keys the entry in both tables, and later lookups by identity go back to it.
  const std::size_t hash = object->hash();
  // Entries of values that have ended are dropped where they are met, so the bucket a value joins holds only
  // live ones.
  auto [first, last] = valuesToKeys_.equal_range(hash);
  for (auto entry = first; entry != last;) {
    if (entry->second.value.expired()) {
      storedHashes_.erase(entry->second.value);
      entry = valuesToKeys_.erase(entry);
    } else {
      ++entry;
    }
  }
  valuesToKeys_.emplace(hash, ReverseEntry{object, key});
  storedHashes_.emplace(object, hash);
}

void CRBidirectionalMap::removeReverseEntry(const Id& object) {
  // Found by identity, so a value whose hash changed since insertion is still removed. The
  // identity record is erased whether or not an entry was found.
  auto entry = findIdentical(object);
  if (entry != valuesToKeys_.end())
    valuesToKeys_.erase(entry);
  storedHashes_.erase(WeakRef<Object>(object));
}

Id CRBidirectionalMap::objectForKeyedSubscript(const Id& key) const {
  if (!key)
    raiseParameterAssertion("key", "-[CRBidirectionalMap objectForKeyedSubscript:]", kFile, __LINE__);
  return keysToValues_->objectForKey(key);
}

void CRBidirectionalMap::setObject(const Id& object, const Id& key) {
  constexpr const char* method = "-[CRBidirectionalMap setObject:forKeyedSubscript:]";
  if (!key || !object)
    raiseParameterAssertion("key && obj", method, kFile, __LINE__);
  // Equal or identical values are both refused, even when the value is already stored under this
  // same key.
  if (keyForObject(object))
    raiseParameterAssertion("![self keyForObject:obj]", method, kFile, __LINE__,
                            "Object must not exist in the map prior to insertion");
  // The value being replaced leaves the reverse index with its key: a stale entry would keep answering
  // keyForObject for a value the map no longer holds, and refuse to store that value again. It is held until both
  // tables are updated, as the forward table may own the last reference to it.
  const Id replaced = keysToValues_->objectForKey(key);
  if (replaced)
    removeReverseEntry(replaced);
  // The reverse entry holds the same key object the forward table stores, so keyForObject answers
  // the map's own key.
  const Id storedKey = key->conformsToProtocol(NSCopyingProtocol) ? copyObject(key) : key;
  keysToValues_->setObject(object, storedKey);
  addReverseEntry(object, storedKey);
}

void CRBidirectionalMap::removeObjectForKey(const Id& key) {
  if (!key)
    raiseParameterAssertion("key", "-[CRBidirectionalMap removeObjectForKey:]", kFile, __LINE__);
  // Held until both tables are updated: the forward table may own the last reference to it.
  const Id object = keysToValues_->objectForKey(key);
  // An absent key returns before either table is touched.
  if (!object)
    return;
  keysToValues_->removeObjectForKey(key);
  removeReverseEntry(object);
}

Id CRBidirectionalMap::keyForObject(const Id& object) const {
  if (!object)
    return nullptr;
  auto found = findEqual(object);
  // Falls back to identity when equality under the present hash finds nothing.
  if (found == valuesToKeys_.end())
    found = findIdentical(object);
  return found == valuesToKeys_.end() ? nullptr : found->second.key;
}

bool CRBidirectionalMap::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* map = dynamic_cast<const CRBidirectionalMap*>(other);
  // Only the forward tables are compared, since each reverse index is derived from its forward
  // table.
  return map && keysToValues_->isEqual(map->keysToValues_.get());
}
