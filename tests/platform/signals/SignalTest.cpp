/*
 * Tests how a Signal observes a key path, maps and binds values, and delivers them on the main
 * thread, and how a Tuple stores absent items. Selection and Screen register their properties with
 * the class registry, so paths such as "model.selectedIndex" can be resolved by name. Their
 * setters report every write through didChangeValueForKey, and that is what the observing tests
 * react to. Recorder turns each received value into a number so that whole sequences can be
 * compared. The delivery tests drain the main run loop first, so leftover work from earlier tests
 * does not change the counts.
 */
#include "platform/signals/Signal.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/values/NSNull.h"
#include "platform/signals/Tuple.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
class Selection : public Object {
  CR_OBJECT_CLASS(Selection, Object)

public:
  std::uint64_t selectedIndex() const { return selectedIndex_; }
  // The value is stored before the change is reported, so observers read the new value. The change
  // is reported even when the value is the same, which the duplicate-write test depends on.
  void setSelectedIndex(std::uint64_t v) {
    selectedIndex_ = v;
    didChangeValueForKey("selectedIndex");
  }

private:
  std::uint64_t selectedIndex_ = 0;
};

class Screen : public Object {
  CR_OBJECT_CLASS(Screen, Object)

public:
  Ref<Selection> model() const { return model_; }
  void setModel(Ref<Selection> m) {
    model_ = std::move(m);
    didChangeValueForKey("model");
  }
  Ref<NSString> caption() const { return caption_; }
  void setCaption(Ref<NSString> c) {
    caption_ = std::move(c);
    didChangeValueForKey("caption");
  }

private:
  // The model starts as a fresh Selection, so "model.selectedIndex" resolves to 0 on the first
  // subscription. The caption starts out null.
  Ref<Selection> model_ = std::make_shared<Selection>();
  Ref<NSString> caption_;
};

// Collects the values a subscription receives, as numbers (-1 for an absent value).
struct Recorder {
  std::vector<long long> values;
  // The closure captures this, so the Recorder has to stay alive for as long as values can still
  // arrive.
  Signal::Subscriber subscriber() {
    return [this](const Id& v) {
      // Any value that is present is read as an NSNumber, so this recorder only suits numeric
      // properties.
      values.push_back(v ? static_cast<long long>(as<NSNumber>(v)->unsignedLongLongValue()) : -1);
    };
  }
};

// Returns how many queued items were run, and the tests compare that with the number of deliveries
// they expect.
std::uint64_t drainMainQueue() {
  return MainRunLoop::shared().runUntilIdle();
}
} // namespace

// Paths are resolved and written only through the getters and setters registered here. A name that
// is not registered, such as "missing", raises NSUnknownKeyException.
CR_DEFINE_CLASS_WITH(Selection, Object, [](ClassInfo& c) {
  c.addProperty<Selection>("selectedIndex", &Selection::selectedIndex, &Selection::setSelectedIndex);
})
CR_DEFINE_CLASS_WITH(Screen, Object, [](ClassInfo& c) {
  c.addProperty<Screen>("model", &Screen::model, &Screen::setModel);
  c.addProperty<Screen>("caption", &Screen::caption, &Screen::setCaption);
})

TEST(SignalObserveTest, StartsWithTheCurrentValueThenSendsEveryWriteSynchronously) {
  auto selection = std::make_shared<Selection>();
  selection->setSelectedIndex(4);
  Recorder recorder;
  Signal::observe(selection, "selectedIndex").subscribe(recorder.subscriber());
  EXPECT_EQ(recorder.values, std::vector<long long>{4});
  selection->setSelectedIndex(7);
  selection->setSelectedIndex(7); // every write is sent, also an unchanged value
  EXPECT_EQ(recorder.values, (std::vector<long long>{4, 7, 7}));
}

// Expected trace: 0 from the default model, 1 from the first write, and 9 as the current value
// once second replaces first. The write to first is ignored, then 3 arrives, then -1 when the
// model becomes null. After that, writes to second are ignored.
TEST(SignalObserveTest, KeyPathMovesToTheNewIntermediateObject) {
  auto screen = std::make_shared<Screen>();
  auto first = screen->model();
  Recorder recorder;
  Signal::observe(screen, "model.selectedIndex").subscribe(recorder.subscriber());
  first->setSelectedIndex(1);

  auto second = std::make_shared<Selection>();
  second->setSelectedIndex(9);
  screen->setModel(second);
  first->setSelectedIndex(2); // the old model is no longer on the path
  second->setSelectedIndex(3);
  screen->setModel(nullptr); // an absent intermediate gives an absent value
  second->setSelectedIndex(5);
  EXPECT_EQ(recorder.values, (std::vector<long long>{0, 1, 9, 3, -1}));
}

