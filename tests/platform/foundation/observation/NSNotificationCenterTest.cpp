/*
 * Tests NSNotificationCenter matching by name and by sender identity, and synchronous delivery on
 * the posting thread in registration order. It also covers weak holding of observers, block
 * observations that live as long as their token, selective removal, changes made during a
 * delivery, and concurrent use. Every test except the last builds its own center, so observations
 * never carry over between tests. The last test uses the shared default center, so it removes its
 * observer before ending.
 */
#include "platform/foundation/observation/NSNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the name and the thread of each notification it hears, so tests can check both what
// arrived and where it ran.
class Listener : public Object {
public:
  void heard(const Ref<NSNotification>& notification) {
    names.push_back(notification->name());
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> names;
  std::vector<std::thread::id> threads;
};

// One row of the matching table: an observation and a post, and whether the post should arrive.
struct Match {
  const char* what;
  std::string observedName; // "" observes every name
  int observedSender;       // index into the senders; -1 observes every sender
  std::string postedName;
  int postedSender; // -1 posts without sender
  // True when exactly one notification is expected, false when none is.
  bool heard;
};

TEST(NSNotificationCenter, ObservationsMatchByNameAndBySenderIdentity) {
  // An empty name matches every name; an unobserved sender matches posts with or without a sender;
  // an observed sender matches only that very object, not an equal text, and not a post without a
  // sender.
  const std::vector<Match> cases = {
      {"same name, any sender", "A", -1, "A", 0, true},
      {"same name, no sender posted", "A", -1, "A", -1, true},
      {"other name", "A", -1, "B", 0, false},
      {"any name", "", -1, "B", 1, true},
      {"same sender", "A", 0, "A", 0, true},
      {"other sender", "A", 0, "A", 1, false},
      {"equal but distinct sender", "A", 0, "A", 2, false},
      {"sender observed, none posted", "A", 0, "A", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh center per row keeps one row's observation from answering another row's post.
    auto center = std::make_shared<NSNotificationCenter>();
    // Senders 0 and 2 are equal texts but different objects: matching is by identity.
    std::vector<Id> senders = {Str("sender"), Str("other"), Str("sender")};
    auto listener = std::make_shared<Listener>();
    // The member-function form binds Listener::heard to this listener object.
    center->addObserver(listener, &Listener::heard, c.observedName,
                        c.observedSender < 0 ? nullptr : senders[c.observedSender]);
    center->postNotificationName(c.postedName, c.postedSender < 0 ? nullptr : senders[c.postedSender]);
    EXPECT_EQ(listener->names.size(), c.heard ? 1u : 0u);
  }
}

TEST(NSNotificationCenter, DeliveryIsSynchronousOnThePostingThreadInRegistrationOrder) {
  auto center = std::make_shared<NSNotificationCenter>();
  std::vector<std::string> order;
  auto first = std::make_shared<Object>(), second = std::make_shared<Object>();
  // Closure observers are registered first and second, then the listener, then third, which
  // captures the userInfo.
  center->addObserver(
      first, [&](const Ref<NSNotification>& n) { order.push_back("first " + n->name()); }, "N");
  center->addObserver(
      second, [&](const Ref<NSNotification>& n) { order.push_back("second " + n->name()); }, "N");
  auto listener = std::make_shared<Listener>();
  center->addObserver(listener, &Listener::heard, "N");
  auto info = NSDictionary::dictionaryWithObjectsAndKeys({{Str("k"), Str("v")}});
  Ref<NSDictionary> seenInfo;
  auto third = std::make_shared<Object>();
  center->addObserver(
      third, [&](const Ref<NSNotification>& n) { seenInfo = n->userInfo(); }, "N");
  // Posting on another thread and joining shows that delivery finished before post returned; the
  // listener's recorded thread differs from the test's own.
  std::thread poster([&] { center->postNotificationName("N", nullptr, info); });
  poster.join();
  // Everything ran before post returned, on the poster's thread.
  EXPECT_EQ(order, (std::vector<std::string>{"first N", "second N"}));
  ASSERT_EQ(listener->threads.size(), 1u);
  EXPECT_NE(listener->threads[0], std::this_thread::get_id());
  // Comparing the Refs checks that observers received the very dictionary passed to post.
  EXPECT_EQ(seenInfo, info);
}

TEST(NSNotificationCenter, ObserversAreHeldWeaklyAndThoseThatEndedAreNotCalled) {
  auto center = std::make_shared<NSNotificationCenter>();
  auto listener = std::make_shared<Listener>();
  WeakRef<Listener> weak = listener;
  int calls = 0;
  // Two observations of the same object, one closure and one member function, both on "N".
  center->addObserver(
      listener, [&calls](const Ref<NSNotification>&) { ++calls; }, "N");
  center->addObserver(listener, &Listener::heard, "N");
  // Dropping the only strong reference must free the listener; the weak reference expiring proves
  // the center did not keep it alive.
  listener.reset();
  EXPECT_TRUE(weak.expired()) << "the centre kept its observer alive";
  // The closure has its own capture and could still run, so calls staying 0 shows the center skips
  // observations whose observer has ended.
  center->postNotificationName("N", nullptr);
  EXPECT_EQ(calls, 0);
}

TEST(NSNotificationCenter, BlockObservationsLastUntilTheirTokenIsRemoved) {
  auto center = std::make_shared<NSNotificationCenter>();
  int calls = 0;
  auto captured = std::make_shared<int>(0);
  WeakRef<int> capturedWeak = captured;
  // The block captures a shared int by value, so capturedWeak shows how long the center keeps the
  // block.
  Id token = center->addObserverForName("N", nullptr, [&calls, captured](const Ref<NSNotification>&) { ++calls; });
  captured.reset();
  // The weak reference recovers the token after the test drops its own copy, which succeeds only
  // while the center still holds it.
  WeakRef<Object> tokenWeak = token;
  token.reset(); // dropping the token does not end the observation
  center->postNotificationName("N", nullptr);
  EXPECT_EQ(calls, 1);
  token = tokenWeak.lock();
  ASSERT_TRUE(token);
  // Removing by token ends the observation and releases the block, freeing its capture.
  center->removeObserver(token);
  center->postNotificationName("N", nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(capturedWeak.expired()) << "a removed block was kept";
}

TEST(NSNotificationCenter, RemovalByNameAndSenderLeavesTheOtherObservations) {
  auto center = std::make_shared<NSNotificationCenter>();
  auto listener = std::make_shared<Listener>();
  Id sender = Str("s");
  center->addObserver(listener, &Listener::heard, "A");
  center->addObserver(listener, &Listener::heard, "B", sender);
  center->addObserver(listener, &Listener::heard, "C");
  // Removing "A" with no sender drops the observation of "A".
  center->removeObserver(listener, "A", nullptr);
  // The sender given here differs from the one observed for "B", so that observation survives and
  // "B" still arrives.
  center->removeObserver(listener, "B", Str("another"));
  center->postNotificationName("A", sender);
  center->postNotificationName("B", sender);
  center->postNotificationName("C", sender);
  EXPECT_EQ(listener->names, (std::vector<std::string>{"B", "C"}));
  // Giving only the observer drops every remaining observation of it, so "C" stops arriving.
  center->removeObserver(listener);
  center->postNotificationName("C", sender);
  EXPECT_EQ(listener->names.size(), 2u);
}

TEST(NSNotificationCenter, ChangesDuringADeliveryApplyToTheRestOfItAsDocumented) {
  auto center = std::make_shared<NSNotificationCenter>();
  std::vector<std::string> heard;
  auto remover = std::make_shared<Object>(), removed = std::make_shared<Object>(), late = std::make_shared<Object>();
  // Registered first, the remover runs first and, mid-delivery, removes one observer and adds
  // another.
  center->addObserver(
      remover,
      [&](const Ref<NSNotification>&) {
        heard.push_back("remover");
        center->removeObserver(removed);
        center->addObserver(
            late, [&](const Ref<NSNotification>&) { heard.push_back("late"); }, "N");
      },
      "N");
  center->addObserver(
      removed, [&](const Ref<NSNotification>&) { heard.push_back("removed"); }, "N");
  center->postNotificationName("N", nullptr);
  // Neither the removed observer nor the newly added late one runs during the rest of this
  // delivery.
  EXPECT_EQ(heard, (std::vector<std::string>{"remover"}));
  heard.clear();
  center->removeObserver(remover);
  center->postNotificationName("N", nullptr);
  // On the next post the late observer is present and the removed one is gone.
  EXPECT_EQ(heard, (std::vector<std::string>{"late"}));
}

TEST(NSNotificationCenter, PostingAndObservingFromManyThreadsAtOnce) {
  auto center = NSNotificationCenter::defaultCenter();
  // defaultCenter hands back the same instance each time.
  EXPECT_EQ(center, NSNotificationCenter::defaultCenter());
  std::atomic<int> calls{0};
  auto observer = std::make_shared<Object>();
  center->addObserver(
      observer, [&](const Ref<NSNotification>&) { calls.fetch_add(1); }, "ConcurrentTest");
  std::vector<std::thread> threads;
  // Four threads each run 200 rounds of add, post and sometimes remove; transients left unremoved
  // end when their round does.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto transient = std::make_shared<Object>();
        center->addObserver(
            transient, [](const Ref<NSNotification>&) {}, "ConcurrentTest");
        center->postNotificationName("ConcurrentTest", nullptr);
        if (i % 2)
          center->removeObserver(transient);
      }
    });
  for (auto& thread : threads)
    thread.join();
  // Every one of the 4 × 200 = 800 posts must reach the long-lived observer exactly once.
  EXPECT_EQ(calls.load(), 800);
  // Removed so this observation does not stay in the shared center after the test.
  center->removeObserver(observer);
}

} // namespace
