/*
 * Gives every runtime object its class queries, method lookup and perform, key-value access
 * through registered properties, observers and associated values. Observers and associations live
 * outside the object in 64 mutex-guarded shards keyed by address. A flag bit on the object records
 * whether it has an entry, so objects that never used either skip the lock. Entries are created on
 * first use and dropped when they become empty or when the object is destroyed. Callbacks and
 * released values are moved out and destroyed after the shard lock is released.
 */
#include "platform/foundation/runtime/Object.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSCopying.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace {
// One registration: the token names it for removal, and the callback sits behind a shared_ptr so
// it can be copied out and then called or released after the lock is gone.
struct Observer {
  Object::ObserverToken token;
  std::string key;
  std::shared_ptr<std::function<void()>> callback;
};

// One value attached under an address used only as a key; the policy decides whether it is held
// strongly or weakly.
struct Association {
  const void* key;
  Id strong;
  WeakRef<Object> weak;
};

struct SideEntry {
  std::vector<Observer> observers;
  std::vector<Association> associations;
  // An entry exists only while this is false; dropIfEmpty erases it once it turns true.
  bool empty() const { return observers.empty() && associations.empty(); }
};

// The tables are split by address so that unrelated objects rarely wait for one another.
struct Shard {
  std::mutex lock;
  // Keys are addresses of live objects; each object's entry is erased by its destructor at the
  // latest.
  std::unordered_map<const Object*, SideEntry> entries;
};

// Bit of sideTableFlags_ that is set while the object has an entry in its shard.
constexpr std::uint8_t kHasSideEntry = 1;
constexpr std::size_t kShardCount = 64;

Shard& shardFor(const Object* object) {
  // The shards are never destroyed, so objects destroyed late, even at exit, still find their
  // lock.
  static auto* shards = new std::array<Shard, kShardCount>();
  auto address = reinterpret_cast<std::uintptr_t>(object);
  // The low four address bits are dropped and the rest multiplied by a fixed constant; the top six
  // bits of the 64-bit product pick one of the 64 shards.
  return (*shards)[(address >> 4) * 0x9e3779b97f4a7c15ull >> 58];
}
static_assert(kShardCount == 64, "the shard index takes the top six bits of the mixed address");
} // namespace

// Everything that touches an object's side-table entry: the flag is only changed under the shard's lock.
struct ObjectSideTables {
  // The entry of `object`, created when absent. Called with the shard's lock held.
  static SideEntry& entry(Shard& shard, const Object& object) {
    auto [it, inserted] = shard.entries.try_emplace(&object);
    // The flag is set only when the entry is new, so repeated calls leave it unchanged.
    if (inserted)
      object.sideTableFlags_.fetch_or(kHasSideEntry, std::memory_order_relaxed);
    return it->second;
  }
  static SideEntry* existing(Shard& shard, const Object& object) {
    auto it = shard.entries.find(&object);
    return it == shard.entries.end() ? nullptr : &it->second;
  }
  // Drops the entry once it holds nothing. Called with the shard's lock held.
  static void dropIfEmpty(Shard& shard, const Object& object) {
    auto it = shard.entries.find(&object);
    if (it != shard.entries.end() && it->second.empty()) {
      shard.entries.erase(it);
      // The flag is cleared together with the erase, so later calls on the object skip the lock.
      object.sideTableFlags_.fetch_and(static_cast<std::uint8_t>(~kHasSideEntry), std::memory_order_relaxed);
    }
  }
  static bool hasEntry(const Object& object) {
    // Read without the lock as a quick test; callers that see the flag look the entry up again
    // under the lock.
    return object.sideTableFlags_.load(std::memory_order_relaxed) & kHasSideEntry;
  }
};

