// Small operations on any object: adding it to a collection given as argument (handy at the end of a chain of
// calls), and reading the bounds and default of a property by naming convention.
//
//   addToArray(Str("x"), names);                   // names->addObject(x)
//   cr_minValueForKeyPath(slider, "width");        // slider->valueForKeyPath("minWidth")
//
// The collection must be present; an absent receiver adds nothing and reads nothing. Key-path reads fail as
// `valueForKeyPath` does (NSUnknownKeyException for an unknown key). Same threading as the objects involved.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/collections/NSSet.h"

#include <string_view>

void addToSet(const Id& object, const Ref<NSMutableSet>& set);
void addToArray(const Id& object, const Ref<NSMutableArray>& array);
void setInDictionary(const Id& object, const Ref<NSMutableDictionary>& dictionary, const Id& key);

// The value for "min<KeyPath>", "max<KeyPath>" and "default<KeyPath>", the key path's first letter upper-cased
// (width -> minWidth).
Id cr_minValueForKeyPath(const Id& object, std::string_view keyPath);
Id cr_maxValueForKeyPath(const Id& object, std::string_view keyPath);
Id cr_defaultValueForKeyPath(const Id& object, std::string_view keyPath);
