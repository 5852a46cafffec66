// Disposable: the handle of a subscription. `dispose` ends it early: no value reaches the subscriber afterwards
// (a value already being delivered on another thread may still finish) and what the subscription holds is let go.
//
//   Disposable subscription = signal.subscribe([](const Id& value) { ... });
//   subscription.dispose();
//
// Copies share one subscription. Dropping a handle does not end the subscription: it ends with its source (see
// Signal.h) or when some copy is disposed. `dispose` is idempotent and safe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class Disposable {
public:
  // A handle of nothing, already disposed.
  Disposable();
  // A handle whose first `dispose` runs `onDispose` once.
  explicit Disposable(std::function<void()> onDispose);

  void dispose() const;
  bool isDisposed() const;

private:
  struct State {
    std::mutex lock;
    bool disposed = false;
    std::function<void()> onDispose;
  };
  std::shared_ptr<State> state_;
};
