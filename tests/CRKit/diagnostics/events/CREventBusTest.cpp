// The event bus: handler checks, delivery by class and protocol, removal, weak observers, nested and concurrent use,
// and its two logging companions.
#include "CRKit/diagnostics/events/CREventBus.h"
#include "CRKit/device/NSDateFormatter+CRKit.h"
#include "CRKit/diagnostics/events/CREventBusLoggerTarget.h"
#include "CRKit/diagnostics/events/CREventBusObserver.h"
#include "CRKit/diagnostics/events/CRLoggerEvent.h"
#include "CRKit/diagnostics/logging/CROutputLogger.h"
#include "CRKit/diagnostics/logging/CRVolatileMessageContainer.h"
#include "CRKit/errors/CRNullability.h"
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/Clock.h"
#include "platform/foundation/time/NSDate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Events: EventA <- EventB, EventC unrelated; EventP adopts a protocol refining the base event protocol.
class EventA : public Object {
  CR_OBJECT_CLASS(EventA, Object)
};
class EventB : public EventA {
  CR_OBJECT_CLASS(EventB, EventA)
};
class EventC : public Object {
  CR_OBJECT_CLASS(EventC, Object)
};
class EventP : public Object {
  CR_OBJECT_CLASS(EventP, Object)
};
class EventPChild : public EventP {
  CR_OBJECT_CLASS(EventPChild, EventP)
};

const Protocol& baseEventProtocol() {
  return declareProtocol("TestBusBaseEvent");
}
// The refined protocol lists TestBusBaseEvent as its base, so a class adopting it also counts as
// conforming to the base protocol in the delivery cases.
const Protocol& refinedEventProtocol() {
  return declareProtocol("TestBusRefinedEvent", {"TestBusBaseEvent"});
}

// Every delivery, in order, as "<listener name>:<event class>".
std::vector<std::string>& journal() {
  // Function-local statics give all listeners one journal and one lock; the fixture clears the
  // journal before and after each test.
  static std::vector<std::string> entries;
  return entries;
}
std::mutex& journalLock() {
  static std::mutex lock;
  return lock;
}

class Listener : public Object {
  CR_OBJECT_CLASS(Listener, Object)

public:
  explicit Listener(std::string name = "L") : name_(std::move(name)) {}

  // Counts the call, records "name:class" (or "(null)") under the lock, and then runs the test's
  // action. The action may post, register, remove or release objects while the bus is still
  // delivering.
  void onEvent(const Id& event) {
    ++received;
    {
      std::lock_guard guard(journalLock());
      journal().push_back(name_ + ":" + (event ? event->className() : std::string("(null)")));
    }
    if (action)
      action(event);
  }
  // Handlers that break the contract.
  void twoArguments(const Id&, const Id&) {}
  // Each of these fails a different check: twoArguments takes two arguments, returnsObject has a
  // result, takesNumber takes an integer, takesAndReturnsNumber fails on both type and result, and
  // noArgumentReturnsObject takes nothing.
  Id returnsObject(const Id& event) { return event; }
  void takesNumber(std::int64_t) {}
  std::int64_t takesAndReturnsNumber(std::int64_t value) { return value; }
  Id noArgumentReturnsObject() { return nullptr; }

  // Atomic because the concurrency test delivers from several threads at once.
  std::atomic<int> received{0};
  std::function<void(const Id&)> action;

private:
  std::string name_;
};

} // namespace

// The selectors added for Listener are the names the bus can resolve; one never added, such as
// missing:, fails the respondsToSelector check.
CR_DEFINE_CLASS(EventA, Object)
CR_DEFINE_CLASS(EventB, EventA)
CR_DEFINE_CLASS(EventC, Object)
CR_DEFINE_CLASS_WITH(EventP, Object, [](ClassInfo& c) { c.addProtocol(refinedEventProtocol()); })
CR_DEFINE_CLASS(EventPChild, EventP)
CR_DEFINE_CLASS_WITH(Listener, Object, [](ClassInfo& c) {
  c.addMethod("onEvent:", &Listener::onEvent);
  c.addMethod("twoArguments:and:", &Listener::twoArguments);
  c.addMethod("returnsObject:", &Listener::returnsObject);
  c.addMethod("takesNumber:", &Listener::takesNumber);
  c.addMethod("takesAndReturnsNumber:", &Listener::takesAndReturnsNumber);
  c.addMethod("noArgumentReturnsObject", &Listener::noArgumentReturnsObject);
})