Object::~Object() {
  if (!ObjectSideTables::hasEntry(*this))
    return;
  // The entry's callbacks and values are destroyed after the lock is released: their destructors may remove
  // observers of, or values attached to, other objects of the same shard.
  std::unordered_map<const Object*, SideEntry>::node_type node;
  {
    Shard& shard = shardFor(this);
    std::lock_guard guard(shard.lock);
    // extract unlinks the entry without destroying it; the node is destroyed when the function
    // returns, after the guard.
    node = shard.entries.extract(this);
  }
}

const ClassInfo& Object::staticClassInfo() {
  // Built once, registered with the class registry and never destroyed; its factory makes plain
  // Object instances.
  static const ClassInfo* info = [] {
    auto* made = new ClassInfo("Object", nullptr, __FILE__);
    made->setFactory([] { return std::make_shared<Object>(); });
    ClassRegistry::shared().registerClass(*made);
    return made;
  }();
  return *info;
}
// Registers Object at static initialization rather than waiting for the first use of its class
// info.
static const detail::ClassRegistration crClassRegistration_Object{Object::staticClassInfo()};

Ref<ClassInfo> Object::classObject() const {
  return classInfo().classObject();
}

const std::string& Object::className() const {
  return classInfo().name();
}

bool Object::isKindOfClass(const ClassInfo& cls) const {
  return classInfo().isSubclassOfClass(cls);
}

bool Object::isKindOfClass(std::string_view name) const {
  return classInfo().isSubclassOf(name);
}

bool Object::isMemberOfClass(const ClassInfo& cls) const {
  // Compares the class info by identity, so an instance of a subclass is a kind of its superclass
  // but not a member of it.
  return &classInfo() == &cls;
}

bool Object::conformsToProtocol(const Protocol& protocol) const {
  return classInfo().conformsTo(protocol);
}

bool Object::conformsToProtocol(std::string_view protocol) const {
  return classInfo().conformsTo(protocol);
}

std::string Object::description() const {
  return Format("<%s: %p>", className(), static_cast<const void*>(this));
}

std::string describe(const Object* object) {
  // A null object is described as "(null)".
  return object ? object->description() : "(null)";
}

// --- methods ---

Method* Object::methodForSelector(Selector selector) const {
  return classInfo().instanceMethod(selector);
}

const NSMethodSignature* Object::methodSignatureForSelector(Selector selector) const {
  Method* method = methodForSelector(selector);
  // The signature belongs to the method that was found; nullptr when the class has no method for
  // the selector.
  return method ? &method->signature() : nullptr;
}

namespace {
// The object-only perform: every argument of the method must be an object.
Id performWithObjects(Object& receiver, Selector selector, std::span<const Id> arguments) {
  Method* method = receiver.methodForSelector(selector);
  if (!method)
    raiseUnrecognizedSelector(receiver, selector);
  const NSMethodSignature& signature = method->signature();
  // Indexes 0 and 1 are the receiver and the selector; each later type, past its qualifiers, must
  // be an object or a class. The message numbers arguments from 1, so index 2 is reported as
  // argument 1.
  for (std::size_t i = 2; i < signature.numberOfArguments(); ++i) {
    std::string_view type = signature.getArgumentTypeAtIndex(i);
    auto code = type.find_first_not_of("rnNoORVA");
    if (code == std::string_view::npos || (type[code] != '@' && type[code] != '#'))
      throw Exception(NSInvalidArgumentException,
                      Format("-[%s %s]: cannot be performed with objects: argument %zu is of type %s (%s)",
                             receiver.className(), selector.name(), i - 1, type, signature.typeEncoding()));
  }
  // The arguments reach the method as given; only their declared types were checked above.
  return method->invoke(receiver, arguments);
}
} // namespace

Id Object::performSelector(Selector selector) {
  return performWithObjects(*this, selector, {});
}

Id Object::performSelector(Selector selector, const Id& argument) {
  // The arguments are copied into a local array, which the span views for the length of the call.
  const Id arguments[] = {argument};
  return performWithObjects(*this, selector, arguments);
}

