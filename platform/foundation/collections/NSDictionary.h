// NSDictionary: a map from present keys to present objects, keys compared with isEqual/hash; NSMutableDictionary
// adds the changing operations. Iteration follows insertion order (removal may reorder), which the platform
// leaves undefined; descriptions list text and number keys sorted.
//
//   auto info = NSDictionary::dictionaryWithObjectsAndKeys({{Str("key"), Num(1)}});
//   info->objectForKey("key");  // 1
//   info->description();        // "{\n    key = 1;\n}"
//
// Storing an absent key or object raises NSInvalidArgumentException; changing a dictionary while a range-for loop
// walks it raises NSGenericException. An operation given one of the dictionary's own keys or values holds it for its
// whole run.
#pragma once

#include "platform/foundation/collections/NSArray.h"

#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class NSMutableDictionary;

class NSDictionary : public Object {
  CR_OBJECT_CLASS(NSDictionary, Object)

public:
  using Entry = std::pair<Id, Id>;
  using const_iterator = detail::CheckedIterator<Entry>;

  NSDictionary() = default;
  explicit NSDictionary(std::vector<Entry> entries);
  static Ref<NSDictionary> dictionary() { return std::make_shared<NSDictionary>(); }
  static Ref<NSDictionary> dictionaryWithObjectsAndKeys(std::initializer_list<Entry> entries) {
    return std::make_shared<NSDictionary>(std::vector<Entry>(entries));
  }

  std::size_t count() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // nullptr when the key is absent.
  Id objectForKey(const Id& key) const;
  // Lookup by a text key.
  Id objectForKey(std::string_view key) const;
  Ref<NSArray> allKeys() const;
  Ref<NSArray> allValues() const;
  const std::vector<Entry>& entries() const { return entries_; }

  const_iterator begin() const { return {this, &entries_, 0, &mutations_}; }
  const_iterator end() const { return {this, &entries_, entries_.size(), &mutations_}; }

  Ref<NSDictionary> copy() const;
  Ref<NSMutableDictionary> mutableCopy() const;

  bool isEqual(const Object* other) const override;
  std::size_t hash() const override { return entries_.size(); }
  std::string description() const override { return descriptionWithIndent(0); }
  std::string descriptionWithIndent(unsigned level) const;
  // "{key=value, key2=value2}": the one-line form used inside error descriptions.
  std::string inlineDescription() const;

protected:
  void set(const Id& key, const Id& object);
  void remove(const Id& key);

  std::vector<Entry> entries_;
  std::unordered_map<Id, std::size_t, ObjectHash, ObjectEqual> index_;
  std::uint64_t mutations_ = 0;
};

class NSMutableDictionary : public NSDictionary {
  CR_OBJECT_CLASS(NSMutableDictionary, NSDictionary)

public:
  using NSDictionary::NSDictionary;
  static Ref<NSMutableDictionary> dictionary() { return std::make_shared<NSMutableDictionary>(); }

  void setObject(const Id& object, const Id& key);
  void setObject(const Id& object, std::string_view key);
  void removeObjectForKey(const Id& key);
  void removeAllObjects();
  void addEntriesFromDictionary(const NSDictionary& other);
  void reserve(std::size_t capacity) {
    entries_.reserve(capacity);
    index_.reserve(capacity);
  }
};
