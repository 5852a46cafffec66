// ClassRegistry: the small runtime of the platform: classes, their base classes and adopted protocols, properties
// readable and writable by name with their attributes, method tables that can be performed by selector and whose
// implementations can be exchanged, and a factory for classes that can be made by name.
//
// A class declares its hooks with CR_OBJECT_CLASS (Object.h) and defines its entry in its source file:
//
//   CR_DEFINE_CLASS_WITH(Counter, Object, [](ClassInfo& c) {
//     c.addProperty<Counter>("value", &Counter::value, &Counter::setValue);
//     c.addMethod("increment", &Counter::increment);               // encoding "v16@0:8", from the C++ type
//     c.addProtocol("NSCopying");
//     c.setFactory([] { return std::make_shared<Counter>(); });
//   })
//
// Each entry is built once, on first use, and is also registered at load time so that lookups by name find
// classes that no code has touched yet. A second class under a name already taken stops the process with a message
// naming both definitions. Entries are never removed, so they compare by address; each is also an object (its
// `classObject`) that prints its name and can key a dictionary. Lookups and performs are safe from any thread;
// method implementations may be replaced while other threads call them (Method.h). Everything else about an entry
// is fixed once its build block has run.
//
// Class-level operations and the receiving class. An operation documented to build "an object of the receiving
// class" must build the class it was called on, every subclass included, as the platform's class methods do. A C++
// static member cannot see which class named it, so such an operation is written once as a function of the
// receiving class and reached two ways:
// - through the class method table: `addClassMethod` given a function whose first parameter is `const ClassInfo&`
//   passes the class object the method was performed on, so a method registered on a base class and performed on
//   a subclass's class object receives the subclass;
// - through typed static members, which each class of the family declares again (a declaration macro of the family
//   does it) and which pass their own `staticClassInfo()`.
// The function builds with `receiver.instantiate<T>()`: the class's factory, or else the default construction that
// CR_DEFINE_CLASS records for every concrete class with a public default constructor; a class that has neither
// raises NSInternalInconsistencyException there rather than silently giving its base class. Instances build the
// same way from `classInfo()`:
//
//   Id Shape::unitShape(const ClassInfo& receiver) { return receiver.instantiate<Shape>(); }
//   c.addClassMethod("unitShape", &Shape::unitShape);          // in Shape's build block
//   Square::staticClassInfo().classObject()->performSelector("unitShape");  // a Square
//   copied = classInfo().instantiate<Shape>();                // a copy of the receiver's own class
//
// `makeInstance` stays the by-name factory: only classes that set one can be made by name.
#pragma once

#include "platform/foundation/runtime/Method.h"
#include "platform/foundation/runtime/MethodSignature.h"
#include "platform/foundation/runtime/Object.h"
#include "platform/foundation/runtime/Protocol.h"
#include "platform/foundation/runtime/Selector.h"

#include <atomic>
#include <memory>
#include <span>
#include <unordered_map>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class NSNumber;

namespace detail {
// Boxing of property values: objects pass through, arithmetic values travel as NSNumber.
Id boxUnsigned(std::uint64_t v);
Id boxSigned(std::int64_t v);
Id boxDouble(double v);
Id boxBool(bool v);
std::uint64_t unboxUnsigned(const Id& v);
std::int64_t unboxSigned(const Id& v);
double unboxDouble(const Id& v);
bool unboxBool(const Id& v);
[[noreturn]] void raiseWrongValueType(std::string_view property, const Id& value);

template <class V> Id box(const V& v) {
  if constexpr (std::is_same_v<V, bool>)
    return boxBool(v);
  else if constexpr (std::is_floating_point_v<V>)
    return boxDouble(v);
  else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>)
    return boxSigned(v);
  else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>)
    return boxUnsigned(static_cast<std::uint64_t>(v));
  else
    return std::static_pointer_cast<Object>(v);
}
template <class V> V unbox(std::string_view property, const Id& v) {
  if constexpr (std::is_same_v<V, bool>)
    return unboxBool(v);
  else if constexpr (std::is_floating_point_v<V>)
    return static_cast<V>(unboxDouble(v));
  else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>)
    return static_cast<V>(unboxSigned(v));
  else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>)
    return static_cast<V>(unboxUnsigned(v));
  else {
    using T = typename V::element_type;
    if (!v)
      return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(v);
    if (!typed)
      raiseWrongValueType(property, v);
    return typed;
  }
}
} // namespace detail

enum class PropertyOwnership { Strong, Weak, Copy, Assign };

