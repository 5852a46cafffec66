/*
 * Delivers notifications to observations filtered by name and sender. Each observation holds its
 * observer and sender weakly, and block registrations also hold a strong token. Posting copies the
 * matching handlers under the lock and calls them after it is released, skipping any whose shared
 * removed flag was set in the meantime. Observations without a token whose observer has ended are
 * pruned on each add and post.
 */
#include "platform/foundation/observation/NSNotificationCenter.h"

#include "platform/foundation/runtime/ClassRegistry.h"

#include <algorithm>

CR_DEFINE_CLASS(NSNotification, Object)
CR_DEFINE_CLASS(NSNotificationCenter, Object)

namespace {

// What `addObserverForName` hands back: the identity under which the block observation is removed.
class NSNotificationObserverToken : public Object {
  // Holds no state: its address alone identifies a block observation and serves as the observer
  // key for removeObserver.
  CR_OBJECT_CLASS(NSNotificationObserverToken, Object)
};

} // namespace

CR_DEFINE_CLASS(NSNotificationObserverToken, Object)

std::string NSNotification::description() const {
  return "NSConcreteNotification " + name_ + " object = " + describe(object_) + "; userInfo = " + describe(userInfo_);
}

Ref<NSNotificationCenter> NSNotificationCenter::defaultCenter() {
  // Allocated once and never freed, so the shared centre outlives static destruction.
  static const Ref<NSNotificationCenter>* shared =
      new Ref<NSNotificationCenter>(std::make_shared<NSNotificationCenter>());
  return *shared;
}

void NSNotificationCenter::add(Observation observation) {
  std::lock_guard guard(lock_);
  // Observations of observers that have ended are dropped here too, so a centre that is never posted to stays small.
  std::erase_if(observations_, [](const Observation& o) { return !o.token && o.observer.expired(); });
  observations_.push_back(std::move(observation));
}

void NSNotificationCenter::addObserver(const Id& observer, Handler handler, std::string_view name, const Id& sender) {
  // A null observer or an empty handler registers nothing.
  if (!observer || !handler)
    return;
  add(Observation{observer.get(), observer, nullptr, std::move(handler), std::string(name), sender.get(), sender,
                  std::make_shared<std::atomic<bool>>(false)});
}

Id NSNotificationCenter::addObserverForName(std::string_view name, const Id& sender, Handler block) {
  auto token = std::make_shared<NSNotificationObserverToken>();
  // With an empty block, the token is still returned but nothing is registered. Otherwise the
  // observation holds the token strongly, so it keeps receiving posts until removeObserver is
  // called with that token.
  if (block)
    add(Observation{token.get(), token, token, std::move(block), std::string(name), sender.get(), sender,
                    std::make_shared<std::atomic<bool>>(false)});
  return token;
}

void NSNotificationCenter::removeObserver(const Id& observer) {
  // An empty name and a null sender match every name and sender, so this removes all of the
  // observer's observations.
  removeObserver(observer, {}, nullptr);
}

void NSNotificationCenter::removeObserver(const Id& observer, std::string_view name, const Id& sender) {
  if (!observer)
    return;
  std::vector<Observation> removed; // destroyed after the lock is released: a token may own what it captured
  std::lock_guard guard(lock_);
  std::erase_if(observations_, [&](Observation& o) {
    bool match = o.observerAddress == observer.get() && (name.empty() || o.name == name) &&
                 (!sender || o.senderAddress == sender.get());
    if (match) {
      // A post that has already copied this observation sees the flag and skips the call.
      o.removed->store(true, std::memory_order_release);
      removed.push_back(std::move(o));
    }
    return match;
  });
}

void NSNotificationCenter::postNotification(const Ref<NSNotification>& notification) {
  if (!notification)
    return;
  struct Delivery {
    Id observer; // keeps the observer alive for the call
    Handler handler;
    std::shared_ptr<std::atomic<bool>> removed;
  };
  std::vector<Delivery> deliveries;
  {
    std::lock_guard guard(lock_);
    // Only observations without a token whose observer has ended are pruned; block observations
    // stay until removed.
    std::erase_if(observations_, [](const Observation& o) { return !o.token && o.observer.expired(); });
    const Object* sender = notification->object().get();
    for (const Observation& o : observations_) {
      if (!o.name.empty() && o.name != notification->name())
        continue;
      // A sender-filtered observation whose sender has ended is skipped, even if another object
      // now has the same address.
      if (o.senderAddress && (o.senderAddress != sender || o.sender.expired()))
        continue;
      // An observer that has ended gets nothing; the strong reference taken here keeps a live one
      // alive through its call.
      if (Id observer = o.observer.lock())
        deliveries.push_back({std::move(observer), o.handler, o.removed});
    }
  }
  // Handlers run outside the lock, in registration order, so one may add or remove observations; a
  // removal made during this loop stops later calls to that handler.
  for (const Delivery& delivery : deliveries)
    if (!delivery.removed->load(std::memory_order_acquire))
      delivery.handler(notification);
}

void NSNotificationCenter::postNotificationName(std::string_view name, const Id& sender,
                                                const Ref<NSDictionary>& userInfo) {
  postNotification(NSNotification::notificationWithName(std::string(name), sender, userInfo));
}
