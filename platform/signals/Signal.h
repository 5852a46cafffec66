// Signal: a stream of object values, the reactive glue between a model and its views. A signal describes how values
// are produced; each `subscribe` starts one subscription that calls the subscriber once per value.
//
//   // Write every new selected index of `source` to `target.model.selectedIndex`, synchronously:
//   Signal::observe(source, "selectedIndex").bindTo(target, "model.selectedIndex");
//   // Show each new pair on the main thread:
//   Signal::observe(controller, "viewModel.selectedImages")
//       .deliverOnMainThread()
//       .subscribe([weakController](const Id& pair) { ... });
//
// `observe` follows a key path through the object's key-value observation (Object.h): it sends the current value
// at once, while `subscribe` runs, then the value again after every write through a setter on the path, on the
// writing thread, before the setter returns. For "model.selectedIndex" it watches both `model` of the object and
// `selectedIndex` of the current model; when `model` is replaced, it moves to the new model and sends its value (an
// absent intermediate object gives an absent value). Values travel as objects: numbers as NSNumber, absent as
// nullptr.
//
// Ownership: a signal and its subscriptions hold the observed object weakly. An observation is kept alive by the
// observed object itself and ends when that object is destroyed or when the subscription is disposed; with it go
// the subscriber and the functions of `map`. Those functions and subscribers must therefore refer to their owners
// weakly: a strong reference from a subscriber to the observed object is a cycle that never ends. `bindTo` holds
// its target weakly and writes nothing once the target is gone.
//
// Threading: values arrive on the thread that writes the property, except after `deliverOnMainThread`, which
// always hands them to the main queue (DispatchQueue.h), also when they come from the main thread, so a subscriber
// there runs on a later turn of the main run loop, in the order the values were sent.
#pragma once

#include "platform/foundation/runtime/Object.h"
#include "platform/signals/Disposable.h"

#include <functional>
#include <string>

class Signal {
public:
  using Subscriber = std::function<void(const Id&)>;
  // Starts one subscription: sends values to the subscriber and returns the handle that ends it.
  using Producer = std::function<Disposable(Subscriber)>;

  explicit Signal(Producer producer) : producer_(std::move(producer)) {}

  // The values of `keyPath` ("a" or "a.b.c") of `object`, starting with the current one. A path with an empty part
  // raises NSInvalidArgumentException; a part that is no property of the object it is read from raises
  // NSUnknownKeyException when read. Subscribing after `object` is gone sends nothing.
  static Signal observe(const Ref<Object>& object, std::string keyPath);

  Disposable subscribe(Subscriber subscriber) const { return producer_(std::move(subscriber)); }
  // Each value passed through `transform`, on the same thread, in the same order.
  Signal map(std::function<Id(const Id&)> transform) const;
  // Each value handed to the main queue and sent from there; nothing is sent after the subscription is disposed.
  Signal deliverOnMainThread() const;
  // Subscribes and writes each value to `keyPath` of `target` through its setters (setValueForKeyPath).
  Disposable bindTo(const Ref<Object>& target, std::string keyPath) const;

private:
  Producer producer_;
};
