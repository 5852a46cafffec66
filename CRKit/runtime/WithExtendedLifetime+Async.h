// with and withExtendedLifetime, asynchronous forms (the synchronous ones are in With.h, and a call picks its form
// by what the function returns).
//
// withExtendedLifetime awaits an asynchronous function while keeping a value alive until the function has finished,
// even if every other owner lets go of it meanwhile.
//
//   co_await withExtendedLifetime(session, [&]() -> Async<void> { co_await upload(chunk); });
//   co_await withExtendedLifetime(session, [](const Ref<Session>& s) { return s->close(); });  // given the value
//   auto request = co_await with(Request{}, [](Request& r) -> Async<void> { r.token = co_await freshToken(); });
//
// `with(value, f)` awaits f on a copy of the value and gives the copy back; `with(reference, f)` with f taking the
// object itself awaits f only when the reference holds an object and gives the reference back unchanged. The copy
// lives in the returned Async, so f may suspend while configuring it. Errors of f pass on and nothing is returned.
//
// `body` takes no argument or the value (by reference), and returns something to await (an Async or a Task). The
// value is held by the returned Async, which the awaiter destroys only after taking the body's result; the body's
// value is given back and its error passes on unchanged. Must be awaited from a task's code.
#pragma once

#include "CRKit/runtime/With.h"
#include "platform/concurrency/Task.h"

#include <functional>
#include <memory>

#include <type_traits>
#include <utility>

namespace detail {
template <class Value, class Body> auto crExtendedLifetimeBodyResult() {
  if constexpr (std::is_invocable_v<Body&, Value&>)
    return std::type_identity<std::invoke_result_t<Body&, Value&>>();
  else
    return std::type_identity<std::invoke_result_t<Body&>>();
}
template <class Value, class Body>
using CRExtendedLifetimeBodyResult = typename decltype(crExtendedLifetimeBodyResult<Value, Body>())::type;
} // namespace detail

template <class Value, class Body>
requires(std::is_invocable_v<Body&, Value&> || std::is_invocable_v<Body&>) && requires {
  typename AwaitResult<detail::CRExtendedLifetimeBodyResult<Value, Body>>;
}
Async<AwaitResult<detail::CRExtendedLifetimeBodyResult<Value, Body>>> withExtendedLifetime(Value value, Body body) {
  if constexpr (std::is_invocable_v<Body&, Value&>)
    co_return co_await body(value);
  else
    co_return co_await body();
}

template <class T, class F>
requires std::invocable<F&, T&> &&(!detail::runsOnHeldObject<T, F>()) && requires {
  typename AwaitResult<std::invoke_result_t<F&, T&>>;
}
Async<T> with(T value, F configure) {
  co_await std::invoke(configure, value);
  co_return value;
}

template <class T, class F>
requires std::invocable<F&, T&> && requires {
  typename AwaitResult<std::invoke_result_t<F&, T&>>;
}
Async<std::shared_ptr<T>> with(std::shared_ptr<T> object, F configure) {
  if (object)
    co_await std::invoke(configure, *object);
  co_return object;
}
