// NSNotificationCenter: broadcasts named notifications within the process to the observers registered for them.
//
//   auto center = NSNotificationCenter::defaultCenter();
//   center->addObserver(detector, &Detector::applicationWillTerminate, UIApplicationWillTerminateNotification);
//   center->postNotificationName(UIApplicationWillTerminateNotification, application);
//   // detector->applicationWillTerminate(notification) has run before post returns
//
// Contract:
// - Delivery is synchronous on the posting thread: every matching observer is called, in the order registered,
//   before `post...` returns. An observation matches a notification when its name is empty (any name) or equal, and
//   its sender is absent (any sender) or the very object posted.
// - Observer objects are held weakly: an observation whose observer has ended is never called and is dropped. Block
//   observations (`addObserverForName`) are held until their token is removed.
// - An observation removed while a notification is being delivered, from a handler or from another thread, is not
//   called for the rest of that delivery; one added meanwhile is called from the next notification on.
// - Every operation is safe from any thread, also from inside a handler. Handlers run without any lock held.
#pragma once

#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/text/NSString.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class NSNotification : public Object {
  CR_OBJECT_CLASS(NSNotification, Object)

public:
  NSNotification(std::string name, Id object, Ref<NSDictionary> userInfo)
      : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}
  static Ref<NSNotification> notificationWithName(std::string name, Id object, Ref<NSDictionary> userInfo = nullptr) {
    return std::make_shared<NSNotification>(std::move(name), std::move(object), std::move(userInfo));
  }

  const std::string& name() const { return name_; }
  // The sender; may be absent.
  const Id& object() const { return object_; }
  const Ref<NSDictionary>& userInfo() const { return userInfo_; }

  std::string description() const override;

private:
  std::string name_;
  Id object_;
  Ref<NSDictionary> userInfo_;
};

class NSNotificationCenter : public Object {
  CR_OBJECT_CLASS(NSNotificationCenter, Object)

public:
  using Handler = std::function<void(const Ref<NSNotification>&)>;

  // The process's centre, made on first use and never destroyed.
  static Ref<NSNotificationCenter> defaultCenter();

  // Calls `handler` for each matching notification while `observer` lives; `observer` is held weakly and removes
  // the observation with `removeObserver`. An empty `name` matches every name, an absent `sender` every sender.
  void addObserver(const Id& observer, Handler handler, std::string_view name, const Id& sender = nullptr);
  // The same for a member function of the observer: `method` is called on the observer, which is held weakly.
  template <class T>
  void addObserver(const Ref<T>& observer, void (T::*method)(const Ref<NSNotification>&), std::string_view name,
                   const Id& sender = nullptr) {
    WeakRef<T> weak = observer;
    addObserver(
        observer,
        [weak, method](const Ref<NSNotification>& notification) {
          if (auto strong = weak.lock())
            (strong.get()->*method)(notification);
        },
        name, sender);
  }
  // Calls `block` for each matching notification until the returned token is passed to `removeObserver`; the centre
  // holds the block (and what it captures) strongly until then.
  Id addObserverForName(std::string_view name, const Id& sender, Handler block);

  // Removes every observation of `observer` (or the observation a token stands for).
  void removeObserver(const Id& observer);
  // Removes the observations of `observer` for `name` (empty: all names) and `sender` (absent: all senders).
  void removeObserver(const Id& observer, std::string_view name, const Id& sender);

  void postNotification(const Ref<NSNotification>& notification);
  void postNotificationName(std::string_view name, const Id& sender, const Ref<NSDictionary>& userInfo = nullptr);

private:
  struct Observation {
    const Object* observerAddress;
    WeakRef<Object> observer;
    Id token; // block observations keep their token, and so themselves, until removed
    Handler handler;
    std::string name;
    const Object* senderAddress;
    WeakRef<Object> sender;
    std::shared_ptr<std::atomic<bool>> removed;
  };
  void add(Observation observation);

  std::mutex lock_;
  std::vector<Observation> observations_;
};
