/*
 * Copies share one locked State; the first dispose marks it disposed and takes the action out, so
 * later calls return at once.
 */
#include "platform/signals/Disposable.h"

Disposable::Disposable() : state_(std::make_shared<State>()) {
  state_->disposed = true;
}

Disposable::Disposable(std::function<void()> onDispose) : state_(std::make_shared<State>()) {
  state_->onDispose = std::move(onDispose);
}

void Disposable::dispose() const {
  std::function<void()> action;
  {
    std::lock_guard guard(state_->lock);
    if (state_->disposed)
      return;
    state_->disposed = true;
    action.swap(state_->onDispose);
  }
  // The action runs outside the lock, so it may call this handle again without deadlocking.
  if (action)
    action();
}

bool Disposable::isDisposed() const {
  std::lock_guard guard(state_->lock);
  return state_->disposed;
}