// How a property keeps its value and whether an instance field backs it. An object property is strong unless said
// otherwise; a plain value (number, boolean) is assigned.
// `PropertyAttributes::copy()`, `weak()`, `strong()`, `assign()`, or `computed()` for a property without a field.
struct PropertyAttributes {
  std::optional<PropertyOwnership> ownership = std::nullopt;
  bool stored = true;

  static PropertyAttributes strong() { return {PropertyOwnership::Strong, true}; }
  static PropertyAttributes weak() { return {PropertyOwnership::Weak, true}; }
  static PropertyAttributes copy() { return {PropertyOwnership::Copy, true}; }
  static PropertyAttributes assign() { return {PropertyOwnership::Assign, true}; }
  static PropertyAttributes computed() { return {std::nullopt, false}; }
};

struct PropertyInfo {
  std::string name;
  std::function<Id(const Object&)> get;
  std::function<void(Object&, const Id&)> set; // empty for a read-only property
  std::string type = "@";                      // the value's type code
  PropertyOwnership ownership = PropertyOwnership::Strong;
  bool stored = true;                                     // backed by an instance field, not computed
  std::function<std::string()> objectClassName = nullptr; // the declared class of an object value, if any

  bool readOnly() const { return !set; }
  bool weak() const { return ownership == PropertyOwnership::Weak; }
  // The platform's attribute text: T<type>[,R][,C|,&|,W],N[,V_<name>], as in "T@\"NSString\",R,C,N,V_message".
  std::string attributes() const;
};

namespace detail {
template <class V> std::function<std::string()> declaredClassName() {
  if constexpr (requires { V::element_type::staticClassInfo(); })
    return [] { return std::string(V::element_type::staticClassInfo().name()); };
  else
    return nullptr;
}

template <class V> PropertyInfo propertyInfo(std::string name, PropertyAttributes attributes) {
  PropertyInfo info;
  info.name = std::move(name);
  info.type = typeEncodingOf<V>();
  info.ownership =
      attributes.ownership.value_or(info.type == "@" ? PropertyOwnership::Strong : PropertyOwnership::Assign);
  info.stored = attributes.stored;
  info.objectClassName = declaredClassName<V>();
  return info;
}

[[noreturn]] void raiseWrongReceiver(Selector selector, const Object& receiver);

// Unboxes an argument for a typed method, raising for a value of the wrong type.
template <class A> std::decay_t<A> methodArgument(Selector selector, const Id& value) {
  return unbox<std::decay_t<A>>(selector.name(), value);
}

template <class C> C& methodReceiver(Object& self, Selector selector) {
  auto* receiver = dynamic_cast<C*>(&self);
  if (!receiver)
    raiseWrongReceiver(selector, self);
  return *receiver;
}

template <class R, class Call> Id boxResult(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return nullptr;
  } else {
    return box<std::decay_t<R>>(call());
  }
}
} // namespace detail

class ClassInfo : public Object {
  CR_OBJECT_CLASS(ClassInfo, Object)

public:
  // `definedIn` names the source that defines the class, for the message about a name defined twice.
  ClassInfo(std::string name, const ClassInfo* superclass, std::string definedIn = {});
  ClassInfo(const ClassInfo&) = delete;
  ClassInfo& operator=(const ClassInfo&) = delete;

  const std::string& name() const { return name_; }
  const std::string& definedIn() const { return definedIn_; }
  const ClassInfo* superclass() const { return superclass_; }
  // The object standing for this class: prints its name, equal only to itself, usable as a dictionary key.
  Ref<ClassInfo> classObject() const { return self_; }
  std::string description() const override { return name_; }
  // A class object performs the class-level methods.
  Method* methodForSelector(Selector selector) const override;

  // True when this class is `other` or derives from it. The name-taking form looks the class up first.
  bool isSubclassOfClass(const ClassInfo& other) const;
  bool isSubclassOf(std::string_view name) const;
  // True when this class or a base class adopts `protocol` or a protocol refining it.
  bool conformsTo(const Protocol& protocol) const;
  bool conformsTo(std::string_view protocol) const;
  // The property of this class or of the nearest base class that declares it.
  const PropertyInfo* property(std::string_view name) const;
  // The properties this class declares itself, in declaration order.
  const std::vector<PropertyInfo>& declaredProperties() const { return properties_; }
  const std::vector<const Protocol*>& declaredProtocols() const { return protocols_; }

  // Methods: the nearest definition along the base classes, or nullptr. Class-level methods are performed on
  // `classObject()`.
  Method* instanceMethod(Selector selector) const;
  Method* classMethod(Selector selector) const;
  // The methods this class defines itself, in the order they were added.
  std::vector<Method*> declaredInstanceMethods() const;
  std::vector<Method*> declaredClassMethods() const;
  bool instancesRespondToSelector(Selector selector) const { return instanceMethod(selector) != nullptr; }
  // nullptr when instances have no such method.
  const NSMethodSignature* instanceMethodSignatureForSelector(Selector selector) const;

