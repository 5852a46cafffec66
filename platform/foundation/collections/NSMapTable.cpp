#include "platform/foundation/collections/NSMapTable.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSCopying.h"

CR_DEFINE_CLASS(NSMapTable, Object)

namespace {
std::size_t hashOf(const Id& key) {
  return key->hash();
}
} // namespace

NSMapTable::Table::iterator NSMapTable::find(const Id& key) {
  auto [first, last] = entries_.equal_range(hashOf(key));
  for (auto it = first; it != last; ++it) {
    if (objectsEqual(it->second.key.get(), key.get()))
      return it;
  }
  return entries_.end();
}

Id NSMapTable::objectForKey(const Id& key) {
  if (!key)
    return nullptr;
  auto it = find(key);
  if (it == entries_.end())
    return nullptr;
  Id value = it->second.value.lock();
  if (!value)
    entries_.erase(it);
  return value;
}

void NSMapTable::setObject(const Id& value, const Id& key) {
  if (!key)
    throw Exception("NSInvalidArgumentException", "*** -[NSMapTable setObject:forKey:]: key is nil");
  // Held to the end: either may be a key or value of this table, which the change replaces or purges.
  const Id heldKey = key;
  const Id heldValue = value;
  if (!heldValue) {
    removeObjectForKey(heldKey);
    return;
  }
  auto it = find(heldKey);
  if (it != entries_.end()) {
    it->second.value = heldValue;
  } else {
    // Keys are owned as the platform's dictionaries own theirs: a copy, so a caller's later change cannot move it.
    Id owned = copyObject(heldKey);
    entries_.emplace(hashOf(owned), Entry{owned, heldValue});
  }
  purgeIfDue();
}

void NSMapTable::removeObjectForKey(const Id& key) {
  // Held to the end: the argument may be a key of this table, which the removal releases.
  const Id held = key;
  if (!held)
    return;
  auto it = find(held);
  if (it != entries_.end())
    entries_.erase(it);
  purgeIfDue();
}

void NSMapTable::purgeIfDue() {
  if (++changesSincePurge_ > entries_.size())
    purge();
}

void NSMapTable::purge() {
  std::erase_if(entries_, [](const auto& item) { return item.second.value.expired(); });
  changesSincePurge_ = 0;
}

std::size_t NSMapTable::count() {
  purge();
  return entries_.size();
}

Ref<NSArray> NSMapTable::allKeys() {
  purge();
  std::vector<Id> keys;
  keys.reserve(entries_.size());
  for (const auto& [hash, entry] : entries_)
    keys.push_back(entry.key);
  return std::make_shared<NSArray>(std::move(keys));
}

Ref<NSDictionary> NSMapTable::dictionaryRepresentation() {
  std::vector<NSDictionary::Entry> live;
  for (const auto& [hash, entry] : entries_) {
    if (Id value = entry.value.lock())
      live.emplace_back(entry.key, std::move(value));
  }
  return std::make_shared<NSDictionary>(std::move(live));
}

std::string NSMapTable::description() const {
  std::string text = "NSMapTable {\n";
  for (const auto& [hash, entry] : entries_) {
    Id value = entry.value.lock();
    if (!value)
      continue;
    text += "[" + describe(entry.key) + "] -> " + describe(value) + "\n";
  }
  return text + "}";
}
