/*
 * Tests the asynchronous forms of withExtendedLifetime and with, whose body returns an Async and
 * is awaited. Each test runs a coroutine through runTask and reads its result with get(). The
 * fixture stops MonotonicClock, so a sleep inside a body waits until the test sees the sleeper
 * with TaskSleep::waitForSleepers and advances the clock. The last test pins which form a
 * function's return type selects.
 */
#include "CRKit/runtime/WithExtendedLifetime+Async.h"

#include "platform/concurrency/TaskSleep.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

// Stopping the clock keeps time from passing on its own during a test. TearDown resumes it so
// later tests see normal time.
class WithExtendedLifetimeAsyncTest : public ::testing::Test {
protected:
  void SetUp() override { MonotonicClock::stop(); }
  void TearDown() override { MonotonicClock::resume(); }
};

// Once the body sleeps, only withExtendedLifetime holds the string. The task returns true only if
// the string was alive after the sleep and expired once the await ended.
TEST_F(WithExtendedLifetimeAsyncTest, KeepsTheValueAliveWhileTheBodyIsSuspendedAndNotAfter) {
  auto value = std::make_shared<std::string>("session");
  std::weak_ptr<std::string> weak = value;
  auto task = runTask([&, value = std::move(value)]() mutable -> Async<bool> {
    auto held = std::move(value); // the task's only reference, given away below
    const bool aliveInBody = co_await withExtendedLifetime(std::move(held), [&]() -> Async<bool> {
      co_await sleep(1s); // every other owner is gone by now
      co_return !weak.expired();
    });
    co_return aliveInBody&& weak.expired();
  });
  ASSERT_TRUE(TaskSleep::waitForSleepers(1));
  MonotonicClock::advance(1s);
  EXPECT_TRUE(task.get());
}

// A body that takes the shared_ptr receives it, giving "look" + "s". The thrown error's code 5
// reaches the catch, so the result is "looks 5".
TEST_F(WithExtendedLifetimeAsyncTest, GivesTheValueToABodyThatTakesItAndPassesErrorsOn) {
  auto task = runTask([]() -> Async<std::string> {
    auto text = co_await withExtendedLifetime(
        std::make_shared<std::string>("look"),
        [](const std::shared_ptr<std::string>& value) -> Async<std::string> { co_return *value + "s"; });
    try {
      co_await withExtendedLifetime(1, []() -> Async<void> {
        throw ErrorException(Error::errorWithDomain("com.corvane.test", 5));
        co_return;
      });
    } catch (const ErrorException& error) {
      text += " " + std::to_string(error.error()->code());
    }
    co_return text;
  });
  EXPECT_EQ(task.get(), "looks 5");
}

struct Insets {
  int top = 0;
  int left = 0;
};

// The copy being configured must survive the sleep, and both edits must land on it: top 8 before,
// left 4 after. The const original keeps top 0.
TEST_F(WithExtendedLifetimeAsyncTest, WithAwaitsTheConfigurationOnACopy) {
  const Insets original;
  auto task = runTask([&]() -> Async<Insets> {
    co_return co_await with(original, [](Insets& insets) -> Async<void> {
      insets.top = 8;
      co_await sleep(1s); // the copy being configured outlives the suspension
      insets.left = 4;
    });
  });
  ASSERT_TRUE(TaskSleep::waitForSleepers(1));
  MonotonicClock::advance(1s);
  const Insets configured = task.get();
  EXPECT_EQ(configured.top, 8);
  EXPECT_EQ(configured.left, 4);
  EXPECT_EQ(original.top, 0);
}

// configure runs for the string that is held, making "look!" with one run. The empty shared_ptr
// skips it and comes back empty. The thrown code 7 is caught, so the result is "look! 1 empty 7".
TEST_F(WithExtendedLifetimeAsyncTest, WithOnAReferenceRunsOnlyWhenItHoldsAnObjectAndPassesErrorsOn) {
  auto task = runTask([]() -> Async<std::string> {
    int runs = 0;
    auto configure = [&runs](std::string& text) -> Async<void> {
      ++runs;
      text += "!";
      co_return;
    };
    auto held = co_await with(std::make_shared<std::string>("look"), configure);
    auto empty = co_await with(std::shared_ptr<std::string>(), configure);
    std::string result = *held + " " + std::to_string(runs) + (empty ? " held" : " empty");
    try {
      co_await with(Insets{}, [](Insets&) -> Async<void> {
        throw ErrorException(Error::errorWithDomain("com.corvane.test", 7));
        co_return;
      });
    } catch (const ErrorException& error) {
      result += " " + std::to_string(error.error()->code());
    }
    co_return result;
  });
  EXPECT_EQ(task.get(), "look! 1 empty 7");
}

// The static_asserts check only types: a function returning a plain value gives a plain result,
// and one returning an Async gives an Async of the configured value or the result.
TEST_F(WithExtendedLifetimeAsyncTest, SynchronousFunctionsKeepTheSynchronousForms) {
  // Both forms are visible here; a function that returns nothing to await is run at once, as before.
  const Insets configured = with(Insets{}, [](Insets& insets) { insets.top = 2; });
  EXPECT_EQ(configured.top, 2);
  static_assert(std::is_same_v<decltype(with(Insets{}, [](Insets&) {})), Insets>);
  static_assert(std::is_same_v<decltype(with(Insets{}, [](Insets&) -> Async<void> { co_return; })), Async<Insets>>);
  static_assert(std::is_same_v<decltype(withExtendedLifetime(1, [] { return 3; })), int>);
  static_assert(std::is_same_v<decltype(withExtendedLifetime(1, []() -> Async<int> { co_return 3; })), Async<int>>);
}

} // namespace