  // A new instance, or nullptr when the class cannot be made by name.
  Id makeInstance() const { return factory_ ? factory_() : nullptr; }
  // A new instance for an operation that builds the receiving class (see above): the factory, or else the default
  // construction. Raises NSInternalInconsistencyException when the class can be made neither way or its instances
  // are not T.
  template <class T> Ref<T> instantiate() const {
    Id made = factory_ ? factory_() : defaultConstruction_ ? defaultConstruction_() : nullptr;
    if (auto typed = std::dynamic_pointer_cast<T>(made))
      return typed;
    raiseCannotInstantiate(T::staticClassInfo());
  }
  // The copy operation of this class or of the nearest base class that has one; nullptr when none has. Only
  // classes whose copies differ from the original (mutable variants) need one: an NSCopying class without one copies
  // to itself (NSCopying.h).
  const std::function<Id(const Object&)>* copier() const {
    for (const ClassInfo* c = this; c; c = c->superclass_)
      if (c->copier_)
        return &c->copier_;
    return nullptr;
  }

  // --- building the entry (only inside the CR_DEFINE_CLASS_WITH block) ---
  void addProtocol(std::string_view protocol) { protocols_.push_back(&declareProtocol(protocol)); }
  void addProtocol(const Protocol& protocol) { protocols_.push_back(&protocol); }
  void setFactory(std::function<Id()> factory) { factory_ = std::move(factory); }
  // How `instantiate` makes a class without a factory; CR_DEFINE_CLASS_WITH records the public default constructor
  // when there is one, and a class whose constructor takes arguments may give its own.
  void setDefaultConstruction(std::function<Id()> construction) { defaultConstruction_ = std::move(construction); }
  void setCopier(std::function<Id(const Object&)> copier) { copier_ = std::move(copier); }
  void addProperty(PropertyInfo info) { properties_.push_back(std::move(info)); }

  // A read-write property from a getter and a setter of the class.
  template <class C, class G, class S>
  void addProperty(std::string name, G C::*getter, S C::*setter, PropertyAttributes attributes = {}) {
    using V = std::decay_t<std::invoke_result_t<decltype(getter), const C&>>;
    PropertyInfo info = detail::propertyInfo<V>(name, attributes);
    info.get = [getter](const Object& o) -> Id { return detail::box<V>((static_cast<const C&>(o).*getter)()); };
    info.set = [setter, key = std::move(name)](Object& o, const Id& v) {
      (static_cast<C&>(o).*setter)(detail::unbox<V>(key, v));
    };
    addProperty(std::move(info));
  }
  // A read-only property.
  template <class C, class G>
  void addReadOnlyProperty(std::string name, G C::*getter, PropertyAttributes attributes = {}) {
    using V = std::decay_t<std::invoke_result_t<decltype(getter), const C&>>;
    PropertyInfo info = detail::propertyInfo<V>(std::move(name), attributes);
    info.get = [getter](const Object& o) -> Id { return detail::box<V>((static_cast<const C&>(o).*getter)()); };
    addProperty(std::move(info));
  }

  // An instance method with any encoding and an implementation taking boxed arguments. A malformed encoding or a
  // selector this class already defines stops the process.
  void addMethod(Selector selector, std::string_view types, Imp implementation);
  void addClassMethod(Selector selector, std::string_view types, Imp implementation);
  // An instance method from a member function; its encoding comes from the C++ types.
  template <class C, class R, class... A> void addMethod(Selector selector, R (C::*function)(A...)) {
    addMethod(selector, methodTypeEncoding<R, A...>(), typedImp<C, R, A...>(function));
  }
  template <class C, class R, class... A> void addMethod(Selector selector, R (C::*function)(A...) const) {
    addMethod(selector, methodTypeEncoding<R, A...>(), typedImp<const C, R, A...>(function));
  }
  // A class-level method from a plain function.
  template <class R, class... A> void addClassMethod(Selector selector, R (*function)(A...)) {
    addClassMethod(
        selector, methodTypeEncoding<R, A...>(), [function](Object&, Selector cmd, std::span<const Id> args) {
          return call<R, A...>(
              cmd, args, [function](auto&&... values) { return function(values...); }, std::index_sequence_for<A...>());
        });
  }
  // A class-level method that receives the class it is performed on (a subclass's, when performed on one); its
  // encoding comes from the remaining parameters.
  template <class R, class... A> void addClassMethod(Selector selector, R (*function)(const ClassInfo&, A...)) {
    addClassMethod(
        selector, methodTypeEncoding<R, A...>(), [function](Object& receiver, Selector cmd, std::span<const Id> args) {
          const auto* cls = dynamic_cast<const ClassInfo*>(&receiver);
          if (!cls)
            detail::raiseWrongReceiver(cmd, receiver);
          return call<R, A...>(
              cmd, args, [&](auto&&... values) { return function(*cls, values...); }, std::index_sequence_for<A...>());
        });
  }

private:
  struct MethodTable {
    std::vector<Method*> inOrder;
    std::unordered_map<Selector, Method*> bySelector;
  };
  using MethodTablePointer = std::atomic<const MethodTable*>;
  static const MethodTable* emptyMethodTable();

