/*
 * Keeps each object's change observers in a list attached to that object as an associated value,
 * created on the first registration under a process-wide lock. Registrations get tokens from a
 * global counter and are stored with their key. The will and did functions build an event, copy
 * the callbacks for its key under the list's lock and call them after that lock is released. The
 * did functions then pass the key to the object's own didChangeValueForKey.
 */
#include "platform/foundation/observation/KeyValueObserving.h"

#include "platform/foundation/runtime/ClassRegistry.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// The change observers of one object, attached to it as an associated value so that they end with it.
class KeyValueChangeObservers : public Object {
  CR_OBJECT_CLASS(KeyValueChangeObservers, Object)

public:
  struct Entry {
    Object::ObserverToken token;
    std::string key;
    std::shared_ptr<const KeyValueChangeObserver> callback;
  };

  void add(Entry entry) {
    std::lock_guard guard(lock_);
    entries_.push_back(std::move(entry));
  }
  void remove(Object::ObserverToken token) {
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
  }
  // Returns shared copies of the callbacks, so a callback that removes itself while running stays
  // alive until its call ends.
  std::vector<std::shared_ptr<const KeyValueChangeObserver>> observersOf(std::string_view key) const {
    std::lock_guard guard(lock_);
    std::vector<std::shared_ptr<const KeyValueChangeObserver>> found;
    for (const Entry& e : entries_)
      if (e.key == key)
        found.push_back(e.callback);
    return found;
  }

private:
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

} // namespace

CR_DEFINE_CLASS(KeyValueChangeObservers, Object)

namespace {

// Only this constant's address is used, as the association key; its value is never read.
const char kObserversKey = 0;
// Serialises the creation of an object's observer list, so that two first registrations keep one list.
std::mutex& creationLock() {
  // Allocated and never freed, so it stays usable in code that runs during static destruction.
  static auto* lock = new std::mutex;
  return *lock;
}
// Starts at 1 and each fetch_add hands out a distinct value, so token 0 is never issued.
std::atomic<Object::ObserverToken> nextToken{1};

Ref<KeyValueChangeObservers> observers(const Object& object) {
  return std::static_pointer_cast<KeyValueChangeObservers>(object.associatedObject(&kObserversKey));
}

void notify(Object& object, const NSKeyValueChangeEvent& change) {
  Ref<KeyValueChangeObservers> list = observers(object);
  if (!list)
    return;
  for (const auto& callback : list->observersOf(change.key))
    (*callback)(change);
}

} // namespace

Object::ObserverToken addKeyValueChangeObserver(Object& object, std::string_view key, KeyValueChangeObserver observer) {
  Ref<KeyValueChangeObservers> list;
  {
    std::lock_guard guard(creationLock());
    list = observers(object);
    if (!list) {
      list = std::make_shared<KeyValueChangeObservers>();
      object.setAssociatedObject(&kObserversKey, list, Object::AssociationPolicy::Retain);
    }
  }
  // The token is taken after the creation lock is released; the list's own lock orders the append.
  Object::ObserverToken token = nextToken.fetch_add(1);
  list->add({token, std::string(key), std::make_shared<const KeyValueChangeObserver>(std::move(observer))});
  return token;
}

void removeKeyValueChangeObserver(Object& object, Object::ObserverToken token) {
  if (Ref<KeyValueChangeObservers> list = observers(object))
    list->remove(token);
}

// True once any registration created a list, even after every observer was removed, because the
// list stays attached.
bool hasKeyValueChangeObservers(const Object& object) {
  return observers(object) != nullptr;
}

void willChangeValueForKey(Object& object, std::string_view key) {
  notify(object, {std::string(key), NSKeyValueChange::Setting, nullptr, true});
}

void didChangeValueForKey(Object& object, std::string_view key) {
  notify(object, {std::string(key), NSKeyValueChange::Setting, nullptr, false});
  // Plain observers hear the change after the change observers.
  object.didChangeValueForKey(key);
}

void willChangeValuesAtIndexes(Object& object, NSKeyValueChange kind, const Ref<NSIndexSet>& indexes,
                               std::string_view key) {
  notify(object, {std::string(key), kind, indexes, true});
}

void didChangeValuesAtIndexes(Object& object, NSKeyValueChange kind, const Ref<NSIndexSet>& indexes,
                              std::string_view key) {
  notify(object, {std::string(key), kind, indexes, false});
  object.didChangeValueForKey(key);
}
