// KeyValueObserving: observation of a property with notifications before and after each change, and for ordered
// to-many properties (lists) the kind of change and the indexes it touched.
//
// Object::addObserverForKey hears only that a property was written. An owner whose observers must tell an
// insertion from a removal (a table view mirroring a queue, a recorder checking the order of events) registers a
// change observer instead, and the observed class announces its changes around the mutation:
//
//   auto token = addKeyValueChangeObserver(*queue, "array", [](const NSKeyValueChangeEvent& change) {
//     if (!change.prior && change.kind == NSKeyValueChange::Insertion) { ... change.indexes ... }
//   });
//   ...
//   willChangeValuesAtIndexes(*this, NSKeyValueChange::Insertion, indexes, "array");
//   items_.insert(...);
//   didChangeValuesAtIndexes(*this, NSKeyValueChange::Insertion, indexes, "array");
//   removeKeyValueChangeObserver(*queue, token);
//
// Contract:
// - Callbacks run synchronously on the mutating thread, in registration order, outside every lock of this module,
//   so a callback may add or remove observers (also itself); a removal takes effect from the next notification.
// - `didChange...` also runs the plain observers of Object::addObserverForKey for that key, once, after the change
//   observers; `willChange...` runs only change observers.
// - Plain changes (`willChangeValueForKey`/`didChangeValueForKey`) carry kind Setting and no indexes.
// - The observers live with the observed object and end with it. Safe from any thread.
#pragma once

#include "platform/foundation/collections/NSIndexSet.h"
#include "platform/foundation/runtime/Object.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum class NSKeyValueChange : std::uint64_t { Setting = 1, Insertion = 2, Removal = 3, Replacement = 4 };

struct NSKeyValueChangeEvent {
  std::string key;
  NSKeyValueChange kind = NSKeyValueChange::Setting;
  Ref<NSIndexSet> indexes; // nullptr for a Setting
  bool prior = false;      // true for the notification sent before the change
};

using KeyValueChangeObserver = std::function<void(const NSKeyValueChangeEvent&)>;

Object::ObserverToken addKeyValueChangeObserver(Object& object, std::string_view key, KeyValueChangeObserver observer);
// Removing a token that is not registered (or was removed already) does nothing.
void removeKeyValueChangeObserver(Object& object, Object::ObserverToken token);

// Whether any change observer is registered with `object`: a hot mutation path may skip building the indexes of a
// change nobody hears (plain observers are still told through Object::didChangeValueForKey).
bool hasKeyValueChangeObservers(const Object& object);

void willChangeValueForKey(Object& object, std::string_view key);
void didChangeValueForKey(Object& object, std::string_view key);
void willChangeValuesAtIndexes(Object& object, NSKeyValueChange kind, const Ref<NSIndexSet>& indexes,
                               std::string_view key);
void didChangeValuesAtIndexes(Object& object, NSKeyValueChange kind, const Ref<NSIndexSet>& indexes,
                              std::string_view key);