Id Object::performSelector(Selector selector, const Id& first, const Id& second) {
  const Id arguments[] = {first, second};
  return performWithObjects(*this, selector, arguments);
}

// Unlike performSelector, this checks no argument types before invoking.
Id Object::invokeSelector(Selector selector, std::span<const Id> arguments) {
  Method* method = methodForSelector(selector);
  if (!method)
    raiseUnrecognizedSelector(*this, selector);
  return method->invoke(*this, arguments);
}

// --- key-value access ---

namespace {
[[noreturn]] void raiseUnknownKey(const Object& object, std::string_view key) {
  throw Exception(
      NSUnknownKeyException,
      Format("[<%s %p> valueForUndefinedKey:]: this class is not key value coding-compliant for the key %s.",
             object.className(), static_cast<const void*>(&object), key));
}
} // namespace

Id Object::valueForKey(std::string_view key) const {
  // Keys resolve only to properties registered in the class info; anything else raises
  // NSUnknownKeyException.
  const PropertyInfo* property = classInfo().property(key);
  if (!property)
    raiseUnknownKey(*this, key);
  return property->get(*this);
}

void Object::setValueForKey(const Id& value, std::string_view key) {
  const PropertyInfo* property = classInfo().property(key);
  // A property without a setter is treated as unknown when writing.
  if (!property || !property->set)
    raiseUnknownKey(*this, key);
  property->set(*this, value);
}

Id Object::valueForKeyPath(std::string_view keyPath) const {
  // Splits at the first dot and recurses: for "a.b.c" it reads "a" here and asks that value for
  // "b.c"; a nil link gives nullptr instead of raising.
  auto dot = keyPath.find('.');
  if (dot == std::string_view::npos)
    return valueForKey(keyPath);
  Id head = valueForKey(keyPath.substr(0, dot));
  return head ? head->valueForKeyPath(keyPath.substr(dot + 1)) : nullptr;
}

void Object::setValueForKeyPath(const Id& value, std::string_view keyPath) {
  // Splits at the last dot: "a.b.c" reads "a.b" and sets "c" on it; if "a.b" is nil, nothing is
  // set.
  auto dot = keyPath.rfind('.');
  if (dot == std::string_view::npos)
    return setValueForKey(value, keyPath);
  Id owner = valueForKeyPath(keyPath.substr(0, dot));
  if (owner)
    owner->setValueForKey(value, keyPath.substr(dot + 1));
}

// --- observation ---

Object::ObserverToken Object::addObserverForKey(std::string_view key, std::function<void()> callback) {
  // Tokens come from one counter for the whole process, start at 1 and are never reused.
  static std::atomic<ObserverToken> nextToken{1};
  ObserverToken token = nextToken++;
  // Wrapped before the lock is taken, so the allocation and the move happen unlocked.
  auto shared = std::make_shared<std::function<void()>>(std::move(callback));
  Shard& shard = shardFor(this);
  std::lock_guard guard(shard.lock);
  // entry() creates the side entry and sets the object's flag on first use.
  ObjectSideTables::entry(shard, *this).observers.push_back({token, std::string(key), std::move(shared)});
  return token;
}

void Object::removeObserver(ObserverToken token) {
  if (!ObjectSideTables::hasEntry(*this))
    return;
  // Declared before the guard, so the callback is destroyed after the lock is released.
  std::shared_ptr<std::function<void()>> removed; // released after the lock
  Shard& shard = shardFor(this);
  std::lock_guard guard(shard.lock);
  SideEntry* entry = ObjectSideTables::existing(shard, *this);
  if (!entry)
    return;
  auto it = std::find_if(entry->observers.begin(), entry->observers.end(),
                         [token](const Observer& o) { return o.token == token; });
  if (it == entry->observers.end())
    return;
  removed = std::move(it->callback);
  entry->observers.erase(it);
  // The entry is dropped once its last observer or association is gone.
  ObjectSideTables::dropIfEmpty(shard, *this);
}