namespace {

template <class T> const ClassInfo& cls() {
  return T::staticClassInfo();
}

Ref<Listener> listener(std::string name = "L") {
  return std::make_shared<Listener>(std::move(name));
}

// Runs body and returns the Exception it throws, or nullopt when it returns normally; exceptions
// of other types pass through.
std::optional<Exception> raisedBy(const std::function<void()>& body) {
  try {
    body();
  } catch (const Exception& e) {
    return e;
  }
  return std::nullopt;
}

// The entries registered under a class key; nullopt when the key has no list at all.
std::optional<std::vector<Ref<CREventObserver>>> entriesFor(const CREventBus& bus, const ClassInfo& key) {
  // Class lists are keyed by class object. nullopt means no list exists, as opposed to an empty
  // list; the removal tests rely on the difference.
  Id list = bus.classObservers()->objectForKey(key.classObject());
  if (!list)
    return std::nullopt;
  std::vector<Ref<CREventObserver>> entries;
  auto array = as<NSArray>(list);
  for (std::size_t i = 0; i < array->count(); ++i)
    entries.push_back(as<CREventObserver>(array->objectAtIndex(i)));
  return entries;
}

std::optional<std::size_t> protocolEntryCount(const CREventBus& bus, const Protocol& protocol) {
  // Protocol lists are keyed by the protocol's name.
  auto list = as<NSArray>(bus.protocolObservers()->objectForKey(protocol.name()));
  if (!list)
    return std::nullopt;
  return list->count();
}

class CREventBusTest : public ::testing::Test {
protected:
  void SetUp() override { journal().clear(); }
  void TearDown() override { journal().clear(); }
  // Each test gets its own bus, so registrations never leak between tests.
  Ref<CREventBus> bus = CREventBus::init();
};

// --- handler checks ---

struct BadHandler {
  // One expected rejection: the selector, whether the observer is null, and the condition, source
  // line and message expected in the reason.
  const char* selector;
  bool absentObserver;
  const char* condition;
  int line;
  std::string message;
};

TEST_F(CREventBusTest, BadHandlersRaiseTheFirstFailedCheckWithItsLineAndRegisterNothing) {
  // The cases show the checks running in source-line order: responds (79), argument type (89),
  // argument count (92), void result (96). Only the first failure is reported.
  const BadHandler cases[] = {
      {"missing:", false, "[target respondsToSelector:selector]", 79, "Selector missing: not available on target"},
      {"onEvent:", true, "[target respondsToSelector:selector]", 79, "Selector onEvent: not available on target"},
      {"twoArguments:and:", false, "__objc_no", 92, "Selector twoArguments:and: must accept exactly one argument"},
      {"noArgumentReturnsObject", false, "__objc_no", 92,
       "Selector noArgumentReturnsObject must accept exactly one argument"},
      {"takesNumber:", false, "strcmp(typeString, @encode(id)) == 0", 89,
       "Selector takesNumber: must accept an object for first parameter, but instead accepts type q"},
      // Fails the type and the result checks: the type comes first.
      {"takesAndReturnsNumber:", false, "strcmp(typeString, @encode(id)) == 0", 89,
       "Selector takesAndReturnsNumber: must accept an object for first parameter, but instead accepts type q"},
      {"returnsObject:", false, "[signature methodReturnLength] == 0", 96, "Selector returnsObject: must return void"},
  };
  for (const BadHandler& bad : cases) {
    SCOPED_TRACE(bad.selector);
    // A null observer with a valid selector fails the same first check as a missing selector.
    const Id observer = bad.absentObserver ? nullptr : Id(listener());
    const std::string expected =
        "Parameter assertion failure: " + std::string(bad.condition) +
        " in -[CREventBus verifySelector:forTarget:] on line CREventBus:" + std::to_string(bad.line) + ". " +
        bad.message;
    // Form 0 registers under a class key and form 1 under a protocol key; both must raise the
    // identical reason.
    for (int form = 0; form < 2; ++form) {
      auto raised = raisedBy([&] {
        if (form == 0)
          bus->addObserver(observer, bad.selector, cls<EventA>());
        else
          bus->addObserver(observer, bad.selector, baseEventProtocol());
      });
      ASSERT_TRUE(raised.has_value());
      EXPECT_EQ(raised->name(), NSInvalidArgumentException);
      EXPECT_EQ(raised->reason(), expected);
    }
    // The static check used directly gives the same text.
    auto direct = raisedBy([&] { CREventBus::verifySelector(bad.selector, observer); });
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->reason(), expected);
  }
  // No rejected registration leaves a key behind in either dictionary.
  EXPECT_EQ(bus->classObservers()->count(), 0u);
  EXPECT_EQ(bus->protocolObservers()->count(), 0u);
}

