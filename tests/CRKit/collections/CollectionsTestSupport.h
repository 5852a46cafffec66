// Helpers shared by the collection tests: building lists of numbers and texts and catching the kit's exceptions.
#pragma once

#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

inline Ref<NSArray> numbers(std::initializer_list<std::int64_t> values) {
  std::vector<Id> items;
  for (auto v : values)
    items.push_back(Num(v));
  return NSArray::arrayWithVector(std::move(items));
}

inline Ref<NSArray> texts(std::initializer_list<const char*> values) {
  std::vector<Id> items;
  for (auto v : values)
    items.push_back(Str(v));
  return NSArray::arrayWithVector(std::move(items));
}

inline std::int64_t intOf(const Id& object) {
  return as<NSNumber>(object)->longLongValue();
}
inline std::string textOf(const Id& object) {
  return as<NSString>(object)->string();
}

// The exception raised by `action`, or nothing (with a test failure) when it raised none.
template <class Action> std::optional<Exception> raisedBy(Action&& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e;
  }
  ADD_FAILURE() << "no exception was raised";
  return std::nullopt;
}