void Object::didChangeValueForKey(std::string_view key) {
  if (!ObjectSideTables::hasEntry(*this))
    return;
  // Callbacks run outside the lock so that they may add or remove observers, and only those still registered when
  // their turn comes are called.
  Shard& shard = shardFor(this);
  // A snapshot of the matching observers; observers added while the callbacks run are not called
  // this time.
  std::vector<std::pair<ObserverToken, std::shared_ptr<std::function<void()>>>> toCall;
  {
    std::lock_guard guard(shard.lock);
    if (SideEntry* entry = ObjectSideTables::existing(shard, *this))
      for (const auto& o : entry->observers)
        if (o.key == key)
          toCall.emplace_back(o.token, o.callback);
  }
  for (const auto& [token, callback] : toCall) {
    bool stillRegistered = false;
    {
      // Each callback is checked again under the lock, so one removed by an earlier callback in
      // this loop is skipped.
      std::lock_guard guard(shard.lock);
      if (SideEntry* entry = ObjectSideTables::existing(shard, *this))
        stillRegistered = std::any_of(entry->observers.begin(), entry->observers.end(),
                                      [token = token](const Observer& o) { return o.token == token; });
    }
    if (stillRegistered)
      (*callback)();
  }
}

// --- associated values ---

void Object::setAssociatedObject(const void* key, const Id& value, AssociationPolicy policy) {
  // Built before locking, so copyObject runs without the shard's non-recursive mutex held; a null
  // value leaves both fields empty and means removal.
  Association replacement{key, nullptr, {}};
  if (value) {
    switch (policy) {
    case AssociationPolicy::Assign:
      replacement.weak = value;
      break;
    case AssociationPolicy::RetainNonatomic:
    case AssociationPolicy::Retain:
      replacement.strong = value;
      break;
    case AssociationPolicy::CopyNonatomic:
    case AssociationPolicy::Copy:
      // Raises for an object that does not adopt NSCopying, before anything has changed.
      replacement.strong = copyObject(value);
      break;
    }
  }
  // Declared before the guard, so the replaced value is released after the lock.
  Association old{key, nullptr, {}}; // released after the lock
  Shard& shard = shardFor(this);
  std::lock_guard guard(shard.lock);
  // Clearing a key on an object with no entry needs no work and creates no entry.
  if (!value && !ObjectSideTables::hasEntry(*this))
    return;
  SideEntry& entry = ObjectSideTables::entry(shard, *this);
  auto it = std::find_if(entry.associations.begin(), entry.associations.end(),
                         [key](const Association& a) { return a.key == key; });
  if (it != entry.associations.end()) {
    // The previous value is moved out first, so neither overwriting nor erasing destroys it under
    // the lock.
    old = std::move(*it);
    if (value)
      *it = std::move(replacement);
    else
      entry.associations.erase(it);
  } else if (value) {
    entry.associations.push_back(std::move(replacement));
  }
  ObjectSideTables::dropIfEmpty(shard, *this);
}

Id Object::associatedObject(const void* key) const {
  if (!ObjectSideTables::hasEntry(*this))
    return nullptr;
  Shard& shard = shardFor(this);
  std::lock_guard guard(shard.lock);
  SideEntry* entry = ObjectSideTables::existing(shard, *this);
  if (!entry)
    return nullptr;
  for (const auto& a : entry->associations)
    if (a.key == key)
      return a.strong ? a.strong : a.weak.lock();
  return nullptr;
}

void Object::removeAssociatedObjects() {
  if (!ObjectSideTables::hasEntry(*this))
    return;
  std::vector<Association> removed; // released after the lock
  Shard& shard = shardFor(this);
  std::lock_guard guard(shard.lock);
  if (SideEntry* entry = ObjectSideTables::existing(shard, *this)) {
    // The swap leaves the entry's list empty, so the entry is dropped unless observers remain.
    removed.swap(entry->associations);
    ObjectSideTables::dropIfEmpty(shard, *this);
  }
}
