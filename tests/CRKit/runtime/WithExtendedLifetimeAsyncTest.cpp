#include "CRKit/runtime/WithExtendedLifetime+Async.h"

#include "platform/concurrency/TaskSleep.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

class WithExtendedLifetimeAsyncTest : public ::testing::Test {
protected:
  void SetUp() override { MonotonicClock::stop(); }
  void TearDown() override { MonotonicClock::resume(); }
};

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

} // namespace
