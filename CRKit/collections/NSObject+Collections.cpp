/*
 * Passes an object to a caller-given collection only when it is present, and builds the min, max
 * and default key names through one shared helper. That helper also returns nullptr for an absent
 * object.
 */
#include "CRKit/collections/NSObject+Collections.h"

#include "CRKit/collections/NSString+Capitalization.h"
#include "platform/foundation/runtime/Format.h"

void addToSet(const Id& object, const Ref<NSMutableSet>& set) {
  if (object)
    set->addObject(object);
}

void addToArray(const Id& object, const Ref<NSMutableArray>& array) {
  if (object)
    array->addObject(object);
}

// The arguments come in the order object, dictionary, key, and the object becomes the stored
// value.
void setInDictionary(const Id& object, const Ref<NSMutableDictionary>& dictionary, const Id& key) {
  if (object)
    dictionary->setObject(object, key);
}

namespace {
// Format fills %@ with the key path after its first letter is upper-cased: "min%@" with "width"
// gives "minWidth". That name is then read through valueForKeyPath.
Id valueForPrefixedKeyPath(const Id& object, const char* format, std::string_view keyPath) {
  if (!object)
    return nullptr;
  return object->valueForKeyPath(Format(format, cr_capitalizedFirstLetterOfString(keyPath)));
}
} // namespace

Id cr_minValueForKeyPath(const Id& object, std::string_view keyPath) {
  return valueForPrefixedKeyPath(object, "min%@", keyPath);
}

Id cr_maxValueForKeyPath(const Id& object, std::string_view keyPath) {
  return valueForPrefixedKeyPath(object, "max%@", keyPath);
}

Id cr_defaultValueForKeyPath(const Id& object, std::string_view keyPath) {
  return valueForPrefixedKeyPath(object, "default%@", keyPath);
}