TEST_F(CREventBusTest, AGoodHandlerPassesTheChecks) {
  auto good = listener();
  EXPECT_FALSE(raisedBy([&] { CREventBus::verifySelector("onEvent:", good); }).has_value());
}

// --- delivery ---

struct Delivery {
  const char* name;
  std::vector<const ClassInfo*> classKeys;
  std::vector<const Protocol*> protocolKeys;
  std::function<Id()> event;
  int expected;
};

// Each case uses a fresh bus and listener, registers under the listed keys, and posts one event. A
// class key matches the key and its subclasses; a protocol key matches events whose class or base
// class adopts it or a protocol refining it. Each matching registration gives one delivery, and a
// null event reaches nobody.
TEST_F(CREventBusTest, DeliversOncePerMatchingEntryBySubclassAndRefinedProtocol) {
  const Delivery cases[] = {
      {"subclass of the key", {&cls<EventA>()}, {}, [] { return std::make_shared<EventB>(); }, 1},
      {"the key itself", {&cls<EventA>()}, {}, [] { return std::make_shared<EventA>(); }, 1},
      {"unrelated class", {&cls<EventA>()}, {}, [] { return std::make_shared<EventC>(); }, 0},
      {"base class of the key", {&cls<EventB>()}, {}, [] { return std::make_shared<EventA>(); }, 0},
      {"two keys, event of both", {&cls<EventA>(), &cls<EventB>()}, {}, [] { return std::make_shared<EventB>(); }, 2},
      {"two keys, event of one", {&cls<EventA>(), &cls<EventB>()}, {}, [] { return std::make_shared<EventA>(); }, 1},
      {"registered twice", {&cls<EventA>(), &cls<EventA>()}, {}, [] { return std::make_shared<EventA>(); }, 2},
      {"the root class", {&cls<Object>()}, {}, [] { return std::make_shared<EventC>(); }, 1},
      {"refined protocol", {}, {&baseEventProtocol()}, [] { return std::make_shared<EventP>(); }, 1},
      {"protocol through a base class", {}, {&baseEventProtocol()}, [] { return std::make_shared<EventPChild>(); }, 1},
      {"adopted protocol", {}, {&refinedEventProtocol()}, [] { return std::make_shared<EventP>(); }, 1},
      {"protocol not adopted", {}, {&refinedEventProtocol()}, [] { return std::make_shared<EventA>(); }, 0},
      {"class and protocol", {&cls<EventP>()}, {&baseEventProtocol()}, [] { return std::make_shared<EventP>(); }, 2},
      {"absent event", {&cls<Object>()}, {&baseEventProtocol()}, [] { return Id(); }, 0},
  };
  for (const Delivery& c : cases) {
    SCOPED_TRACE(c.name);
    auto localBus = CREventBus::init();
    auto observer = listener();
    for (const ClassInfo* key : c.classKeys)
      localBus->addObserver(observer, "onEvent:", *key);
    for (const Protocol* key : c.protocolKeys)
      localBus->addObserver(observer, "onEvent:", *key);
    localBus->post(c.event());
    EXPECT_EQ(observer->received.load(), c.expected);
  }
}

TEST_F(CREventBusTest, ClassKeysComeBeforeProtocolKeysAndEntriesKeepRegistrationOrder) {
  auto first = listener("first");
  auto second = listener("second");
  auto viaProtocol = listener("protocol");
  // Registered first, yet heard last: class keys are walked before protocol keys.
  bus->addObserver(viaProtocol, "onEvent:", baseEventProtocol());
  bus->addObserver(first, "onEvent:", cls<EventP>());
  bus->addObserver(second, "onEvent:", cls<EventP>());
  bus->addObserver(first, "onEvent:", cls<EventP>());
  bus->post(std::make_shared<EventP>());
  // Within one key, entries run in registration order, duplicates included.
  EXPECT_EQ(journal(), (std::vector<std::string>{"first:EventP", "second:EventP", "first:EventP", "protocol:EventP"}));
}

TEST_F(CREventBusTest, EntriesAreKeptPerKeyAndByProtocolName) {
  auto observer = listener();
  bus->addObserver(observer, "onEvent:", cls<EventA>());
  bus->addObserver(observer, "onEvent:", cls<EventA>());
  bus->addObserver(observer, "onEvent:", refinedEventProtocol());
  auto entries = entriesFor(*bus, cls<EventA>());
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_NE((*entries)[0], (*entries)[1]); // a separate entry per registration
  EXPECT_EQ((*entries)[0]->target(), observer);
  EXPECT_EQ((*entries)[0]->selector(), Selector("onEvent:"));
  EXPECT_EQ(protocolEntryCount(*bus, refinedEventProtocol()), 1u);
  // Registering under the refined protocol creates no list under its base.
  EXPECT_EQ(protocolEntryCount(*bus, baseEventProtocol()), std::nullopt);
}