// Empty path segments are rejected when observe is called. The unknown key is wrapped in a try
// that covers both observe and subscribe, so the test does not depend on which of the two raises.
TEST(SignalObserveTest, MalformedOrUnknownKeyPathsAreProgrammingErrors) {
  auto screen = std::make_shared<Screen>();
  for (const char* path : {"", "model.", ".model", "model..selectedIndex"})
    EXPECT_THROW(Signal::observe(screen, path), Exception) << path;
  try {
    Signal::observe(screen, "model.missing").subscribe([](const Id&) {});
    FAIL() << "an unknown key must raise";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), NSUnknownKeyException);
  }
  // The failed subscription left no observer behind that would raise again on the next write.
  EXPECT_NO_THROW(screen->setModel(std::make_shared<Selection>()));
}

// The subscriber holds the only strong reference to token, so watch expires exactly when the
// closure is released. received stays at 1 because only the initial value arrived before dispose.
TEST(SignalObserveTest, DisposeStopsValuesAndReleasesTheSubscriber) {
  auto screen = std::make_shared<Screen>();
  auto model = screen->model();
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  int received = 0;
  Disposable subscription =
      Signal::observe(screen, "model.selectedIndex").subscribe([token, &received](const Id&) { ++received; });
  token.reset();
  EXPECT_FALSE(watch.expired());
  subscription.dispose();
  EXPECT_TRUE(subscription.isDisposed());
  EXPECT_TRUE(watch.expired());
  model->setSelectedIndex(3);
  screen->setModel(std::make_shared<Selection>());
  EXPECT_EQ(received, 1);
  subscription.dispose(); // idempotent
}

// Dropping the only strong reference to screen ends the subscription by itself, without calling
// dispose. The model is still held here, so its later write shows that the model's observer went
// away as well.
TEST(SignalObserveTest, ObservationEndsWithTheObservedObjectEvenWhenTheIntermediateLivesOn) {
  auto screen = std::make_shared<Screen>();
  auto model = screen->model();
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  int received = 0;
  Disposable subscription =
      Signal::observe(screen, "model.selectedIndex").subscribe([token, &received](const Id&) { ++received; });
  token.reset();
  std::weak_ptr<Screen> screenWatch = screen;
  screen.reset();
  EXPECT_TRUE(screenWatch.expired()); // the signal did not keep it alive
  EXPECT_TRUE(watch.expired());       // the subscriber went with it
  model->setSelectedIndex(8);         // the model outlives the screen and no longer calls back
  EXPECT_EQ(received, 1);
  subscription.dispose(); // disposing after the end is harmless
}

// The object is gone before subscribe runs, so no initial value is sent and the returned
// Disposable is already disposed.
TEST(SignalObserveTest, SubscribingAfterTheObjectIsGoneSendsNothing) {
  auto screen = std::make_shared<Screen>();
  Signal signal = Signal::observe(screen, "caption");
  screen.reset();
  int received = 0;
  auto subscription = signal.subscribe([&](const Id&) { ++received; });
  EXPECT_EQ(received, 0);
  EXPECT_TRUE(subscription.isDisposed());
}

// targetSeen records 0 at first, then 0 from the binding's initial write (source 0 × 10), then 20
// from source 2 × 10.
TEST(SignalMapAndBindTest, BindWritesMappedValuesThroughTheTargetsSetters) {
  auto source = std::make_shared<Selection>();
  auto target = std::make_shared<Screen>();
  Recorder targetSeen;
  Signal::observe(target, "model.selectedIndex").subscribe(targetSeen.subscriber());
  Signal::observe(source, "selectedIndex")
      .map([](const Id& v) -> Id { return Num(as<NSNumber>(v)->unsignedLongLongValue() * 10); })
      .bindTo(target, "model.selectedIndex");
  source->setSelectedIndex(2);
  EXPECT_EQ(target->model()->selectedIndex(), 20u);
  // The target's own observers saw the initial write and the later one, through the setter.
  EXPECT_EQ(targetSeen.values, (std::vector<long long>{0, 0, 20}));
}

// If the binding held screen strongly, resetting this last outside reference would leave watch
// unexpired.
TEST(SignalMapAndBindTest, SelfBindingHoldsNoReferenceThatKeepsTheObjectAlive) {
  auto screen = std::make_shared<Screen>();
  std::weak_ptr<Screen> watch = screen;
  // The object is both observed and target, as a view model is with its own bindings.
  Signal::observe(screen, "model.selectedIndex")
      .map([](const Id& v) -> Id { return Str(std::to_string(as<NSNumber>(v)->unsignedLongLongValue())); })
      .bindTo(screen, "caption");
  screen->model()->setSelectedIndex(6);
  EXPECT_EQ(screen->caption()->string(), "6");
  screen.reset();
  EXPECT_TRUE(watch.expired());
}

