/*
 * Implements the key-to-object map as an insertion-ordered vector of entries plus a hash index
 * from each key to its slot in that vector. set and remove keep the two in step, and key lookups
 * go through the index. The mutating paths bump mutations_, which the CheckedIterator from begin()
 * and end() checks between steps. Keys that adopt NSCopying are stored as copies. Descriptions
 * sort key sets that are all texts or all numbers, and otherwise keep vector order.
 */
#include "platform/foundation/collections/NSDictionary.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/NSCopying.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"

#include <algorithm>

CR_DEFINE_CLASS_WITH(NSDictionary, Object, [](ClassInfo& c) {
  c.addProtocol("NSCopying");
  // The copier goes through copy(), so a mutable dictionary copies to an immutable one.
  c.setCopier([](const Object& o) -> Id { return static_cast<const NSDictionary&>(o).copy(); });
  c.addProtocol("NSFastEnumeration");
  c.setFactory([] { return std::make_shared<NSDictionary>(); });
})
CR_DEFINE_CLASS_WITH(NSMutableDictionary, NSDictionary,
                     [](ClassInfo& c) { c.setFactory([] { return std::make_shared<NSMutableDictionary>(); }); })

NSDictionary::NSDictionary(std::vector<Entry> entries) {
  // Each entry goes through set, so a nil key or object raises. A repeated key keeps the slot of
  // its first occurrence and takes the later value.
  entries_.reserve(entries.size());
  for (auto& [key, object] : entries)
    set(key, object);
}

void NSDictionary::set(const Id& key, const Id& object) {
  detail::requireObject(key, "-[NSMutableDictionary setObject:forKey:]: key");
  detail::requireObject(object, "-[NSMutableDictionary setObject:forKey:]: object");
  // Held to the end: either may be a key or value of this dictionary, which the change replaces or moves.
  const Id heldKey = key;
  Id heldObject = object;
  // Counted before the lookup, so replacing the value of an existing key also fails a running
  // walk.
  ++mutations_;
  auto it = index_.find(heldKey);
  if (it != index_.end()) {
    // The stored key stays as it is; only the value changes.
    entries_[it->second].second = std::move(heldObject);
    return;
  }
  // Keys are copied, as the platform does, so that a mutable key changed later cannot corrupt the lookup; a key
  // without NSCopying is stored as given.
  Id storedKey = heldKey->conformsToProtocol("NSCopying") ? copyObject(heldKey) : heldKey;
  // The slot is taken before emplace_back, so it equals the new entry's index. For example, with
  // two entries it is 2.
  index_.emplace(storedKey, entries_.size());
  entries_.emplace_back(std::move(storedKey), std::move(heldObject));
}

void NSDictionary::remove(const Id& key) {
  // Held to the end: the argument may be a key of this dictionary, which the removal moves or releases.
  const Id held = key;
  auto it = index_.find(held);
  // A missing key returns before bumping the counter, so removing it never disturbs a walk.
  if (it == index_.end())
    return;
  ++mutations_;
  std::size_t slot = it->second;
  index_.erase(it);
  // Swap-remove: the last entry moves into the freed slot and its index entry is rewritten. With
  // entries a, b, c, removing a leaves c, b, and c now sits at slot 0.
  if (slot + 1 != entries_.size()) {
    entries_[slot] = std::move(entries_.back());
    index_[entries_[slot].first] = slot;
  }
  entries_.pop_back();
}

Id NSDictionary::objectForKey(const Id& key) const {
  // A nil key answers nil instead of raising.
  if (!key)
    return nullptr;
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : entries_[it->second].second;
}

Id NSDictionary::objectForKey(std::string_view key) const {
  // Wrapped in an NSString so it hashes and compares like stored text keys.
  return objectForKey(Str(std::string(key)));
}

Ref<NSArray> NSDictionary::allKeys() const {
  std::vector<Id> keys;
  keys.reserve(entries_.size());
  for (const auto& e : entries_)
    keys.push_back(e.first);
  return NSArray::arrayWithVector(std::move(keys));
}

