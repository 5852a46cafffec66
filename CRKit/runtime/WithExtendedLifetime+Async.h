// withExtendedLifetime, asynchronous form: awaits an asynchronous function while keeping a value alive until the
// function has finished, even if every other owner lets go of it meanwhile.
//
//   co_await withExtendedLifetime(session, [&]() -> Async<void> { co_await upload(chunk); });
//   co_await withExtendedLifetime(session, [](const Ref<Session>& s) { return s->close(); });  // given the value
//
// `body` takes no argument or the value (by reference), and returns something to await (an Async or a Task). The
// value is held by the returned Async, which the awaiter destroys only after taking the body's result; the body's
// value is given back and its error passes on unchanged. Must be awaited from a task's code.
#pragma once

#include "platform/concurrency/Task.h"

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
