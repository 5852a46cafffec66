// Object: the root of every reference type of the platform layer and of the kit.
//
// Objects are held by `Ref<T>` (std::shared_ptr) and referred to weakly by `WeakRef<T>` (std::weak_ptr). Identity
// is the address; `isEqual` and `hash` may be overridden by value types (texts, numbers, errors...), and then
// equal objects must hash alike. `description` is the text that `%@` prints.
//
// Every class names itself and its base to the class registry (ClassRegistry.h) with CR_OBJECT_CLASS, which also
// lets properties be read and written by name and observed:
//
//   class Counter : public Object {
//     CR_OBJECT_CLASS(Counter, Object)
//    public:
//     uint64_t value() const { return value_; }
//     void setValue(uint64_t v) { value_ = v; didChangeValueForKey("value"); }
//    private:
//     uint64_t value_ = 0;
//   };
//
// Observation (`addObserverForKey`) is synchronous: a setter that calls `didChangeValueForKey` runs every observer
// of that key on the writing thread before it returns. Observers and associated values live in process-wide side
// tables keyed by the object's address, not in the object: a plain object carries one byte of flags for them, and
// its entries go when it ends. The tables are safe from any thread, but the properties themselves are not: an object
// is used by one thread at a time unless its header says otherwise.
//
// Methods registered with the class (ClassRegistry.h) are performed by selector:
//
//   if (object->respondsToSelector("handleEvent:"))
//     object->performSelector("handleEvent:", event);
//
// A selector the object lacks raises the platform's "unrecognized selector" NSInvalidArgumentException; arguments
// that do not fit the method's type encoding raise NSInvalidArgumentException before anything is called.
#pragma once

#include "platform/foundation/runtime/Selector.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Object;
class ClassInfo;
class Method;
class NSMethodSignature;
class Protocol;

template <class T> using Ref = std::shared_ptr<T>;
template <class T> using WeakRef = std::weak_ptr<T>;
using Id = std::shared_ptr<Object>;

// Declares the class-registry hooks of a class. Put it first in the class body; define the class's entry with
// CR_DEFINE_CLASS (or CR_DEFINE_CLASS_WITH) in its source file.
#define CR_OBJECT_CLASS(Name, Base)                                                                                    \
public:                                                                                                                \
  using Super = Base;                                                                                                  \
  static const ClassInfo& staticClassInfo();                                                                           \
  const ClassInfo& classInfo() const override {                                                                        \
    return staticClassInfo();                                                                                          \
  }                                                                                                                    \
                                                                                                                       \
private:

class Object : public std::enable_shared_from_this<Object> {
public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  static const ClassInfo& staticClassInfo();
  virtual const ClassInfo& classInfo() const { return staticClassInfo(); }
  // The object standing for this object's class (ClassInfo::classObject).
  Ref<ClassInfo> classObject() const;
  const std::string& className() const;
  // True when this object's class is `cls` or derives from it. The name-taking form looks the class up by name
  // and is false for a name no class has.
  bool isKindOfClass(const ClassInfo& cls) const;
  bool isKindOfClass(std::string_view name) const;
  bool isMemberOfClass(const ClassInfo& cls) const;
  // True when the class, a base class, or a protocol they adopt refines or is `protocol`.
  bool conformsToProtocol(const Protocol& protocol) const;
  bool conformsToProtocol(std::string_view protocol) const;

  // Methods by selector. For an instance these are its class's instance methods; for a class object, the class's
  // class-level methods.
  virtual Method* methodForSelector(Selector selector) const;
  bool respondsToSelector(Selector selector) const { return methodForSelector(selector) != nullptr; }
  // nullptr when the object has no such method.
  const NSMethodSignature* methodSignatureForSelector(Selector selector) const;
  // Performs a method whose arguments are all objects; returns its result boxed (nullptr for none).
  Id performSelector(Selector selector);
  Id performSelector(Selector selector, const Id& argument);
  Id performSelector(Selector selector, const Id& first, const Id& second);
  // Performs any method, with plain values boxed as NSNumber or NSValue.
  Id invokeSelector(Selector selector, std::span<const Id> arguments);

  // Associated values: objects attached to this one under the address of a key, kept by `policy`. Setting nullptr
  // removes the value. Attached values are released when this object ends. `Assign` does not keep the value alive
  // and reads as nullptr once the value has ended.
  enum class AssociationPolicy { Assign, RetainNonatomic, CopyNonatomic, Retain, Copy };
  void setAssociatedObject(const void* key, const Id& value, AssociationPolicy policy);
  Id associatedObject(const void* key) const;
  void removeAssociatedObjects();

  virtual bool isEqual(const Object* other) const { return other == this; }
  virtual std::size_t hash() const { return std::hash<const void*>()(this); }
  // "<ClassName: 0x...>" unless a class has its own text form.
  virtual std::string description() const;

  // Key-value access through the class registry. An unknown key raises "NSUnknownKeyException"; writing a
  // read-only property raises too. Numbers travel as NSNumber, absent values as nullptr.
  Id valueForKey(std::string_view key) const;
  void setValueForKey(const Id& value, std::string_view key);
  // "a.b.c": each part read from the value of the previous one; an absent intermediate gives nullptr.
  Id valueForKeyPath(std::string_view keyPath) const;
  void setValueForKeyPath(const Id& value, std::string_view keyPath);

  // Observation of one property. The callback runs synchronously after every write through the property's
  // setter. The returned token removes it; removing from inside a callback is allowed.
  using ObserverToken = std::uint64_t;
  ObserverToken addObserverForKey(std::string_view key, std::function<void()> callback);
  void removeObserver(ObserverToken token);
  // Called by setters after the new value is stored.
  void didChangeValueForKey(std::string_view key);

  template <class T> Ref<T> self() { return std::static_pointer_cast<T>(shared_from_this()); }
  template <class T> Ref<const T> self() const { return std::static_pointer_cast<const T>(shared_from_this()); }

private:
  friend struct ObjectSideTables;
  // Set while the side tables hold an entry for this object; read without a lock on the paths that find it clear.
  mutable std::atomic<std::uint8_t> sideTableFlags_{0};
};

// Equality and hashing of object references by value, for standard containers.
struct ObjectHash {
  std::size_t operator()(const Id& o) const { return o ? o->hash() : 0; }
};
struct ObjectEqual {
  bool operator()(const Id& a, const Id& b) const { return a == b || (a && b && a->isEqual(b.get())); }
};

// The description of a possibly absent object: "(null)" for nullptr.
std::string describe(const Object* object);
inline std::string describe(const Id& object) {
  return describe(object.get());
}

// Two references are equal when both are absent or `isEqual` says so.
inline bool objectsEqual(const Object* a, const Object* b) {
  return a == b || (a && b && a->isEqual(b));
}

// Dynamic cast of an object reference; nullptr when the object is absent or of another type.
template <class T, class U> Ref<T> as(const Ref<U>& object) {
  return std::dynamic_pointer_cast<T>(object);
}
