#include "CRKit/errors/CRValueObject.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/HashCombine.h"
#include "platform/foundation/runtime/PropertyAttributeString.h"
#include "platform/foundation/text/NSString.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

CR_DEFINE_CLASS(CRValueObject, Object)

namespace {

struct PropertyKeys {
  std::vector<std::string> names;
  // The declarations behind the names. An instance of the class itself reads a key through its own declaration,
  // which is what key-value access finds for it, without searching by name.
  std::vector<const PropertyInfo*> properties;
  Ref<NSArray> texts;
};

// The key cache and its mutex are never destroyed: records may be compared by threads that outlive static
// destruction (the event bus's, the watchdog's). The initialiser below makes them while the program loads.
struct KeyCache {
  std::mutex lock;
  std::unordered_map<const ClassInfo*, PropertyKeys> keys;
};

KeyCache& keyCache() {
  static KeyCache* cache = new KeyCache;
  return *cache;
}

[[maybe_unused]] const bool keyCacheMadeAtLoad = (keyCache(), true);

constexpr const char* kMethod = "CRPropertyKeys";
constexpr const char* kFile = "CRValueObject";

PropertyKeys computeKeys(const ClassInfo& cls) {
  PropertyKeys keys;
  std::vector<Id> texts;
  for (const PropertyInfo& property : cls.declaredProperties()) {
    const std::string& name = property.name;
    if (name.empty())
      raiseInternalAssertion("propertyName", kMethod, kFile, __LINE__, "Failed fetching property name");
    auto attributes = parsePropertyAttributeString(property.attributes());
    if (!attributes)
      raiseInternalAssertion(
          "attributes", kMethod, kFile, __LINE__,
          Format("Failed fetching property attributes for property: %s from class: %s", name, cls.name()));
    if (attributes->weak)
      raiseInternalAssertion(
          "!attributes->weak", kMethod, kFile, __LINE__,
          Format("Weak properties are prohibited by this, property: %s from class: %s is weak", name, cls.name()));
    if (!attributes->ivar.empty()) {
      keys.names.push_back(name);
      keys.properties.push_back(&property);
      texts.push_back(Str(name));
    }
  }
  keys.texts = NSArray::arrayWithVector(std::move(texts));
  return keys;
}

// The cached keys of `cls`. Entries are never removed and the map's nodes never move, so the reference stays valid
// after the lock is released. An assertion raised while computing releases the lock and caches nothing.
const PropertyKeys& keysOf(const ClassInfo& cls) {
  KeyCache& cache = keyCache();
  std::lock_guard guard(cache.lock);
  auto found = cache.keys.find(&cls);
  if (found != cache.keys.end())
    return found->second;
  PropertyKeys keys = computeKeys(cls);
  return cache.keys.emplace(&cls, std::move(keys)).first->second;
}

} // namespace

Ref<NSArray> CRPropertyKeys(const ClassInfo& cls) {
  return keysOf(cls).texts;
}

bool CRValueObject::isEqual(const Object* other) const {
  if (other == this)
    return true;
  if (!other || !other->isKindOfClass(classInfo()))
    return false;
  const PropertyKeys& keys = keysOf(classInfo());
  // A subclass instance may declare a key again; key-value access finds that declaration for it.
  const bool sameClass = &other->classInfo() == &classInfo();
  for (std::size_t i = 0; i < keys.names.size(); ++i) {
    Id mine = keys.properties[i]->get(*this);
    Id theirs = sameClass ? keys.properties[i]->get(*other) : other->valueForKey(keys.names[i]);
    if (mine != theirs && !(mine && mine->isEqual(theirs.get())))
      return false;
  }
  return true;
}

std::size_t CRValueObject::hash() const {
  std::uint64_t h = 0;
  for (const PropertyInfo* property : keysOf(classInfo()).properties) {
    Id value = property->get(*this);
    h = hashCombine(h, value ? static_cast<std::uint64_t>(value->hash()) : 0);
  }
  return static_cast<std::size_t>(h);
}

std::string CRValueObject::description() const {
  std::string text = Format("<%s: %p", className(), static_cast<const void*>(this));
  for (const PropertyInfo* property : keysOf(classInfo()).properties)
    text += ", " + property->name + ": " + describe(property->get(*this));
  text += ">";
  return text;
}