Ref<NSArray> NSDictionary::allValues() const {
  std::vector<Id> values;
  values.reserve(entries_.size());
  for (const auto& e : entries_)
    values.push_back(e.second);
  return NSArray::arrayWithVector(std::move(values));
}

Ref<NSDictionary> NSDictionary::copy() const {
  if (!dynamic_cast<const NSMutableDictionary*>(this))
    return std::const_pointer_cast<NSDictionary>(self<NSDictionary>());
  // Rebuilding through the constructor runs set for each entry, which refills the index for the
  // new object.
  return std::make_shared<NSDictionary>(entries_);
}

Ref<NSMutableDictionary> NSDictionary::mutableCopy() const {
  return std::make_shared<NSMutableDictionary>(entries_);
}

bool NSDictionary::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* map = dynamic_cast<const NSDictionary*>(other);
  if (!map || map->count() != count())
    return false;
  // With equal counts and unique keys, checking each of this map's values against the other's
  // lookup is enough. A key missing from the other map yields nullptr from objectForKey.
  for (const auto& [key, value] : entries_)
    if (!objectsEqual(value.get(), map->objectForKey(key).get()))
      return false;
  return true;
}

namespace {
// Entries in description order: sorted by key when every key is a text or every key is a number.
std::vector<const NSDictionary::Entry*> orderedEntries(const std::vector<NSDictionary::Entry>& entries) {
  std::vector<const NSDictionary::Entry*> ordered;
  ordered.reserve(entries.size());
  for (const auto& e : entries)
    ordered.push_back(&e);
  // Only pointers are sorted, so entries_ keeps its order. With no entries, both all_of tests hold
  // and the text sort has nothing to do. Mixed key kinds keep vector order.
  bool allTexts = std::all_of(entries.begin(), entries.end(),
                              [](const auto& e) { return dynamic_cast<const NSString*>(e.first.get()); });
  bool allNumbers = std::all_of(entries.begin(), entries.end(),
                                [](const auto& e) { return dynamic_cast<const NSNumber*>(e.first.get()); });
  if (allTexts) {
    std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) {
      return static_cast<const NSString&>(*a->first).string() < static_cast<const NSString&>(*b->first).string();
    });
  } else if (allNumbers) {
    std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) {
      return static_cast<const NSNumber&>(*a->first).compare(static_cast<const NSNumber&>(*b->first)) ==
             NSOrderedAscending;
    });
  }
  return ordered;
}
} // namespace

std::string NSDictionary::descriptionWithIndent(unsigned level) const {
  std::string indent(4 * level, ' ');
  std::string out = indent + "{\n";
  // Unlike list descriptions, every entry ends in ";\n", the last one included. Keys and values
  // nest at level + 1.
  for (const Entry* e : orderedEntries(entries_))
    out += indent + "    " + nestedDescription(e->first, level + 1) + " = " + nestedDescription(e->second, level + 1) +
           ";\n";
  out += indent + "}";
  return out;
}

std::string NSDictionary::inlineDescription() const {
  std::string out = "{";
  bool first = true;
  for (const Entry* e : orderedEntries(entries_)) {
    if (!first)
      out += ", ";
    first = false;
    // Uses describe rather than nestedDescription, so the output has no indentation or line
    // breaks.
    out += describe(e->first) + "=" + describe(e->second);
  }
  out += "}";
  return out;
}

void NSMutableDictionary::setObject(const Id& object, const Id& key) {
  set(key, object);
}

void NSMutableDictionary::setObject(const Id& object, std::string_view key) {
  set(Str(std::string(key)), object);
}

void NSMutableDictionary::removeObjectForKey(const Id& key) {
  remove(key);
}

void NSMutableDictionary::removeAllObjects() {
  // Vector and index are cleared together, so no slot in index_ points past entries_. The counter
  // is bumped even when the map was already empty.
  entries_.clear();
  index_.clear();
  ++mutations_;
}

void NSMutableDictionary::addEntriesFromDictionary(const NSDictionary& other) {
  // Each entry goes through set, so existing keys take the other map's values in place.
  std::vector<Entry> copy = other.entries(); // the argument may be this very dictionary
  for (const auto& [key, object] : copy)
    set(key, object);
}
