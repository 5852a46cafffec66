// NSCopying: the platform's copying interface. A class adopts it by naming the protocol in its class-registry entry;
// a class whose copies differ from the original (a mutable list, dictionary, set or data) also gives the registry a
// copy operation, and every other adopting class is an immutable value that copies to itself.
//
//   Id key = copyObject(mutableList);  // an immutable NSArray with the same elements
//   copyObject(Str("a"));              // the very same text object
//
// Copying an object whose class does not adopt NSCopying raises NSInvalidArgumentException, as sending it `copy`
// does on the platform. Safe from any thread as long as the copied object is not changed meanwhile.
#pragma once

#include "platform/foundation/runtime/Object.h"

inline constexpr const char* NSCopyingProtocol = "NSCopying";

// The copy of `object`; nullptr for nullptr.
Id copyObject(const Id& object);
