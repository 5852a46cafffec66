// CREventBus: decouples the components that announce events from those that react to them. Observers register a
// handler method for an event class (covering its subclasses) or for a protocol (covering the protocols that refine
// it); posting calls every matching handler synchronously, on the posting thread. The bus holds observers weakly.
//
//   auto bus = CREventBus::init();
//   bus->addObserver(listener, "didSave:", DocumentSaved::staticClassInfo());  // void didSave(const Id& event)
//   bus->post(std::make_shared<DocumentSaved>(url));                          // listener->didSave(event)
//   bus->removeObserver(listener.get(), DocumentSaved::staticClassInfo());
//
// Contract:
// - A handler is a method of the observer registered with its class (ClassInfo::addMethod) that takes exactly one
//   object and returns nothing. Registration checks it before anything is stored and raises
//   NSInvalidArgumentException (method "-[CREventBus verifySelector:forTarget:]", file "CREventBus") otherwise: a
//   missing method or an absent observer first, then the argument count, the argument type, the result.
// - Every registration is a separate entry, kept in registration order under its key (the class, or the protocol's
//   name); an observer registered twice is called twice. A key's list stays once created, also when emptied.
// - Removing for a class C visits the keys C and its subclasses, for a protocol P the protocols that are or refine
//   P (never base classes or refined protocols), and drops the observer's entries and the entries of ended
//   observers there. Posting only skips ended observers.
// - `post` collects the matching entries, class keys before protocol keys, as a shared read of `readWriteQueue`,
//   then calls them one after another outside the queue, each once per entry; a handler may register, remove or
//   post (a nested post completes before the outer one goes on). A change made while a post delivers does not
//   affect that post. A handler's exception passes to the poster and ends the delivery.
// - Any thread may register, remove and post; registration and removal are exclusive writes on `readWriteQueue`.
//   No observer's code, destructor included, runs on the queue, and the bus logs only outside it.
#pragma once

#include "CRKit/diagnostics/events/CREventObserver.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Protocol.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The checks of a handler, with the values their failures carry.
inline constexpr const char* CREventBusVerifyMethod = "-[CREventBus verifySelector:forTarget:]";
inline constexpr const char* CREventBusFile = "CREventBus";
inline constexpr const char* CREventBusQueueLabel = "com.corvane.CRKit.EventBus";
inline constexpr int CREventBusRespondsLine = 79;
inline constexpr int CREventBusArgumentCountLine = 92;
inline constexpr int CREventBusArgumentTypeLine = 89;
inline constexpr int CREventBusReturnTypeLine = 96;

class CREventBus : public Object {
  CR_OBJECT_CLASS(CREventBus, Object)

public:
  using ObserverList = std::vector<Ref<CREventObserver>>;

  CREventBus();
  static Ref<CREventBus> init() { return std::make_shared<CREventBus>(); }

  void addObserver(const Id& observer, Selector selector, const ClassInfo& eventClass);
  void addObserver(const Id& observer, Selector selector, const Protocol& protocol);
  // `observer` is compared by identity only and may be an object whose destructor is running.
  void removeObserver(const Object* observer, const ClassInfo& eventClass);
  void removeObserver(const Object* observer, const Protocol& protocol);
  using Object::removeObserver;
  // An absent event reaches nobody.
  void post(const Id& event);

  // --- the steps of the operations above, callable on their own ---
  // Raises as described above unless `selector` is a handler of `target`.
  static void verifySelector(Selector selector, const Id& target);
  // Registers a prepared entry under a key, after checking its handler against its target.
  void addObserver(const Ref<CREventObserver>& entry, const ClassInfo& eventClass);
  void addObserver(const Ref<CREventObserver>& entry, const Protocol& protocol);
  // Drops from `list` the entries of `observer` and of ended targets; the caller holds the write. Returns how many
  // targets were alive at the first read of them and gone at the second, for the caller to report once it has
  // left the queue.
  static std::size_t removeObserverWithKey(const Object* observer, ObserverList& list);
  // Calls each entry's handler with `event`, in order, skipping ended targets; each target lives for its own call.
  static void postToObservers(const Id& event, const ObserverList& observers);

  // Snapshots for inspection: class object to NSArray of CREventObserver, and protocol name (NSString) to NSArray.
  Ref<NSDictionary> classObservers() const;
  Ref<NSDictionary> protocolObservers() const;
  const dispatch_queue_t& readWriteQueue() const { return readWriteQueue_; }

private:
  // The write of a registration, its handler already checked.
  void insert(Ref<CREventObserver> entry, const ClassInfo& eventClass);
  void insert(Ref<CREventObserver> entry, const Protocol& protocol);

  // A key's list is replaced, never changed in place, so a post's snapshot is one reference per matching key.
  using SharedList = std::shared_ptr<const ObserverList>;
  struct ProtocolKey {
    const Protocol* protocol;
    SharedList observers;
  };
  static void append(SharedList& list, Ref<CREventObserver> entry);
  static std::size_t removeFrom(const Object* observer, SharedList& list);

  // Keys in order of first registration; keys are few, a vector beats hashing here.
  std::vector<std::pair<const ClassInfo*, SharedList>> classObservers_;
  std::vector<ProtocolKey> protocolObservers_;
  dispatch_queue_t readWriteQueue_;
};
