// CRWeak: a value that refers to an object weakly, for lists and tables that must not keep their entries alive.
//
//   auto look = std::make_shared<Look>();
//   CRWeak<Look> box(look);
//   box.value();   // look
//   look.reset();
//   box.value();   // nullptr: the box never kept it
//
// Contract: the box holds no strong reference; `value` gives the object while some strong reference elsewhere keeps
// it, else nullptr. `valueProvider` may be replaced by a function of the caller's, which `value` then calls. Copies
// share nothing but the referenced object. Reading one box from several threads is safe; changing it is not.
#pragma once

#include <functional>
#include <memory>

template <class T> struct CRWeak {
  // Returns the referenced object, or nullptr once it is gone.
  std::function<std::shared_ptr<T>()> valueProvider;

  CRWeak() : valueProvider([] { return std::shared_ptr<T>(); }) {}
  explicit CRWeak(const std::shared_ptr<T>& object)
      : valueProvider([weak = std::weak_ptr<T>(object)] { return weak.lock(); }) {}

  std::shared_ptr<T> value() const { return valueProvider ? valueProvider() : nullptr; }
};