  template <class R, class... A, class F, std::size_t... I>
  static Id call(Selector cmd, std::span<const Id> args, F&& function, std::index_sequence<I...>) {
    if (args.size() != sizeof...(A))
      raiseWrongArgumentCount(cmd, sizeof...(A), args.size());
    return detail::boxResult<R>([&] { return function(detail::methodArgument<A>(cmd, args[I])...); });
  }
  template <class C, class R, class... A, class F> static Imp typedImp(F function) {
    return [function](Object& self, Selector cmd, std::span<const Id> args) -> Id {
      C& receiver = detail::methodReceiver<C>(self, cmd);
      return call<R, A...>(
          cmd, args, [&](auto&&... values) { return (receiver.*function)(values...); },
          std::index_sequence_for<A...>());
    };
  }
  [[noreturn]] static void raiseWrongArgumentCount(Selector selector, std::size_t expected, std::size_t given);
  [[noreturn]] void raiseCannotInstantiate(const ClassInfo& expected) const;
  void addTo(MethodTablePointer& table, Selector selector, std::string_view types, Imp implementation);
  static Method* find(const MethodTablePointer& table, Selector selector);

  std::string name_;
  const ClassInfo* superclass_;
  std::string definedIn_;
  std::vector<PropertyInfo> properties_;
  std::vector<const Protocol*> protocols_;
  std::function<Id()> factory_;
  std::function<Id()> defaultConstruction_;
  std::function<Id(const Object&)> copier_;
  MethodTablePointer instanceMethods_;
  MethodTablePointer classMethods_;
  std::shared_ptr<ClassInfo> self_; // the entry owns itself: classes live for the process
};

class ClassRegistry {
public:
  static ClassRegistry& shared();
  // Registers `info` under its name; registering the same entry again does nothing, another entry under a taken
  // name stops the process.
  void registerClass(const ClassInfo& info);
  // nullptr when no class of that name exists.
  const ClassInfo* classNamed(std::string_view name) const;

private:
  ClassRegistry() = default;
  mutable std::mutex lock_;
  std::map<std::string, const ClassInfo*, std::less<>> classes_;
};

inline Ref<ClassInfo> NSClassFromString(std::string_view name) {
  const ClassInfo* info = ClassRegistry::shared().classNamed(name);
  return info ? info->classObject() : nullptr;
}
inline const std::string& NSStringFromClass(const ClassInfo& cls) {
  return cls.name();
}

namespace detail {
struct ClassRegistration {
  explicit ClassRegistration(const ClassInfo& info) { ClassRegistry::shared().registerClass(info); }
};
} // namespace detail

namespace detail {
// The public default constructor of a concrete class, or nothing.
template <class T> std::function<Id()> defaultConstruction() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
    return [] { return Id(std::make_shared<T>()); };
  else
    return nullptr;
}
} // namespace detail

#define CR_DETAIL_CONCAT2(a, b) a##b
#define CR_DETAIL_CONCAT(a, b) CR_DETAIL_CONCAT2(a, b)

// Defines the registry entry of a class declared with CR_OBJECT_CLASS; `build` is a callable taking ClassInfo&.
#define CR_DEFINE_CLASS_WITH(Name, Base, build)                                                                        \
  const ClassInfo& Name::staticClassInfo() {                                                                           \
    static const ClassInfo* info = [] {                                                                                \
      auto* made = new ClassInfo(#Name, &Base::staticClassInfo(), __FILE__);                                           \
      made->setDefaultConstruction(detail::defaultConstruction<Name>());                                               \
      (build)(*made);                                                                                                  \
      ClassRegistry::shared().registerClass(*made);                                                                    \
      return made;                                                                                                     \
    }();                                                                                                               \
    return *info;                                                                                                      \
  }                                                                                                                    \
  static const detail::ClassRegistration CR_DETAIL_CONCAT(crClassRegistration_, Name){Name::staticClassInfo()};

#define CR_DEFINE_CLASS(Name, Base) CR_DEFINE_CLASS_WITH(Name, Base, [](ClassInfo&) {})