// --- removal ---

TEST_F(CREventBusTest, RemovalForAClassCoversItsSubclassesButNeverItsBases) {
  auto observer = listener("o");
  auto other = listener("x");
  // Both observers are registered under Object, EventA and EventB.
  for (const ClassInfo* key : {&cls<Object>(), &cls<EventA>(), &cls<EventB>()}) {
    bus->addObserver(observer, "onEvent:", *key);
    bus->addObserver(other, "onEvent:", *key);
  }
  // Removal under EventA also clears EventB, its subclass, but leaves the Object key alone.
  bus->removeObserver(observer.get(), cls<EventA>());
  journal().clear();
  bus->post(std::make_shared<EventB>());
  // The observer now hears only through the base key; the other observer under all three.
  EXPECT_EQ(observer->received.load(), 1);
  EXPECT_EQ(other->received.load(), 3);
  for (const ClassInfo* key : {&cls<EventA>(), &cls<EventB>()}) {
    auto entries = entriesFor(*bus, *key);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0]->target(), other);
  }
  // The Object key still holds both observers.
  EXPECT_EQ(entriesFor(*bus, cls<Object>())->size(), 2u);
}

TEST_F(CREventBusTest, RemovalForAProtocolCoversTheProtocolsRefiningIt) {
  auto observer = listener();
  bus->addObserver(observer, "onEvent:", baseEventProtocol());
  bus->addObserver(observer, "onEvent:", refinedEventProtocol());
  // Removing under the refined protocol leaves the base registration alone.
  bus->removeObserver(observer.get(), refinedEventProtocol());
  // The emptied list remains, so the count is 0 rather than nullopt.
  EXPECT_EQ(protocolEntryCount(*bus, refinedEventProtocol()), 0u);
  EXPECT_EQ(protocolEntryCount(*bus, baseEventProtocol()), 1u);
  bus->addObserver(observer, "onEvent:", refinedEventProtocol());
  // Removing under the base protocol also clears the refined one.
  bus->removeObserver(observer.get(), baseEventProtocol());
  EXPECT_EQ(protocolEntryCount(*bus, refinedEventProtocol()), 0u);
  EXPECT_EQ(protocolEntryCount(*bus, baseEventProtocol()), 0u);
  bus->post(std::make_shared<EventP>());
  EXPECT_EQ(observer->received.load(), 0);
}

TEST_F(CREventBusTest, RemovalKeepsOtherObserversInOrderAndEmptiedListsStay) {
  auto a = listener("a");
  auto b = listener("b");
  auto c = listener("c");
  bus->addObserver(a, "onEvent:", cls<EventA>());
  bus->addObserver(b, "onEvent:", cls<EventA>());
  bus->addObserver(a, "onEvent:", cls<EventA>());
  bus->addObserver(c, "onEvent:", cls<EventA>());
  // Both of a's entries go, and b and c keep their relative order.
  bus->removeObserver(a.get(), cls<EventA>());
  auto entries = entriesFor(*bus, cls<EventA>());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0]->target(), b);
  EXPECT_EQ((*entries)[1]->target(), c);
  bus->removeObserver(b.get(), cls<EventA>());
  bus->removeObserver(c.get(), cls<EventA>());
  entries = entriesFor(*bus, cls<EventA>());
  ASSERT_TRUE(entries.has_value()) << "an emptied list stays in its dictionary";
  EXPECT_TRUE(entries->empty());
  // Removing an observer that was never registered changes nothing.
  bus->addObserver(b, "onEvent:", cls<EventA>());
  // a has no entry here, so the list is unchanged.
  bus->removeObserver(a.get(), cls<EventA>());
  EXPECT_EQ(entriesFor(*bus, cls<EventA>())->size(), 1u);
}

TEST_F(CREventBusTest, ADestroyedObserverIsSkippedThenDroppedByTheNextRemoval) {
  auto survivor = listener("s");
  auto doomed = listener("d");
  WeakRef<Listener> watch = doomed;
  bus->addObserver(doomed, "onEvent:", cls<EventA>());
  bus->addObserver(survivor, "onEvent:", cls<EventA>());
  doomed.reset();
  EXPECT_TRUE(watch.expired()) << "the bus keeps no observer alive";

  bus->post(std::make_shared<EventA>());
  EXPECT_EQ(journal(), std::vector<std::string>{"s:EventA"});
  ASSERT_EQ(entriesFor(*bus, cls<EventA>())->size(), 2u) << "posting only skips dead entries";
  // The dead entry stays in place, and its target reads as null.
  EXPECT_EQ((*entriesFor(*bus, cls<EventA>()))[0]->target(), nullptr);

  // Removing someone who is not registered still cleans the visited key.
  auto stranger = listener();
  bus->removeObserver(stranger.get(), cls<EventA>());
  auto entries = entriesFor(*bus, cls<EventA>());
  // Removing a stranger still dropped the dead entry from the key it visited.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0]->target(), survivor);
}

