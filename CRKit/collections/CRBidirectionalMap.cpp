#include "CRKit/collections/CRBidirectionalMap.h"

#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSCopying.h"

CR_DEFINE_CLASS_WITH(CRBidirectionalMap, Object,
                     [](ClassInfo& c) { c.setFactory([] { return std::make_shared<CRBidirectionalMap>(); }); })

namespace {
constexpr const char* kFile = "CRBidirectionalMap";
} // namespace

CRBidirectionalMap::CRBidirectionalMap() : keysToValues_(NSMutableDictionary::dictionary()) {}

Ref<CRBidirectionalMap> CRBidirectionalMap::init() {
  return initWithDictionary(NSDictionary::dictionary());
}

Ref<CRBidirectionalMap> CRBidirectionalMap::initWithDictionary(const Ref<NSDictionary>& dictionary) {
  if (!dictionary)
    raiseParameterAssertion("dictionary", "-[CRBidirectionalMap initWithDictionary:]", kFile, __LINE__);
  auto map = std::make_shared<CRBidirectionalMap>();
  map->keysToValues_ = dictionary->mutableCopy();
  map->createValuesToKeysMapping();
  return map;
}

void CRBidirectionalMap::createValuesToKeysMapping() {
  valuesToKeys_.reserve(keysToValues_->count());
  for (const auto& [key, obj] : *keysToValues_) {
    if (valuesToKeys_.contains(obj.get()))
      raiseParameterAssertion("![self.valuesToKeys objectForKey:obj]",
                              "-[CRBidirectionalMap createValuesToKeysMapping]", kFile, __LINE__,
                              Format("Provided mapping (%@) is not bijective", keysToValues_));
    valuesToKeys_.emplace(obj.get(), key);
  }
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
  if (keyForObject(object))
    raiseParameterAssertion("![self keyForObject:obj]", method, kFile, __LINE__,
                            "Object must not exist in the map prior to insertion");
  // The value being replaced leaves the reverse index with its key: a stale entry would keep answering
  // keyForObject for a value the map no longer holds, and refuse to store that value again.
  if (const Id replaced = keysToValues_->objectForKey(key))
    valuesToKeys_.erase(replaced.get());
  const Id storedKey = key->conformsToProtocol(NSCopyingProtocol) ? copyObject(key) : key;
  keysToValues_->setObject(object, storedKey);
  valuesToKeys_.emplace(object.get(), storedKey);
}

void CRBidirectionalMap::removeObjectForKey(const Id& key) {
  if (!key)
    raiseParameterAssertion("key", "-[CRBidirectionalMap removeObjectForKey:]", kFile, __LINE__);
  // Held until both tables are updated: the forward table may own the last reference to it.
  const Id object = keysToValues_->objectForKey(key);
  if (!object)
    return;
  keysToValues_->removeObjectForKey(key);
  valuesToKeys_.erase(object.get());
}

Id CRBidirectionalMap::keyForObject(const Id& object) const {
  if (!object)
    return nullptr;
  auto found = valuesToKeys_.find(object.get());
  return found == valuesToKeys_.end() ? nullptr : found->second;
}

bool CRBidirectionalMap::isEqual(const Object* other) const {
  if (other == this)
    return true;
  auto* map = dynamic_cast<const CRBidirectionalMap*>(other);
  return map && keysToValues_->isEqual(map->keysToValues_.get());
}
