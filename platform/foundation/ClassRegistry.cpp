/*
 * Implements the lookups that walk the base-class chain, the process-wide registry of class
 * entries by name, and the boxing helpers that carry property values as NSNumber, raising
 * NSInvalidArgumentException when a value has the wrong class.
 */
#include "platform/foundation/ClassRegistry.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSNumber.h"

#include <algorithm>

// The walk starts at this class itself, so a class counts as a subclass of its own name.
bool ClassInfo::isSubclassOf(std::string_view name) const {
  for (const ClassInfo* c = this; c; c = c->superclass())
    if (c->name() == name) return true;
  return false;
}

bool ClassInfo::conformsTo(std::string_view protocol) const {
  for (const ClassInfo* c = this; c; c = c->superclass())
    if (std::find(c->protocols_.begin(), c->protocols_.end(), protocol) != c->protocols_.end()) return true;
  return false;
}

// The search starts at this class, so a property redeclared in a subclass hides the base's entry
// of that name.
const PropertyInfo* ClassInfo::property(std::string_view name) const {
  for (const ClassInfo* c = this; c; c = c->superclass())
    for (const auto& p : c->properties_)
      if (p.name == name) return &p;
  return nullptr;
}

ClassRegistry& ClassRegistry::shared() {
  // Allocated once and never deleted, so the registry stays usable during static destruction.
  static ClassRegistry* registry = new ClassRegistry();
  return *registry;
}

void ClassRegistry::registerClass(const ClassInfo& info) {
  std::lock_guard guard(lock_);
  // emplace keeps an existing entry of the same name, so the second registration made by
  // CR_DEFINE_CLASS_WITH leaves the map unchanged.
  classes_.emplace(info.name(), &info);
}

const ClassInfo* ClassRegistry::classNamed(std::string_view name) const {
  std::lock_guard guard(lock_);
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

namespace detail {
Id boxUnsigned(std::uint64_t v) { return NSNumber::numberWithUnsignedLongLong(v); }
Id boxSigned(std::int64_t v) { return NSNumber::numberWithLongLong(v); }
Id boxDouble(double v) { return NSNumber::numberWithDouble(v); }
Id boxBool(bool v) { return NSNumber::numberWithBool(v); }

namespace {
const NSNumber& number(const Id& v) {
  // An empty Id also yields a null pointer here, so nil raises like any other non-number.
  auto* n = dynamic_cast<const NSNumber*>(v.get());
  if (!n) raiseWrongValueType("number", v);
  return *n;
}
} // namespace

std::uint64_t unboxUnsigned(const Id& v) { return number(v).unsignedLongLongValue(); }
std::int64_t unboxSigned(const Id& v) { return number(v).longLongValue(); }
double unboxDouble(const Id& v) { return number(v).doubleValue(); }
bool unboxBool(const Id& v) { return number(v).boolValue(); }

void raiseWrongValueType(std::string_view property, const Id& value) {
  throw Exception(NSInvalidArgumentException,
                  Format("value %@ of class %s does not fit the property %s", value,
                         value ? value->className() : std::string("nil"), property));
}
} // namespace detail