// --- posting ---

TEST_F(CREventBusTest, ANestedPostCompletesBeforeTheOuterOneGoesOn) {
  auto first = listener("1");
  auto nested = listener("2");
  auto last = listener("3");
  // The post is synchronous: the nested EventC delivery finishes before the outer post reaches
  // last.
  first->action = [&](const Id&) { bus->post(std::make_shared<EventC>()); };
  bus->addObserver(first, "onEvent:", cls<EventA>());
  bus->addObserver(nested, "onEvent:", cls<EventC>());
  bus->addObserver(last, "onEvent:", cls<EventA>());
  bus->post(std::make_shared<EventA>());
  EXPECT_EQ(journal(), (std::vector<std::string>{"1:EventA", "2:EventC", "3:EventA"}));
}

TEST_F(CREventBusTest, ChangesMadeByAHandlerDoNotAffectTheRunningPost) {
  auto remover = listener("r");
  auto removed = listener("x");
  auto added = listener("n");
  remover->action = [&](const Id&) {
    bus->removeObserver(removed.get(), cls<EventA>());
    bus->addObserver(added, "onEvent:", cls<EventA>());
  };
  bus->addObserver(remover, "onEvent:", cls<EventA>());
  bus->addObserver(removed, "onEvent:", cls<EventA>());
  bus->post(std::make_shared<EventA>());
  // The running post uses the entries as they were when it began: x still hears it and n does not.
  EXPECT_EQ(journal(), (std::vector<std::string>{"r:EventA", "x:EventA"}));
  remover->action = nullptr;
  journal().clear();
  bus->post(std::make_shared<EventA>());
  // The next post sees the changed list.
  EXPECT_EQ(journal(), (std::vector<std::string>{"r:EventA", "n:EventA"}));
}

TEST_F(CREventBusTest, AnObserverReleasedByAnEarlierHandlerIsNotCalled) {
  // The second observer lives only through the first: the bus must not have revived it ahead of its turn.
  auto owner = listener("owner");
  auto owned = listener("owned");
  WeakRef<Listener> watch = owned;
  bus->addObserver(owner, "onEvent:", cls<EventA>());
  bus->addObserver(owned, "onEvent:", cls<EventA>());
  // Moving into kept leaves the test holding the only strong reference, which owner's handler
  // drops.
  Ref<Listener> kept = std::move(owned);
  owner->action = [&](const Id&) { kept.reset(); };
  bus->post(std::make_shared<EventA>());
  EXPECT_TRUE(watch.expired());
  // owned was destroyed before its turn and was never called.
  EXPECT_EQ(journal(), std::vector<std::string>{"owner:EventA"});
}

TEST_F(CREventBusTest, AnObserverLetGoOfInItsOwnHandlerLivesUntilTheHandlerReturns) {
  auto self = listener("s");
  WeakRef<Listener> watch = self;
  bool aliveInHandler = false;
  self->action = [&](const Id&) {
    // Drops the test's only strong reference from inside the listener's own handler.
    self.reset();
    // Still ours to use: the bus holds it for the length of this call (AddressSanitizer catches the opposite).
    aliveInHandler = !watch.expired() && watch.lock()->received.load() == 1;
  };
  bus->addObserver(self, "onEvent:", cls<EventA>());
  bus->post(std::make_shared<EventA>());
  EXPECT_TRUE(aliveInHandler);
  // Once the post returns, the bus's hold ends and the listener is gone.
  EXPECT_TRUE(watch.expired());
}

TEST_F(CREventBusTest, AHandlerWhoseImplementationIsReplacedAfterRegistrationRunsTheNewOne) {
  auto observer = listener("o");
  bus->addObserver(observer, "onEvent:", cls<EventA>());
  Method* method = cls<Listener>().instanceMethod("onEvent:");
  ASSERT_NE(method, nullptr);
  int replaced = 0;
  // setImplementation swaps in a counting body and returns the old one, which is restored after
  // one post. The counts show the bus uses the implementation current at delivery time, not the
  // one present at registration.
  Imp original = method->setImplementation([&](Object&, Selector, std::span<const Id>) -> Id {
    ++replaced;
    return nullptr;
  });
  bus->post(std::make_shared<EventA>());
  method->setImplementation(original);
  bus->post(std::make_shared<EventA>());
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(journal(), std::vector<std::string>{"o:EventA"});
}

