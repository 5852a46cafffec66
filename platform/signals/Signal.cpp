#include "platform/signals/Signal.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/runtime/Exception.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {
std::vector<std::string> splitKeyPath(const std::string& keyPath) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (true) {
    auto dot = keyPath.find('.', start);
    keys.push_back(keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (keys.back().empty())
      throw Exception(NSInvalidArgumentException, "Signal::observe: empty part in key path \"" + keyPath + "\"");
    if (dot == std::string::npos)
      return keys;
    start = dot + 1;
  }
}

// One subscription of Signal::observe. The observer registered on the root object owns it; the observers on the
// intermediate objects only point to it, so it lives exactly as long as the root (or until disposed).
class KeyPathObservation : public std::enable_shared_from_this<KeyPathObservation> {
public:
  KeyPathObservation(std::vector<std::string> keys, Signal::Subscriber subscriber)
      : keys_(std::move(keys)), levels_(keys_.size()), subscriber_(std::move(subscriber)) {}
  KeyPathObservation(const KeyPathObservation&) = delete;
  KeyPathObservation& operator=(const KeyPathObservation&) = delete;

  ~KeyPathObservation() {
    // Reached when the root ends or after `dispose`; the intermediate objects may outlive the root.
    for (auto& level : levels_)
      unregister(level);
  }

  void start(const Ref<Object>& root) {
    {
      std::lock_guard guard(lock_);
      levels_[0].object = root;
      levels_[0].token = root->addObserverForKey(keys_[0], [self = shared_from_this()] { self->changed(0); });
      levels_[0].registered = true;
      rewireAfter(0);
    }
    send();
  }

  void dispose() {
    std::vector<Level> levels;
    {
      std::lock_guard guard(lock_);
      if (disposed_)
        return;
      disposed_ = true;
      levels.swap(levels_);
    }
    // Outside the lock: removing the root's observer may destroy this object's last owner but the caller's.
    for (auto& level : levels)
      unregister(level);
  }

private:
  struct Level {
    WeakRef<Object> object;
    Object::ObserverToken token = 0;
    bool registered = false;
  };

  static void unregister(Level& level) {
    if (!level.registered)
      return;
    level.registered = false;
    if (auto object = level.object.lock())
      object->removeObserver(level.token);
  }

  // Points the levels after `index` at the objects now found along the path. Called with the lock held.
  void rewireAfter(std::size_t index) {
    for (std::size_t i = index + 1; i < levels_.size(); ++i) {
      unregister(levels_[i]);
      levels_[i].object.reset();
      auto owner = levels_[i - 1].object.lock();
      Id next = owner ? owner->valueForKey(keys_[i - 1]) : nullptr;
      if (!next)
        continue;
      levels_[i].object = next;
      levels_[i].token = next->addObserverForKey(keys_[i], [weak = weak_from_this(), i] {
        if (auto self = weak.lock())
          self->changed(i);
      });
      levels_[i].registered = true;
    }
  }

  void changed(std::size_t index) {
    {
      std::lock_guard guard(lock_);
      if (disposed_)
        return;
      rewireAfter(index);
    }
    send();
  }

  void send() {
    Ref<Object> last;
    {
      std::lock_guard guard(lock_);
      if (disposed_)
        return;
      last = levels_.back().object.lock();
    }
    Id value = last ? last->valueForKey(keys_.back()) : nullptr;
    subscriber_(value);
  }

  const std::vector<std::string> keys_;
  std::mutex lock_;
  std::vector<Level> levels_;
  bool disposed_ = false;
  const Signal::Subscriber subscriber_;
};
} // namespace

Signal Signal::observe(const Ref<Object>& object, std::string keyPath) {
  auto keys = splitKeyPath(keyPath);
  WeakRef<Object> weakObject = object;
  return Signal([weakObject, keys](Subscriber subscriber) {
    auto root = weakObject.lock();
    if (!root)
      return Disposable();
    auto observation = std::make_shared<KeyPathObservation>(keys, std::move(subscriber));
    try {
      observation->start(root);
    } catch (...) {
      // A key that is no property leaves no half-made observation behind on the objects it reached.
      observation->dispose();
      throw;
    }
    return Disposable([weak = WeakRef<KeyPathObservation>(observation)] {
      if (auto live = weak.lock())
        live->dispose();
    });
  });
}

Signal Signal::map(std::function<Id(const Id&)> transform) const {
  return Signal([source = *this, transform](Subscriber subscriber) {
    return source.subscribe(
        [transform, subscriber = std::move(subscriber)](const Id& value) { subscriber(transform(value)); });
  });
}

Signal Signal::deliverOnMainThread() const {
  return Signal([source = *this](Subscriber subscriber) {
    auto live = std::make_shared<std::atomic<bool>>(true);
    auto shared = std::make_shared<Subscriber>(std::move(subscriber));
    Disposable upstream = source.subscribe([live, shared](const Id& value) {
      dispatch_async(dispatch_get_main_queue(), [live, shared, value] {
        if (*live)
          (*shared)(value);
      });
    });
    return Disposable([live, upstream] {
      *live = false;
      upstream.dispose();
    });
  });
}

Disposable Signal::bindTo(const Ref<Object>& target, std::string keyPath) const {
  return subscribe([weakTarget = WeakRef<Object>(target), keyPath = std::move(keyPath)](const Id& value) {
    if (auto live = weakTarget.lock())
      live->setValueForKeyPath(value, keyPath);
  });
}
