/*
 * Implements the class entries: lookups that climb the superclass chain, the text form of property
 * attributes, copy-on-write method tables, the name registry, and the helpers that box and unbox
 * property and method values. Adding a method copies the current table under one process-wide
 * lock, adds the method to the copy, then publishes the copy with a release store, so readers that
 * load it with acquire see a complete table without locking. Method, property and protocol lookups
 * start at the class itself and take the nearest match. The registry maps names to entries under
 * its own mutex and stops the process when two different entries claim one name.
 */
#include "platform/foundation/runtime/ClassRegistry.h"

#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/runtime/Precondition.h"

#include <algorithm>
#include <mutex>

// ClassInfo is itself a registered class, since class objects are ClassInfo instances; it adopts
// NSCopying.
CR_DEFINE_CLASS_WITH(ClassInfo, Object, [](ClassInfo& c) { c.addProtocol("NSCopying"); })

ClassInfo::ClassInfo(std::string name, const ClassInfo* superclass, std::string definedIn)
    : name_(std::move(name)), superclass_(superclass), definedIn_(std::move(definedIn)),
      instanceMethods_(emptyMethodTable()), classMethods_(emptyMethodTable()), self_(this, [](ClassInfo*) {}) {}

// The walk starts at this class, so a class counts as a subclass of itself, and classes compare by
// address.
bool ClassInfo::isSubclassOfClass(const ClassInfo& other) const {
  for (const ClassInfo* c = this; c; c = c->superclass())
    if (c == &other)
      return true;
  return false;
}

// An unknown name gives false rather than raising.
bool ClassInfo::isSubclassOf(std::string_view name) const {
  const ClassInfo* other = ClassRegistry::shared().classNamed(name);
  return other && isSubclassOfClass(*other);
}

// Each protocol adopted along the chain is asked, so a protocol refining the one asked for also
// answers true.
bool ClassInfo::conformsTo(const Protocol& protocol) const {
  for (const ClassInfo* c = this; c; c = c->superclass())
    for (const Protocol* adopted : c->protocols_)
      if (adopted->conformsTo(protocol))
        return true;
  return false;
}

// A protocol name that protocolNamed does not know never conforms.
bool ClassInfo::conformsTo(std::string_view protocol) const {
  const Protocol* named = protocolNamed(protocol);
  return named && conformsTo(*named);
}

// The first match wins, so a subclass property shadows a base-class property of the same name.
const PropertyInfo* ClassInfo::property(std::string_view name) const {
  for (const ClassInfo* c = this; c; c = c->superclass())
    for (const auto& p : c->properties_)
      if (p.name == name)
        return &p;
  return nullptr;
}

// Example: a stored, read-only, copy property "message" with declared class NSString gives
// T@"NSString",R,C,N,V_message.
std::string PropertyInfo::attributes() const {
  std::string text = "T" + type;
  // The quoted class name is added only for object values whose declared class is known.
  if (type == "@" && objectClassName)
    text += "\"" + objectClassName() + "\"";
  if (readOnly())
    text += ",R";
  switch (ownership) {
  case PropertyOwnership::Strong:
    text += ",&";
    break;
  case PropertyOwnership::Weak:
    text += ",W";
    break;
  case PropertyOwnership::Copy:
    text += ",C";
    break;
  // Assign adds no ownership letter.
  case PropertyOwnership::Assign:
    break;
  }
  // ",N" is appended to every property.
  text += ",N";
  if (stored)
    text += ",V_" + name;
  return text;
}

// --- methods ---

namespace {
// The mutex is allocated once and never destroyed, so a method added from a static initializer or
// during exit never finds it destroyed.
std::mutex& methodTablesLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
} // namespace

// Every class starts with this shared empty table, and it is never recorded among replaced tables.
const ClassInfo::MethodTable* ClassInfo::emptyMethodTable() {
  static const auto* empty = new MethodTable();
  return empty;
}

// The encoding and the implementation are checked before locking; either failure stops the
// process.
void ClassInfo::addTo(MethodTablePointer& table, Selector selector, std::string_view types, Imp implementation) {
  auto signature = NSMethodSignature::signatureWithObjCTypes(types);
  if (!signature)
    preconditionFailure(
        Format("Method %s of class %s has a malformed type encoding \"%s\"", selector.name(), name_, types));
  if (!implementation)
    preconditionFailure(Format("Method %s of class %s has no implementation", selector.name(), name_));
  // One lock serialises writers to every table of every class; readers never take it.
  std::lock_guard guard(methodTablesLock());
  const MethodTable* current = table.load(std::memory_order_acquire);
  if (current->bySelector.count(selector))
    preconditionFailure(Format("Class %s defines the method %s twice", name_, selector.name()));
  // Existing Method objects are shared by pointer between the old and new tables, so a Method*
  // already handed out stays valid.
  auto* next = new MethodTable(*current);
  auto* method = new Method(selector, std::move(*signature), std::move(implementation));
  next->inOrder.push_back(method);
  next->bySelector.emplace(selector, method);
  // The replaced table is kept, never freed: a reader may still be looking a method up in it. Tables are replaced
  // only while classes are built, a few times per class.
  table.store(next, std::memory_order_release);
  // Replaced tables stay reachable from this list and are never freed.
  static auto* replaced = new std::vector<const MethodTable*>();
  if (current != emptyMethodTable())
    replaced->push_back(current);
}

void ClassInfo::addMethod(Selector selector, std::string_view types, Imp implementation) {
  addTo(instanceMethods_, selector, types, std::move(implementation));
}