TEST_F(CREventBusTest, AHandlerExceptionReachesThePosterAndStopsTheDelivery) {
  auto thrower = listener("t");
  auto next = listener("n");
  thrower->action = [](const Id&) { throw Exception(NSGenericException, "handler failed"); };
  bus->addObserver(thrower, "onEvent:", cls<EventA>());
  bus->addObserver(next, "onEvent:", cls<EventA>());
  auto raised = raisedBy([&] { bus->post(std::make_shared<EventA>()); });
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->reason(), "handler failed");
  // The exception ends the post before the second observer is reached.
  EXPECT_EQ(next->received.load(), 0);
  // The queue was left: the bus still takes writes and reads.
  thrower->action = nullptr;
  bus->removeObserver(thrower.get(), cls<EventA>());
  bus->post(std::make_shared<EventA>());
  EXPECT_EQ(next->received.load(), 1);
}

// --- the absent-value warning of a removal ---

// A registration whose target ends between the removal's two reads of it, as when another thread lets go of it
// at that moment: the first read finds it alive and then drops the last reference.
class VanishingEntry : public CREventObserver {
public:
  // Holds the target strongly so that the base's weak reference stays valid until the first
  // targetExists call.
  VanishingEntry(Ref<Listener> target) : CREventObserver(target, "onEvent:"), keeper_(std::move(target)) {}
  // The base check finds the target alive; dropping keeper_ afterwards destroys it, so the
  // removal's next read finds null and triggers the absent-value warning. The lock guards keeper_,
  // which this const method changes.
  bool targetExists() const override {
    const bool exists = CREventObserver::targetExists();
    std::lock_guard guard(lock_);
    keeper_.reset();
    return exists;
  }

private:
  mutable std::mutex lock_;
  // Mutable because targetExists is const.
  mutable Ref<Listener> keeper_;
};

// Scoped registration with the shared logger at error level; the destructor unregisters the target
// even when an assertion ends the test early.
struct SharedLoggerRegistration {
  explicit SharedLoggerRegistration(Ref<CRLoggerTarget> target) : target_(std::move(target)) {
    CRLogger::sharedLogger().registerTarget(target_, CRLogLevelError);
  }
  ~SharedLoggerRegistration() { CRLogger::sharedLogger().unregisterTarget(target_); }
  Ref<CRLoggerTarget> target_;
};

TEST_F(CREventBusTest, ATargetVanishingDuringRemovalIsReportedOnceTheWriteIsOver) {
  // The warning goes through a bus logger target on this very bus, and a handler of the logged line writes to the
  // bus: inside the removal's write that would wait for itself.
  SharedLoggerRegistration registration(CREventBusLoggerTarget::initWithEventBus(bus));
  std::vector<std::string> lines;
  auto watcher = listener("w");
  watcher->action = [&](const Id& event) {
    lines.push_back(as<CRLoggerEvent>(event)->message()->UTF8String());
    // A write to the bus from inside the handler; it would wait forever if the warning were posted
    // while the removal still held the write.
    bus->addObserver(listener(), "onEvent:", cls<EventC>());
  };
  bus->addObserver(watcher, "onEvent:", cls<CRLoggerEvent>());

  auto entry = std::make_shared<VanishingEntry>(listener("v"));
  // The prepared entry object is added as it is, not built from a target and selector.
  bus->addObserver(entry, cls<EventA>());
  auto stranger = listener();
  // Removal under the root class visits EventA too, where the vanishing entry produces the
  // warning.
  bus->removeObserver(stranger.get(), cls<Object>());

  // Exactly one warning line arrived, after the removal's write ended.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" [ERROR] [CRKit/CRNullability:17] Nullable object can not be converted to nonnull "
                                 "because its value is nil"))
      << lines[0];
  // The vanished entry was dropped.
  EXPECT_TRUE(entriesFor(*bus, cls<EventA>())->empty());
  // The watcher's entry under CRLoggerEvent is untouched.
  EXPECT_EQ(entriesFor(*bus, cls<CRLoggerEvent>())->size(), 1u);
}

// --- the logger target and the recorder ---

