/*
 * Checks a FIFO queue and its bounded subclass, with most attention on the key-value change
 * notifications for "count" and "array". NotificationRecorder turns every prior and posterior
 * notification into a line, so the tests compare exact sequences. A change in length wraps one
 * indexed "array" change inside the "count" pair, a replacement sends only the "array" pair, and a
 * change that does nothing or is refused sends nothing. Other tests cover lookup by equality,
 * snapshots, errors, arguments cleared by observers mid-change, and the bounded queue dropping its
 * head.
 */
#include "CRKit/collections/CRQueue.h"
#include "CRKit/collections/CRBoundedQueue.h"
#include "CollectionsTestSupport.h"
#include "KitAssertions.h"
#include "platform/foundation/observation/KeyValueObserving.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Writes every change notification of "count" and "array" as one line: "will count", "did array removal 0-2", ...
class NotificationRecorder {
public:
  // Observers are removed in the destructor through the stored reference, so a recorder must not
  // outlive the queue it observes.
  explicit NotificationRecorder(Object& observed) : observed_(observed) {
    for (const char* key : {"count", "array"})
      tokens_.push_back(addKeyValueChangeObserver(observed, key, [this](const NSKeyValueChangeEvent& change) {
        // Lines start with will or did and the key; an indexed change adds its kind and its
        // comma-separated indexes, for example "did array removal 0,1".
        std::string line = std::string(change.prior ? "will " : "did ") + change.key;
        if (change.indexes) {
          line += kindName(change.kind);
          for (std::size_t i = 0; i < change.indexes->indexes().size(); ++i)
            line += (i == 0 ? " " : ",") + std::to_string(change.indexes->indexes()[i]);
        } else if (change.kind != NSKeyValueChange::Setting) {
          line += " without indexes";
        }
        lines.push_back(line);
      }));
  }
  ~NotificationRecorder() {
    for (auto token : tokens_)
      removeKeyValueChangeObserver(observed_, token);
  }

  std::vector<std::string> lines;

private:
  // The fallback covers values outside the enumeration.
  static std::string kindName(NSKeyValueChange kind) {
    switch (kind) {
    case NSKeyValueChange::Setting:
      return " setting";
    case NSKeyValueChange::Insertion:
      return " insertion";
    case NSKeyValueChange::Removal:
      return " removal";
    case NSKeyValueChange::Replacement:
      return " replacement";
    }
    return " ?";
  }
  Object& observed_;
  std::vector<Object::ObserverToken> tokens_;
};

using Lines = std::vector<std::string>;

// The array snapshot is read head first, as plain strings.
std::vector<std::string> contents(const CRQueue& queue) {
  std::vector<std::string> items;
  Ref<NSArray> array = queue.array();
  for (const Id& item : *array)
    items.push_back(textOf(item));
  return items;
}

// Items are pushed in order, so the first name ends up at the head.
Ref<CRQueue> queueOf(std::initializer_list<const char*> items) {
  auto queue = CRQueue::queue();
  for (const char* item : items)
    queue->pushObject(Str(item));
  return queue;
}

TEST(CRQueue, PopsInPushOrderAndAnswersNothingWhenEmpty) {
  auto queue = queueOf({"a", "b", "c"});
  EXPECT_EQ(queue->count(), 3u);
  EXPECT_EQ(textOf(queue->firstObject()), "a");
  EXPECT_EQ(textOf(queue->lastObject()), "c");
  EXPECT_EQ(textOf(queue->popObject()), "a");
  EXPECT_EQ(textOf(queue->popObject()), "b");
  EXPECT_EQ(textOf(queue->popObject()), "c");
  // The recorder is attached only once the queue is empty, so popping or peeking an empty queue
  // must answer null and send nothing.
  NotificationRecorder recorder(*queue);
  EXPECT_EQ(queue->popObject(), nullptr);
  EXPECT_EQ(queue->firstObject(), nullptr);
  EXPECT_EQ(queue->lastObject(), nullptr);
  EXPECT_TRUE(recorder.lines.empty());
}

