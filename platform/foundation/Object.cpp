/*
 * Root class: it registers its ClassInfo with ClassRegistry while statics are initialised, and
 * answers class queries through that info. Key-value access looks up PropertyInfo entries by key
 * and raises NSUnknownKeyException when there is none. Key paths are resolved one dot-separated
 * step at a time. Observers are kept per object under observersLock_ with tokens from a
 * process-wide counter, and didChangeValueForKey calls those registered for a key.
 */
#include "platform/foundation/Object.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"

#include <algorithm>
#include <atomic>

Object::~Object() = default;

const ClassInfo& Object::staticClassInfo() {
  // The ClassInfo is allocated once and never freed, so it outlives static destructors. Its
  // factory makes a plain Object.
  static const ClassInfo* info = [] {
    auto* made = new ClassInfo("Object", nullptr);
    made->setFactory([] { return std::make_shared<Object>(); });
    ClassRegistry::shared().registerClass(*made);
    return made;
  }();
  return *info;
}
// Forces registration while statics are initialised, before any lookup by name.
static const detail::ClassRegistration crClassRegistration_Object{Object::staticClassInfo()};

const std::string& Object::className() const { return classInfo().name(); }

bool Object::isKindOfClass(std::string_view name) const { return classInfo().isSubclassOf(name); }

bool Object::conformsToProtocol(std::string_view protocol) const { return classInfo().conformsTo(protocol); }

// Gives text such as "<Object: 0x…>" with the object's address.
std::string Object::description() const { return Format("<%s: %p>", className(), static_cast<const void*>(this)); }

std::string describe(const Object* object) { return object ? object->description() : "(null)"; }

namespace {
[[noreturn]] void raiseUnknownKey(const Object& object, std::string_view key) {
  throw Exception(NSUnknownKeyException,
                  Format("[<%s %p> valueForUndefinedKey:]: this class is not key value coding-compliant for the key %s.",
                         object.className(), static_cast<const void*>(&object), key));
}
} // namespace

Id Object::valueForKey(std::string_view key) const {
  const PropertyInfo* property = classInfo().property(key);
  // Keys without a registered property raise NSUnknownKeyException instead of returning null.
  if (!property) raiseUnknownKey(*this, key);
  return property->get(*this);
}

void Object::setValueForKey(const Id& value, std::string_view key) {
  const PropertyInfo* property = classInfo().property(key);
  // A property without a setter is treated like an unknown key.
  if (!property || !property->set) raiseUnknownKey(*this, key);
  property->set(*this, value);
}

Id Object::valueForKeyPath(std::string_view keyPath) const {
  // Splits at the first dot. For "a.b.c", valueForKey("a") is read and "b.c" is asked of it; a
  // null step makes the whole result null.
  auto dot = keyPath.find('.');
  if (dot == std::string_view::npos) return valueForKey(keyPath);
  Id head = valueForKey(keyPath.substr(0, dot));
  return head ? head->valueForKeyPath(keyPath.substr(dot + 1)) : nullptr;
}

void Object::setValueForKeyPath(const Id& value, std::string_view keyPath) {
  // Splits at the last dot. For "a.b.c", the owner is valueForKeyPath("a.b") and "c" is set on it;
  // a null owner drops the value silently.
  auto dot = keyPath.rfind('.');
  if (dot == std::string_view::npos) return setValueForKey(value, keyPath);
  Id owner = valueForKeyPath(keyPath.substr(0, dot));
  if (owner) owner->setValueForKey(value, keyPath.substr(dot + 1));
}

Object::ObserverToken Object::addObserverForKey(std::string_view key, std::function<void()> callback) {
  // The counter is shared by all objects and starts at 1, so tokens differ across objects too.
  static std::atomic<ObserverToken> nextToken{1};
  ObserverToken token = nextToken++;
  std::lock_guard guard(observersLock_);
  // The callback is held through shared_ptr so that a copy taken by didChangeValueForKey stays
  // valid if the observer is removed meanwhile.
  observers_.push_back({token, std::string(key), std::make_shared<std::function<void()>>(std::move(callback))});
  return token;
}

void Object::removeObserver(ObserverToken token) {
  std::lock_guard guard(observersLock_);
  // An unknown token changes nothing.
  std::erase_if(observers_, [token](const Observer& o) { return o.token == token; });
}

void Object::didChangeValueForKey(std::string_view key) {
  // Callbacks run outside the lock so that they may add or remove observers, and only those still registered when
  // their turn comes are called.
  std::vector<std::pair<ObserverToken, std::shared_ptr<std::function<void()>>>> toCall;
  {
    std::lock_guard guard(observersLock_);
    for (const auto& o : observers_)
      if (o.key == key) toCall.emplace_back(o.token, o.callback);
  }
  // Callbacks run in the order the observers were added, as captured in the snapshot.
  for (const auto& [token, callback] : toCall) {
    bool stillRegistered;
    {
      std::lock_guard guard(observersLock_);
      stillRegistered = std::any_of(observers_.begin(), observers_.end(),
                                    [token = token](const Observer& o) { return o.token == token; });
    }
    if (stillRegistered) (*callback)();
  }
}