class CREventBusLoggingTest : public CREventBusTest {
protected:
  void SetUp() override {
    CREventBusTest::SetUp();
    // With the clock fixed, every stamp reads 2023-11-14T22:13:20.250Z, as the regexes below
    // expect.
    PlatformClock::setFixedNow(1'700'000'000.25);
  }
  void TearDown() override {
    PlatformClock::reset();
    CREventBusTest::TearDown();
  }
  // Up to 16 recorded lines.
  Ref<CRVolatileMessageContainer> recorded = CRVolatileMessageContainer::initWithMaxNumberOfEntries(16);
};

std::vector<std::string> linesOf(const CRMessageContainer& container) {
  std::vector<std::string> lines;
  auto messages = container.messages();
  for (std::size_t i = 0; i < messages->count(); ++i)
    lines.push_back(as<NSString>(messages->objectAtIndex(i))->UTF8String());
  return lines;
}

TEST_F(CREventBusLoggingTest, ALoggedLineIsRecordedWithAUTCStampTheEventClassAndItsDescription) {
  auto logger = CRLogger::init();
  // At the Info threshold the warning passes and the debug line below does not, so one line is
  // expected.
  logger->registerTarget(CREventBusLoggerTarget::initWithEventBus(bus), CRLogLevelInfo);
  auto recorder = CREventBusObserver::initWithMessageContainer(recorded, bus, [](const Id&) { return true; });

  logger->logWithFormat("timeout after %d s", CRLogLevelWarning, "Fetch", 12, "Net", 30);
  logger->logWithString("dropped", CRLogLevelDebug, "Fetch", 13, "Net");

  // Builds the expected log line with the same formatting, to compare with the message inside the
  // recorded description.
  const std::string logLine = CRLogLineForMessage("timeout after 30 s", "Fetch", 12, CRLogLevelWarning, "Net");
  ASSERT_TRUE(logLine.ends_with(" [WARNING] [Net/Fetch:12] timeout after 30 s"));
  const auto lines = linesOf(*recorded);
  ASSERT_EQ(lines.size(), 1u);
  // The recorded line is the UTC stamp, the event class in brackets, and then the event's
  // description.
  const std::regex shape("2023-11-14T22:13:20\\.250Z \\[CRLoggerEvent\\] <CRLoggerEvent: 0x[0-9a-f]+, message: (.*)>");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, shape)) << lines[0];
  EXPECT_EQ(match[1].str(), logLine);
}

TEST_F(CREventBusLoggingTest, TheRecorderKeepsOnlyWhatItsFilterAcceptsAndSeesEveryEventClass) {
  std::vector<std::string> offered;
  auto recorder = CREventBusObserver::initWithMessageContainer(recorded, bus, [&](const Id& event) {
    offered.push_back(event->className());
    // The recorder sees every event class because it registers under the root class; rejecting
    // EventC leaves two lines.
    return !event->isKindOfClass(cls<EventC>());
  });
  bus->post(std::make_shared<EventB>());
  bus->post(std::make_shared<EventC>());
  bus->post(CRLoggerEvent::initWithMessage("hello"));
  EXPECT_EQ(offered, (std::vector<std::string>{"EventB", "EventC", "CRLoggerEvent"}));
  const auto lines = linesOf(*recorded);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("2023-11-14T22:13:20\\.250Z \\[EventB\\] <EventB: 0x[0-9a-f]+>")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1],
      std::regex("2023-11-14T22:13:20\\.250Z \\[CRLoggerEvent\\] <CRLoggerEvent: 0x[0-9a-f]+, message: hello>")))
      << lines[1];
}

TEST_F(CREventBusLoggingTest, TheRecorderRegistersAtCreationAndRemovesItselfWhenItEnds) {
  auto recorder = CREventBusObserver::initWithMessageContainer(recorded, bus, nullptr);
  // The recorder registers itself under the root class with handleEvent: as soon as it is made.
  auto entries = entriesFor(*bus, cls<Object>());
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0]->target(), recorder);
  EXPECT_EQ((*entries)[0]->selector(), Selector("handleEvent:"));
  // Its formatter prints UTC with milliseconds.
  EXPECT_EQ(recorder->dateFormatter()->stringFromDate(NSDate(0.5)), "1970-01-01T00:00:00.500Z");

  // Its own registration under a subclass key goes too: removal visits every class key.
  bus->addObserver(recorder, "handleEvent:", cls<EventA>());
  auto other = listener();
  bus->addObserver(other, "onEvent:", cls<EventA>());
  WeakRef<CREventBusObserver> watch = recorder;
  // Releasing the last reference ends the recorder, which removes its entries under every class
  // key.
  recorder.reset();
  EXPECT_TRUE(watch.expired()) << "the bus keeps no recorder alive";
  EXPECT_TRUE(entriesFor(*bus, cls<Object>())->empty());
  auto left = entriesFor(*bus, cls<EventA>());
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0]->target(), other);
}

