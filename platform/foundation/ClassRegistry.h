// ClassRegistry: the run-time knowledge of types that the kit needs: class names, base classes, protocols,
// properties readable and writable by name, and a factory for classes that can be made by name.
//
// A class declares its hooks with CR_OBJECT_CLASS (Object.h) and defines its entry in its source file:
//
//   CR_DEFINE_CLASS_WITH(Counter, Object, [](ClassInfo& c) {
//     c.addProperty<Counter>("value", &Counter::value, &Counter::setValue);
//     c.setFactory([] { return std::make_shared<Counter>(); });
//   })
//
// Each entry is built once, on first use, and is also registered at load time so that lookups by name find
// classes that no code has touched yet. Entries are never removed; lookups are safe from any thread.
#pragma once

#include "platform/foundation/Object.h"

#include <functional>
#include <map>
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
    if (!v) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(v);
    if (!typed) raiseWrongValueType(property, v);
    return typed;
  }
}
} // namespace detail

struct PropertyInfo {
  std::string name;
  std::function<Id(const Object&)> get;
  std::function<void(Object&, const Id&)> set; // empty for a read-only property
};

class ClassInfo {
 public:
  ClassInfo(std::string name, const ClassInfo* superclass) : name_(std::move(name)), superclass_(superclass) {}
  ClassInfo(const ClassInfo&) = delete;
  ClassInfo& operator=(const ClassInfo&) = delete;

  const std::string& name() const { return name_; }
  const ClassInfo* superclass() const { return superclass_; }
  bool isSubclassOf(std::string_view name) const;
  bool conformsTo(std::string_view protocol) const;
  // The property of this class or of the nearest base class that declares it.
  const PropertyInfo* property(std::string_view name) const;
  const std::vector<PropertyInfo>& declaredProperties() const { return properties_; }
  const std::vector<std::string>& declaredProtocols() const { return protocols_; }
  // A new instance, or nullptr when the class cannot be made by name.
  Id makeInstance() const { return factory_ ? factory_() : nullptr; }
  // The copy operation of this class or of the nearest base class that has one; nullptr when none has. Only
  // classes whose copies differ from the original (mutable variants) need one: an NSCopying class without one copies
  // to itself (NSCopying.h).
  const std::function<Id(const Object&)>* copier() const {
    for (const ClassInfo* c = this; c; c = c->superclass_)
      if (c->copier_) return &c->copier_;
    return nullptr;
  }

  // --- building the entry (only inside the CR_DEFINE_CLASS_WITH block) ---
  void addProtocol(std::string protocol) { protocols_.push_back(std::move(protocol)); }
  void setFactory(std::function<Id()> factory) { factory_ = std::move(factory); }
  void setCopier(std::function<Id(const Object&)> copier) { copier_ = std::move(copier); }
  void addProperty(PropertyInfo info) { properties_.push_back(std::move(info)); }

  // A read-write property from a getter and a setter of the class.
  template <class C, class G, class S> void addProperty(std::string name, G C::*getter, S C::*setter) {
    using V = std::decay_t<std::invoke_result_t<decltype(getter), const C&>>;
    std::string key = name;
    addProperty(PropertyInfo{
        std::move(name),
        [getter](const Object& o) -> Id { return detail::box<V>((static_cast<const C&>(o).*getter)()); },
        [getter, setter, key](Object& o, const Id& v) { (static_cast<C&>(o).*setter)(detail::unbox<V>(key, v)); }});
  }
  // A read-only property.
  template <class C, class G> void addReadOnlyProperty(std::string name, G C::*getter) {
    using V = std::decay_t<std::invoke_result_t<decltype(getter), const C&>>;
    addProperty(PropertyInfo{std::move(name),
                             [getter](const Object& o) -> Id { return detail::box<V>((static_cast<const C&>(o).*getter)()); },
                             {}});
  }

 private:
  std::string name_;
  const ClassInfo* superclass_;
  std::vector<PropertyInfo> properties_;
  std::vector<std::string> protocols_;
  std::function<Id()> factory_;
  std::function<Id(const Object&)> copier_;
};

class ClassRegistry {
 public:
  static ClassRegistry& shared();
  void registerClass(const ClassInfo& info);
  // nullptr when no class of that name exists.
  const ClassInfo* classNamed(std::string_view name) const;

 private:
  ClassRegistry() = default;
  mutable std::mutex lock_;
  std::map<std::string, const ClassInfo*, std::less<>> classes_;
};

namespace detail {
struct ClassRegistration {
  explicit ClassRegistration(const ClassInfo& info) { ClassRegistry::shared().registerClass(info); }
};
} // namespace detail

#define CR_DETAIL_CONCAT2(a, b) a##b
#define CR_DETAIL_CONCAT(a, b) CR_DETAIL_CONCAT2(a, b)

// Defines the registry entry of a class declared with CR_OBJECT_CLASS; `build` is a callable taking ClassInfo&.
#define CR_DEFINE_CLASS_WITH(Name, Base, build)                                                                        \
  const ClassInfo& Name::staticClassInfo() {                                                                           \
    static const ClassInfo* info = [] {                                                                                \
      auto* made = new ClassInfo(#Name, &Base::staticClassInfo());                                                     \
      (build)(*made);                                                                                                  \
      ClassRegistry::shared().registerClass(*made);                                                                    \
      return made;                                                                                                     \
    }();                                                                                                               \
    return *info;                                                                                                      \
  }                                                                                                                    \
  static const detail::ClassRegistration CR_DETAIL_CONCAT(crClassRegistration_, Name){Name::staticClassInfo()};

#define CR_DEFINE_CLASS(Name, Base) CR_DEFINE_CLASS_WITH(Name, Base, [](ClassInfo&) {})