TEST(CRQueue, PushAndPopAnnounceCountAroundOneIndexedChange) {
  auto queue = queueOf({"a"});
  NotificationRecorder recorder(*queue);
  queue->pushObject(Str("b"));
  // b is appended at index 1, after a.
  EXPECT_EQ(recorder.lines, (Lines{"will count", "will array insertion 1", "did array insertion 1", "did count"}));

  recorder.lines.clear();
  // The head is read before the removal and handed back after every notification.
  Id seenDuringRemoval;
  // The head is read in the posterior notification; seeing b shows a is already gone, yet
  // popObject still answers a.
  auto token = addKeyValueChangeObserver(*queue, "array", [&](const NSKeyValueChangeEvent& change) {
    if (!change.prior)
      seenDuringRemoval = queue->firstObject();
  });
  EXPECT_EQ(textOf(queue->popObject()), "a");
  removeKeyValueChangeObserver(*queue, token);
  EXPECT_EQ(recorder.lines, (Lines{"will count", "will array removal 0", "did array removal 0", "did count"}));
  EXPECT_EQ(textOf(seenDuringRemoval), "b");
}

TEST(CRQueue, EachRemovalAnnouncesItsIndexesOnlyWhenSomethingGoes) {
  struct Case {
    const char* name;
    std::function<void(CRQueue&)> action;
    Lines expected;
    std::vector<std::string> left;
  };
  // Each case starts from a, b, a, c, and indexes refer to positions before the change, so
  // removeLastObject names 3; a replacement keeps the count and sends only the array pair.
  const std::vector<Case> cases = {
      {"removeFirstObject",
       [](CRQueue& q) { q.removeFirstObject(); },
       Lines{"will count", "will array removal 0", "did array removal 0", "did count"},
       {"b", "a", "c"}},
      {"removeLastObject",
       [](CRQueue& q) { q.removeLastObject(); },
       Lines{"will count", "will array removal 3", "did array removal 3", "did count"},
       {"a", "b", "a"}},
      {"removeObject of a repeated element takes the first",
       [](CRQueue& q) { q.removeObject(Str("a")); },
       Lines{"will count", "will array removal 0", "did array removal 0", "did count"},
       {"b", "a", "c"}},
      {"removeObject of an absent element",
       [](CRQueue& q) { q.removeObject(Str("z")); },
       Lines{},
       {"a", "b", "a", "c"}},
      {"removeAllObjects",
       [](CRQueue& q) { q.removeAllObjects(); },
       Lines{"will count", "will array removal 0,1,2,3", "did array removal 0,1,2,3", "did count"},
       {}},
      {"replaceObjectAtIndex",
       [](CRQueue& q) { q.replaceObjectAtIndex(1, Str("x")); },
       Lines{"will array replacement 1", "did array replacement 1"},
       {"a", "x", "a", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto queue = queueOf({"a", "b", "a", "c"});
    NotificationRecorder recorder(*queue);
    c.action(*queue);
    EXPECT_EQ(recorder.lines, c.expected);
    EXPECT_EQ(contents(*queue), c.left);
  }
}

TEST(CRQueue, RemovalsOnAnEmptyQueueSendNothing) {
  auto queue = CRQueue::queue();
  NotificationRecorder recorder(*queue);
  // Every removal on an empty queue is a silent no-op.
  queue->removeFirstObject();
  queue->removeLastObject();
  queue->removeAllObjects();
  queue->removeObject(Str("a"));
  EXPECT_TRUE(recorder.lines.empty());
  EXPECT_EQ(queue->count(), 0u);
}

TEST(CRQueue, PlainObserversOfCountAndArrayHearEachChangeOnce) {
  auto queue = queueOf({"a", "b"});
  int countChanges = 0;
  int arrayChanges = 0;
  auto countToken = queue->addObserverForKey("count", [&] { ++countChanges; });
  auto arrayToken = queue->addObserverForKey("array", [&] { ++arrayChanges; });
  queue->removeAllObjects();
  queue->pushObject(Str("c"));
  queue->replaceObjectAtIndex(0, Str("d"));
  queue->removeObject(Str("nothing"));
  queue->removeObserver(countToken);
  queue->removeObserver(arrayToken);
  EXPECT_EQ(countChanges, 2);
  // removeAllObjects and push change both keys, and replace changes only the array, giving 2 and
  // 3; removing an absent object changes nothing.
  EXPECT_EQ(arrayChanges, 3);
  EXPECT_EQ(intOf(queue->valueForKey("count")), 1);
}

TEST(CRQueue, SearchesByEquality) {
  auto queue = queueOf({"a", "b", "a"});
  // The first equal element wins, so the repeated a is found at 0; an absent object and a null
  // argument answer a not-found index instead of raising.
  EXPECT_EQ(queue->indexOfObject(Str("a")), 0u);
  EXPECT_EQ(queue->indexOfObject(Str("b")), 1u);
  EXPECT_EQ(queue->indexOfObject(Str("z")), 9223372036854775807ULL);
  EXPECT_EQ(queue->indexOfObject(nullptr), NSNotFound);
  EXPECT_TRUE(queue->containsObject(Str("b")));
  EXPECT_FALSE(queue->containsObject(Str("z")));
}

TEST(CRQueue, ArrayIsASnapshot) {
  auto queue = queueOf({"a"});
  Ref<NSArray> before = queue->array();
  queue->pushObject(Str("b"));
  queue->replaceObjectAtIndex(0, Str("x"));
  // The earlier snapshot keeps its single a after a push and a replacement.
  ASSERT_EQ(before->count(), 1u);
  EXPECT_EQ(textOf(before->objectAtIndex(0)), "a");
  EXPECT_EQ(contents(*queue), (std::vector<std::string>{"x", "b"}));
  EXPECT_EQ(textOf(queue->arrayAtIndexes(*NSIndexSet::indexSetWithIndex(1))->objectAtIndex(0)), "b");
}

TEST(CRQueue, DescriptionNamesTypeAddressAndElements) {
  auto queue = queueOf({"a", "b"});
  char address[32];
  // The address is formatted with %p, so the description must format its own address the same way.
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(queue.get()));
  EXPECT_EQ(queue->description(), std::string("<CRQueue: ") + address + ", (\n    a,\n    b\n)>");
}

TEST(CRQueue, RefusesBadIndexesAndAbsentObjectsBeforeAnnouncingAnything) {
  auto queue = queueOf({"a", "b"});
  NotificationRecorder recorder(*queue);
  // Every refusal here must raise before any notification is sent, so the recorder stays empty and
  // the contents stay a, b.
  auto range = raisedBy([&] { queue->replaceObjectAtIndex(2, Str("x")); });
  ASSERT_TRUE(range);
  EXPECT_EQ(range->name(), NSRangeException);
  EXPECT_EQ(range->reason(), "*** -[CRQueue replaceObjectInArrayAtIndex:withObject:]: index 2 beyond bounds [0 .. 1]");
  EXPECT_EQ(raisedBy([&] { queue->removeObjectFromArrayAtIndex(5); })->name(), NSRangeException);
  EXPECT_EQ(raisedBy([&] { queue->arrayAtIndexes(*NSIndexSet::indexSetWithIndex(2)); })->name(), NSRangeException);
  // One index out of range, 7, refuses the whole set, so index 0 is not removed either.
  EXPECT_EQ(raisedBy([&] {
              queue->removeArrayAtIndexes(NSIndexSet::indexSetWithIndexes({0, 7}));
            })->name(),
            NSRangeException);
  EXPECT_EQ(raisedBy([&] { CRQueue::queue()->removeObjectFromArrayAtIndex(0); })->reason(),
            "*** -[CRQueue removeObjectFromArrayAtIndex:]: index 0 beyond bounds for empty array");
  auto absent = raisedBy([&] { queue->pushObject(nullptr); });
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->name(), NSInvalidArgumentException);
  EXPECT_EQ(raisedBy([&] { queue->replaceObjectAtIndex(0, nullptr); })->name(), NSInvalidArgumentException);
  EXPECT_TRUE(recorder.lines.empty());
  EXPECT_EQ(contents(*queue), (std::vector<std::string>{"a", "b"}));
}

