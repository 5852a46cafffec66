// with and withExtendedLifetime: small conveniences that configure a value in one expression and keep an object
// alive across a piece of work.
//
//   auto insets = with(Insets{}, [](Insets& i) { i.top = 8; });            // a configured copy
//   auto label = with(std::make_shared<Label>(), [](Ref<Label>& l) { l->setText("Hi"); });
//   with(maybeView, [](View& v) { v.setHidden(true); });                 // only when maybeView holds a view
//   withExtendedLifetime(session, [&] { socket->flush(); });             // session lives until flush returns
//
// Contract:
// - `with(value, f)` runs f on a copy of the value and returns the copy; for an object reference the copy is the
//   reference, which f may also replace. An exception thrown by f passes on and nothing is returned.
// - `with(reference, f)` with f taking the object itself runs f only when the reference holds an object, and returns
//   the reference unchanged. A function that accepts both forms (`auto&`) gets this one.
// - `withExtendedLifetime(value, f)` holds its own copy of the value (a strong reference for objects) until f has
//   returned or thrown, and gives f's result (by value); f takes the value or nothing.
// - Everything runs on the calling thread.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace detail {
template <class T> struct IsSharedPointer : std::false_type {};
template <class T> struct IsSharedPointer<std::shared_ptr<T>> : std::true_type {};

// True for the result of an asynchronous function (something `co_await` takes): such functions go to the
// asynchronous forms (With+Async.h), never to these, which would drop the work unstarted.
template <class R>
concept Awaitable = requires(R&& result) {
  std::forward<R>(result).operator co_await();
}
|| requires(R& result) {
  result.await_ready();
};

// True when F would run on the object that a shared pointer T holds.
template <class T, class F> constexpr bool runsOnHeldObject() {
  if constexpr (IsSharedPointer<T>::value)
    return std::invocable<F&, typename T::element_type&>;
  else
    return false;
}
} // namespace detail

template <class T, class F>
requires std::invocable<F&, T&> &&(!detail::runsOnHeldObject<T, F>()) &&
    (!detail::Awaitable<std::invoke_result_t<F&, T&>>)T with(T value, F&& configure) {
  std::invoke(configure, value);
  return value;
}

template <class T, class F>
requires std::invocable<F&, T&> &&
    (!detail::Awaitable<std::invoke_result_t<F&, T&>>)std::shared_ptr<T> with(std::shared_ptr<T> object,
                                                                              F&& configure) {
  if (object)
    std::invoke(configure, *object);
  return object;
}

namespace detail {
template <class T, class F> constexpr bool bodyIsAsynchronous() {
  if constexpr (std::invocable<F&&, const T&>)
    return Awaitable<std::invoke_result_t<F&&, const T&>>;
  else if constexpr (std::invocable<F&&>)
    return Awaitable<std::invoke_result_t<F&&>>;
  else
    return false;
}
} // namespace detail

template <class T, class F>
requires(!detail::bodyIsAsynchronous<T, F>()) auto withExtendedLifetime(T value, F&& body) {
  const T keptAlive = std::move(value);
  if constexpr (std::invocable<F&&, const T&>)
    return std::invoke(std::forward<F>(body), keptAlive);
  else
    return std::invoke(std::forward<F>(body));
}