TEST_F(CREventBusLoggingTest, ARecorderReleasedByAHandlerRemovesItselfWithoutDeadlock) {
  auto recorder = CREventBusObserver::initWithMessageContainer(recorded, bus, nullptr);
  auto owner = listener("owner");
  owner->action = [&](const Id&) { recorder.reset(); };
  bus->addObserver(owner, "onEvent:", cls<EventA>());
  // The recorder's entry (under the root class) comes first in this post and its last reference goes in the
  // owner's handler, after it was called.
  bus->post(std::make_shared<EventA>());
  EXPECT_EQ(recorder, nullptr);
  // The recorder was called before owner let it go, so the EventA line was kept.
  EXPECT_EQ(linesOf(*recorded).size(), 1u);
  // Its self-removal, made from inside a running post, completed and left its list empty.
  EXPECT_TRUE(entriesFor(*bus, cls<Object>())->empty());
}

// --- many threads at once ---

TEST(CREventBusConcurrencyTest, PostingRegisteringDyingAndLoggingTogetherFinish) {
  auto bus = CREventBus::init();
  auto logger = CRLogger::init();
  // The debug threshold passes every line of the logging thread to the bus.
  logger->registerTarget(CREventBusLoggerTarget::initWithEventBus(bus), CRLogLevelDebug);
  // The shared logger carries the removal warnings; its bus target closes the loop between the two locks.
  SharedLoggerRegistration registration(CREventBusLoggerTarget::initWithEventBus(bus));
  auto recorded = CRVolatileMessageContainer::initWithMaxNumberOfEntries(32);
  auto steady = std::make_shared<Listener>("steady");
  bus->addObserver(steady, "onEvent:", cls<EventA>());

  constexpr int kRounds = 300;
  // Five participants (two posters, the recorder killer, the registering thread and the logging
  // thread) start together.
  std::latch start(5);
  std::atomic<int> posted{0};
  std::vector<std::thread> threads;
  for (int poster = 0; poster < 2; ++poster)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        bus->post(std::make_shared<EventB>());
        posted.fetch_add(1);
      }
    });
  // Recorders are made here, on one thread: making date formatters reads the host's zone through the C library,
  // whose own lock the sanitizer cannot see. Their first lines are formatted here too, for the same reason.
  std::vector<Ref<CREventBusObserver>> recorders;
  for (int i = 0; i < kRounds; ++i) {
    recorders.push_back(CREventBusObserver::initWithMessageContainer(recorded, bus, [](const Id&) { return true; }));
    // Calling handleEvent directly formats each recorder's first line on this thread.
    recorders.back()->handleEvent(std::make_shared<EventC>());
  }
  logger->logWithString("before the threads", CRLogLevelInfo, "Stress", 0, "Test");
  threads.emplace_back([&] { // recorders dying one after another while the others post and log
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      bus->post(std::make_shared<EventC>());
      // Each recorder's last reference goes right after a post, so removals race with the other
      // threads' posts.
      recorders[static_cast<std::size_t>(i)].reset();
    }
  });
  threads.emplace_back([&] { // observers registered, left to die, and removed
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      auto shortLived = std::make_shared<Listener>("short");
      bus->addObserver(shortLived, "onEvent:", cls<EventB>());
      bus->addObserver(shortLived, "onEvent:", refinedEventProtocol());
      // Even rounds remove explicitly under EventA, which covers the EventB key; odd rounds let
      // the listener die and leave dead entries.
      if (i % 2 == 0)
        bus->removeObserver(shortLived.get(), cls<EventA>());
      else
        shortLived.reset();
      // A null observer matches nothing, but removal under the base protocol visits the refined
      // one too and clears its dead entries.
      bus->removeObserver(nullptr, baseEventProtocol());
    }
  });
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i)
      logger->logWithFormat("line %d", CRLogLevelInfo, "Stress", i, "Test", i);
  });
  for (auto& thread : threads)
    thread.join();

  EXPECT_EQ(posted.load(), 2 * kRounds);
  // EventB is a subclass of EventA, so steady hears every post from both posters.
  EXPECT_EQ(steady->received.load(), 2 * kRounds);
  // Removal under the root class visits every class key, dropping the dead recorders and
  // listeners; only steady remains under EventA.
  bus->removeObserver(nullptr, cls<Object>());
  EXPECT_EQ(entriesFor(*bus, cls<Object>())->size(), 0u);
  auto kept = entriesFor(*bus, cls<EventA>());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0]->target(), steady);
}

} // namespace