void ClassInfo::addClassMethod(Selector selector, std::string_view types, Imp implementation) {
  addTo(classMethods_, selector, types, std::move(implementation));
}

// A lock-free read of whichever table is current; an empty table skips the hash lookup.
Method* ClassInfo::find(const MethodTablePointer& table, Selector selector) {
  const MethodTable* current = table.load(std::memory_order_acquire);
  if (current->bySelector.empty())
    return nullptr;
  auto it = current->bySelector.find(selector);
  return it == current->bySelector.end() ? nullptr : it->second;
}

// The nearest definition wins, so a subclass's method overrides its base class's.
Method* ClassInfo::instanceMethod(Selector selector) const {
  for (const ClassInfo* c = this; c; c = c->superclass_)
    if (Method* method = find(c->instanceMethods_, selector))
      return method;
  return nullptr;
}

Method* ClassInfo::classMethod(Selector selector) const {
  for (const ClassInfo* c = this; c; c = c->superclass_)
    if (Method* method = find(c->classMethods_, selector))
      return method;
  return nullptr;
}

// Returns a copy of the list in the table current at the time of the call; methods added later are
// not in it.
std::vector<Method*> ClassInfo::declaredInstanceMethods() const {
  return instanceMethods_.load(std::memory_order_acquire)->inOrder;
}

std::vector<Method*> ClassInfo::declaredClassMethods() const {
  return classMethods_.load(std::memory_order_acquire)->inOrder;
}

// The signature lives inside the Method, which is never freed, so the pointer stays valid.
const NSMethodSignature* ClassInfo::instanceMethodSignatureForSelector(Selector selector) const {
  Method* method = instanceMethod(selector);
  return method ? &method->signature() : nullptr;
}

// Performing a selector on a class object looks up class methods, starting at the class it was
// performed on.
Method* ClassInfo::methodForSelector(Selector selector) const {
  return classMethod(selector);
}

void ClassInfo::raiseCannotInstantiate(const ClassInfo& expected) const {
  throw Exception(NSInternalInconsistencyException,
                  Format("%s cannot be instantiated as a %s: it has no factory and no public default constructor, or "
                         "its instances are not %s",
                         name_, expected.name(), expected.name()));
}

// Raised by `call` when the number of boxed arguments differs from the function's parameter count.
void ClassInfo::raiseWrongArgumentCount(Selector selector, std::size_t expected, std::size_t given) {
  throw Exception(NSInvalidArgumentException, Format("%s: the method takes %zu argument(s) but was called with %zu",
                                                     selector.name(), expected, given));
}

// --- the registry ---

ClassRegistry& ClassRegistry::shared() {
  // The registry is never destroyed, so registrations from static initializers in any source file
  // find it already built.
  static ClassRegistry* registry = new ClassRegistry();
  return *registry;
}

// Registration runs twice per class, at load time and on first build; the second call with the
// same address returns at once.
void ClassRegistry::registerClass(const ClassInfo& info) {
  std::lock_guard guard(lock_);
  auto [it, inserted] = classes_.emplace(info.name(), &info);
  if (inserted || it->second == &info)
    return;
  const ClassInfo& taken = *it->second;
  // Each definition is described by name, base class and source file.
  auto where = [](const ClassInfo& c) {
    return Format("%s (subclass of %s, defined in %s)", c.name(), c.superclass() ? c.superclass()->name() : "nothing",
                  c.definedIn().empty() ? std::string("an unnamed source") : c.definedIn());
  };
  preconditionFailure(Format("Two classes are named %s: %s and %s", info.name(), where(taken), where(info)));
}

// The transparent comparator lets a string_view be looked up without building a std::string.
const ClassInfo* ClassRegistry::classNamed(std::string_view name) const {
  std::lock_guard guard(lock_);
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

namespace detail {
Id boxUnsigned(std::uint64_t v) {
  return NSNumber::numberWithUnsignedLongLong(v);
}
Id boxSigned(std::int64_t v) {
  return NSNumber::numberWithLongLong(v);
}
Id boxDouble(double v) {
  return NSNumber::numberWithDouble(v);
}
Id boxBool(bool v) {
  return NSNumber::numberWithBool(v);
}

namespace {
// A nil value also fails the cast and raises, with "number" used as the property name.
const NSNumber& number(const Id& v) {
  auto* n = dynamic_cast<const NSNumber*>(v.get());
  if (!n)
    raiseWrongValueType("number", v);
  return *n;
}
} // namespace

std::uint64_t unboxUnsigned(const Id& v) {
  return number(v).unsignedLongLongValue();
}
std::int64_t unboxSigned(const Id& v) {
  return number(v).longLongValue();
}
double unboxDouble(const Id& v) {
  return number(v).doubleValue();
}
bool unboxBool(const Id& v) {
  return number(v).boolValue();
}

// Raised when the receiver is not of the class whose member function implements the selector.
void raiseWrongReceiver(Selector selector, const Object& receiver) {
  throw Exception(NSInvalidArgumentException, Format("-[%s %s]: the implementation belongs to another class",
                                                     receiver.className(), selector.name()));
}

// A nil value is reported with the class name "nil".
void raiseWrongValueType(std::string_view property, const Id& value) {
  throw Exception(NSInvalidArgumentException, Format("value %@ of class %s does not fit the property %s", value,
                                                     value ? value->className() : std::string("nil"), property));
}
} // namespace detail
