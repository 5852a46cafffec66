// Selector: the name of a method as the runtime knows it, interned so that two selectors of the same name are one
// value and compare by a pointer.
//
//   Selector handle("handleEvent:");
//   object->respondsToSelector(handle);
//   NSStringFromSelector(handle);  // "handleEvent:"
//
// Making a selector from text takes a process-wide lock once per call; code that performs the same selector often
// keeps the value. Selectors are never released and are safe to copy and compare from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class Selector {
public:
  Selector(std::string_view name); // NOLINT: text converts to a selector, as a literal does on the platform
  Selector(const char* name) : Selector(std::string_view(name)) {}
  Selector(const std::string& name) : Selector(std::string_view(name)) {}

  const std::string& name() const { return *name_; }
  const void* identity() const { return name_; }
  friend bool operator==(Selector a, Selector b) { return a.name_ == b.name_; }

private:
  const std::string* name_;
};

inline Selector NSSelectorFromString(std::string_view name) {
  return Selector(name);
}
inline const std::string& NSStringFromSelector(Selector selector) {
  return selector.name();
}

template <> struct std::hash<Selector> {
  std::size_t operator()(Selector s) const noexcept { return std::hash<const void*>()(s.identity()); }
};