TEST(CRQueue, AnAbsentIndexSetIsAParameterAssertion) {
  Ref<CRQueue> plain = queueOf({"a", "b"});
  auto bounded = CRBoundedQueue::initWithMaximalCapacity(3);
  bounded->pushObject(Str("a"));
  bounded->pushObject(Str("b"));
  for (const Ref<CRQueue>& queue : {plain, Ref<CRQueue>(bounded)}) {
    SCOPED_TRACE(queue->className());
    NotificationRecorder recorder(*queue);
    // A null index set is a parameter assertion rather than a range error, reported under
    // CRQueue's method for the bounded queue too.
    EXPECT_TRUE(isParameterAssertion(raisedBy([&] { queue->removeArrayAtIndexes(nullptr); }), "indexes",
                                     "-[CRQueue removeArrayAtIndexes:]", "CRQueue"));
    EXPECT_TRUE(recorder.lines.empty());
    EXPECT_EQ(contents(*queue), (std::vector<std::string>{"a", "b"}));
  }
}

// The argument is a reference to a slot that an observer clears as soon as the change is announced: the queue must
// work with the object it was given, not with whatever the slot holds by then.
TEST(CRQueue, AnOperationHoldsItsArgumentWhileObserversRun) {
  struct Case {
    const char* name;
    bool bounded;
    std::function<void(CRQueue&, const Id&)> change;
    std::vector<std::string> expected;
  };
  // In the bounded case the queue is full at capacity 2, so the observer clears the slot while a
  // is being dropped, before the push itself.
  const std::vector<Case> cases = {
      {"push", false, [](CRQueue& q, const Id& o) { q.pushObject(o); }, {"a", "b", "new"}},
      {"insert", false, [](CRQueue& q, const Id& o) { q.insertObjectInArrayAtIndex(o, 1); }, {"a", "new", "b"}},
      {"replace", false, [](CRQueue& q, const Id& o) { q.replaceObjectAtIndex(0, o); }, {"new", "b"}},
      {"push into a full bounded queue", true, [](CRQueue& q, const Id& o) { q.pushObject(o); }, {"b", "new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<CRQueue> queue = c.bounded ? Ref<CRQueue>(CRBoundedQueue::initWithMaximalCapacity(2)) : CRQueue::queue();
    queue->pushObject(Str("a"));
    queue->pushObject(Str("b"));
    Id slot = Str("new");
    // The slot is captured by reference and also passed to the queue as a reference, so clearing
    // it empties the argument inside the queue's call.
    auto token = addKeyValueChangeObserver(*queue, "array", [&](const NSKeyValueChangeEvent&) { slot.reset(); });
    c.change(*queue, slot);
    removeKeyValueChangeObserver(*queue, token);
    // Confirms the observer ran, so the expected contents show the queue kept the original object.
    EXPECT_EQ(slot, nullptr) << "the observer ran";
    EXPECT_EQ(contents(*queue), c.expected);
  }
}

TEST(CRQueue, RemovingOneOfItsOwnElementsRemovesOnlyTheFirstEqualOne) {
  auto queue = queueOf({"a", "b", "a", "c", "a"});
  Id slot = queue->firstObject();
  auto token = addKeyValueChangeObserver(*queue, "array", [&](const NSKeyValueChangeEvent&) { slot.reset(); });
  // The argument is the head object, cleared during the change; only the first equal a goes and
  // the later ones stay.
  queue->removeObject(slot);
  removeKeyValueChangeObserver(*queue, token);
  EXPECT_EQ(contents(*queue), (std::vector<std::string>{"b", "a", "c", "a"}));
}

TEST(CRBoundedQueue, DropsTheHeadToMakeRoom) {
  auto queue = CRBoundedQueue::initWithMaximalCapacity(2);
  // Pushing into a queue that is not full pops nothing and answers null.
  EXPECT_EQ(queue->pushObjectAndReturnPoppedObject(Str("a")), nullptr);
  queue->pushObject(Str("b"));
  queue->pushObject(Str("c"));
  EXPECT_EQ(contents(*queue), (std::vector<std::string>{"b", "c"}));
  // At capacity 2, pushing d drops b and answers it.
  EXPECT_EQ(textOf(queue->pushObjectAndReturnPoppedObject(Str("d"))), "b");
  EXPECT_EQ(contents(*queue), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(queue->maximalCapacity(), 2u);
}

TEST(CRBoundedQueue, PushIntoAFullQueueAnnouncesThePopThenThePush) {
  auto queue = CRBoundedQueue::initWithMaximalCapacity(1);
  queue->pushObject(Str("a"));
  NotificationRecorder recorder(*queue);
  // A full push is sent as a complete pop followed by a complete push; the new element lands at
  // index 0 because the pop left the queue empty.
  queue->pushObject(Str("b"));
  EXPECT_EQ(recorder.lines, (Lines{"will count", "will array removal 0", "did array removal 0", "did count",
                                   "will count", "will array insertion 0", "did array insertion 0", "did count"}));
}

TEST(CRBoundedQueue, RefusesAnAbsentObjectWithoutDroppingTheHead) {
  auto queue = CRBoundedQueue::initWithMaximalCapacity(2);
  queue->pushObject(Str("a"));
  queue->pushObject(Str("b"));
  NotificationRecorder recorder(*queue);
  // All three push paths, including the base-class push reached through a CRQueue reference,
  // refuse null before the head of the full queue is dropped.
  for (auto push : {std::function<void()>([&] { queue->pushObject(nullptr); }),
                    std::function<void()>([&] { queue->pushObjectAndReturnPoppedObject(nullptr); }),
                    std::function<void()>([&] { static_cast<CRQueue&>(*queue).pushObject(nullptr); })}) {
    auto raised = raisedBy(push);
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->name(), NSInvalidArgumentException);
  }
  EXPECT_TRUE(recorder.lines.empty());
  EXPECT_EQ(contents(*queue), (std::vector<std::string>{"a", "b"}));
}

TEST(CRBoundedQueue, ALoweredCapacityTakesEffectAtTheNextPush) {
  auto queue = CRBoundedQueue::initWithMaximalCapacity(4);
  for (const char* item : {"a", "b", "c", "d"})
    queue->pushObject(Str(item));
  // A lower capacity leaves the four elements in place until the next push, which pops a, b and c,
  // keeps d, adds e and answers the first pop, a.
  queue->setMaximalCapacity(2);
  EXPECT_EQ(queue->count(), 4u);
  NotificationRecorder recorder(*queue);
  EXPECT_EQ(textOf(queue->pushObjectAndReturnPoppedObject(Str("e"))), "a");
  EXPECT_EQ(contents(*queue), (std::vector<std::string>{"d", "e"}));
  EXPECT_EQ(recorder.lines.size(), 4u * 4u) << "three pops and one push, each with four notifications";
  // Through key-value access, as a settings screen would write it.
  queue->setValueForKey(Num(3), "maximalCapacity");
  // Setting through key-value access with a number updates the capacity; at 3, f is pushed without
  // a pop.
  EXPECT_EQ(queue->maximalCapacity(), 3u);
  queue->pushObject(Str("f"));
  EXPECT_EQ(contents(*queue), (std::vector<std::string>{"d", "e", "f"}));
}

TEST(CRBoundedQueue, ZeroCapacityIsAParameterAssertion) {
  EXPECT_TRUE(isParameterAssertion(raisedBy([] { CRBoundedQueue::initWithMaximalCapacity(0); }), "capacity > 0",
                                   "-[CRBoundedQueue initWithMaximalCapacity:]", "CRBoundedQueue"));
  auto queue = CRBoundedQueue::initWithMaximalCapacity(1);
  // Zero is refused at creation and when set later, and a refused set keeps the capacity at 1.
  EXPECT_TRUE(isParameterAssertion(raisedBy([&] { queue->setMaximalCapacity(0); }), "capacity > 0",
                                   "-[CRBoundedQueue setMaximalCapacity:]", "CRBoundedQueue"));
  EXPECT_EQ(queue->maximalCapacity(), 1u);
}

} // namespace
