/*
 * Tests the runtime under concurrency. One test exchanges two method implementations while four
 * threads call through a selector. The other has four threads add observers and associated objects
 * on many short-lived objects.
 */
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/NSNumber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
// Two methods returning different numbers, so each call shows which implementation ran.
class RuntimeSwitch : public Object {
  CR_OBJECT_CLASS(RuntimeSwitch, Object)

public:
  Id left() const { return Num(1); }
  Id right() const { return Num(2); }
};
} // namespace

CR_DEFINE_CLASS_WITH(RuntimeSwitch, Object, [](ClassInfo& c) {
  c.addMethod("left", &RuntimeSwitch::left);
  c.addMethod("right", &RuntimeSwitch::right);
})

TEST(MethodExchange, EveryCallLandsInOneOfTheTwoImplementationsWhileFourThreadsCall) {
  Method* left = RuntimeSwitch::staticClassInfo().instanceMethod("left");
  Method* right = RuntimeSwitch::staticClassInfo().instanceMethod("right");
  std::atomic<bool> done{false};
  std::atomic<int> started{0};
  std::atomic<std::uint64_t> landedLeft{0}, landedRight{0}, landedElsewhere{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      auto object = std::make_shared<RuntimeSwitch>();
      Selector selector("left");
      // Counted so the main thread starts exchanging only once all four callers are running.
      started++;
      // do-while makes every thread call at least once, even if done is already set.
      do {
        Id result = object->performSelector(selector);
        if (result && result->isEqual(Num(1).get()))
          landedLeft++;
        else if (result && result->isEqual(Num(2).get()))
          landedRight++;
        else
          landedElsewhere++;
      } while (!done.load());
    });
  while (started.load() < 4)
    std::this_thread::yield();
  for (int i = 0; i < 1000; ++i) {
    // Each exchange swaps the two implementations; a call made mid-swap must still land in one of
    // them.
    exchangeImplementations(*left, *right);
    if (i % 10 == 0)
      std::this_thread::yield();
  }
  done = true;
  for (auto& caller : callers)
    caller.join();
  EXPECT_EQ(landedElsewhere.load(), 0u);
  // After 1000 exchanges, an even number, "left" again answers 1, as the check below expects.
  EXPECT_GT(landedLeft.load() + landedRight.load(), 0u);
  // 1,000 exchanges leave the methods as they began.
  EXPECT_TRUE(std::make_shared<RuntimeSwitch>()->performSelector("left")->isEqual(Num(1).get()));
}

TEST(SideTables, ObserversAndValuesOfManyObjectsFromFourThreads) {
  std::atomic<int> calls{0};
  std::vector<std::thread> workers;
  // Static, so its address is one key shared by every thread across different objects.
  static char key;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto object = std::make_shared<Object>();
        auto token = object->addObserverForKey("k", [&calls] { calls++; });
        object->setAssociatedObject(&key, Num(i), Object::AssociationPolicy::Retain);
        // Each object notifies once before any removal, so calls reaches 4 × 2000 = 8000.
        object->didChangeValueForKey("k");
        if (i % 2)
          object->removeObserver(token);
      }
    });
  for (auto& worker : workers)
    worker.join();
  EXPECT_EQ(calls.load(), 8000);
}