// model is kept alive here so that a write arriving after the target is released would still show
// up as a changed index.
TEST(SignalMapAndBindTest, BindingToAGoneTargetWritesNothing) {
  auto source = std::make_shared<Selection>();
  auto target = std::make_shared<Screen>();
  auto model = target->model();
  Signal::observe(source, "selectedIndex").bindTo(target, "model.selectedIndex");
  target.reset();
  source->setSelectedIndex(5);
  EXPECT_EQ(model->selectedIndex(), 0u);
}

// The count of 3 covers the initial 0, the main-thread write of 1, and the write of 2 from the
// other thread. All three run in that order only when the queue is drained.
TEST(SignalDeliveryTest, DeliveryOnTheMainThreadIsAlwaysLaterAndInOrder) {
  MainRunLoop::shared().runUntilIdle();
  auto selection = std::make_shared<Selection>();
  Recorder recorder;
  Signal::observe(selection, "selectedIndex").deliverOnMainThread().subscribe(recorder.subscriber());
  selection->setSelectedIndex(1);
  EXPECT_TRUE(recorder.values.empty()); // not even the current value arrives synchronously
  std::thread writer([&] { selection->setSelectedIndex(2); });
  writer.join();
  EXPECT_EQ(drainMainQueue(), 3u);
  EXPECT_EQ(recorder.values, (std::vector<long long>{0, 1, 2}));
}

// Three values are queued (0, 1 and, at most, 2), and all of them are dropped because dispose
// comes before the drain.
TEST(SignalDeliveryTest, ValuesStillQueuedWhenDisposedAreDropped) {
  MainRunLoop::shared().runUntilIdle();
  auto selection = std::make_shared<Selection>();
  Recorder recorder;
  auto subscription =
      Signal::observe(selection, "selectedIndex").deliverOnMainThread().subscribe(recorder.subscriber());
  selection->setSelectedIndex(1);
  subscription.dispose();
  selection->setSelectedIndex(2);
  drainMainQueue();
  EXPECT_TRUE(recorder.values.empty());
}

// Every combination of present and absent slots is checked. A null slot has to round-trip through
// the nil marker in the raw accessors, in the typed accessors and in unpack.
TEST(TupleTest, AbsentItemsAreStoredAsTheNilMarkerAndReadAsAbsent) {
  auto a = Str("a");
  struct Case {
    Id first, second;
  };
  for (const auto& c : std::vector<Case>{{a, nullptr}, {nullptr, a}, {nullptr, nullptr}, {a, a}}) {
    auto tuple = Tuple::pack(c.first, c.second);
    EXPECT_EQ(tuple->first(), c.first);
    EXPECT_EQ(tuple->second(), c.second);
    EXPECT_EQ(isTupleNil(tuple->rawFirst()), c.first == nullptr);
    EXPECT_EQ(isTupleNil(tuple->rawSecond()), c.second == nullptr);
    auto [first, second] = tuple->unpack();
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
  // The marker is a separate object from NSNull, and a plain null does not count as a marker.
  EXPECT_FALSE(isNull(TupleNil::tupleNil())); // distinct from NSNull
  EXPECT_FALSE(isTupleNil(nullptr));
  // A nil marker passed in stays one instead of becoming an item.
  EXPECT_EQ(Tuple::pack(TupleNil::tupleNil(), a)->first(), nullptr);
}

// Equality and hash depend on each slot in its position, so (x, nil) and (nil, x) differ. A nil
// slot is described as <TupleNil> but reads as null through firstAs, secondAs and valueForKey.
TEST(TupleTest, EqualityAndDescriptionFollowTheSlots) {
  auto t1 = Tuple::pack(Str("x"), nullptr);
  auto t2 = Tuple::pack(Str("x"), nullptr);
  EXPECT_TRUE(t1->isEqual(t2.get()));
  EXPECT_EQ(t1->hash(), t2->hash());
  EXPECT_FALSE(t1->isEqual(Tuple::pack(Str("x"), Str("y")).get()));
  EXPECT_FALSE(t1->isEqual(Tuple::pack(nullptr, Str("x")).get()));
  EXPECT_EQ(t1->description(), "(\n    x,\n    <TupleNil>\n)");
  EXPECT_EQ(t1->firstAs<NSString>()->string(), "x");
  EXPECT_EQ(t1->secondAs<NSString>(), nullptr);
  EXPECT_EQ(t1->valueForKey("second"), nullptr);
}
