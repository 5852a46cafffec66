/*
 * Checks the container logger and the bounded message container it writes into, with the clock
 * frozen so every timestamp is predictable. The logger turns each call into one formatted line and
 * hands it to its container. The container keeps only the newest lines up to its capacity, oldest
 * first, and can return them as an array snapshot or as one newline-joined log. The tests then
 * cover the content adapter on CRLogContainer, which folds a completion's content and error into a
 * CRLogContainerResult and stops the process when both are absent.
 */
#include "CRKit/diagnostics/logging/CRMessageContainerLogger.h"
#include "CRKit/diagnostics/logging/CRVolatileMessageContainer.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/Clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Runs in the simulated device of FixedDeviceEnvironment.cpp: zone Asia/Kolkata (+05:30).
namespace {

// 2024-01-01 08:45:00 UTC: a quarter past two in the afternoon in Kolkata.
constexpr double kQuarterPastTwo = 1704098700.0;

std::vector<std::string> textsOf(const Ref<NSArray>& list) {
  std::vector<std::string> texts;
  for (const Id& item : *list)
    texts.push_back(as<NSString>(item)->string());
  return texts;
}

class CRMessageContainerLoggerTest : public ::testing::Test {
protected:
  void SetUp() override { PlatformClock::setFixedNow(kQuarterPastTwo); }
  void TearDown() override { PlatformClock::reset(); }
};

TEST_F(CRMessageContainerLoggerTest, KeepsTheLastLinesOfItsCapacity) {
  // Four lines into a capacity of three, so "a" is evicted and the newest three remain.
  auto target = CRMessageContainerLogger::initWithCapacity(3);
  auto logger = CRLogger::init();
  logger->registerTarget(target, CRLogLevelDebug);
  // The running counter gives the calls line numbers 1 to 4, which is why the kept lines show 2, 3
  // and 4.
  int line = 1;
  for (const char* message : {"a", "b", "c", "d"})
    logger->logWithString(message, CRLogLevelInfo, "Fetch", line++, "Net");

  const std::vector<std::string> expected = {"14:15:00.000 [INFO] [Net/Fetch:2] b",
                                             "14:15:00.000 [INFO] [Net/Fetch:3] c",
                                             "14:15:00.000 [INFO] [Net/Fetch:4] d"};
  // The log joins the kept lines with "\n" and has no trailing newline.
  const std::string log = "14:15:00.000 [INFO] [Net/Fetch:2] b\n"
                          "14:15:00.000 [INFO] [Net/Fetch:3] c\n"
                          "14:15:00.000 [INFO] [Net/Fetch:4] d";
  EXPECT_EQ(textsOf(target->messages()), expected);
  EXPECT_EQ(target->messageLog(), log);
  EXPECT_EQ(target->messageContainer()->messageLog(), log);

  int calls = 0;
  // The completion is expected to run before contentWithCompletion returns, since calls is checked
  // right after.
  target->contentWithCompletion([&](const std::optional<std::string>& content, const Ref<Error>& error) {
    ++calls;
    EXPECT_EQ(content, log);
    EXPECT_EQ(error, nullptr);
  });
  EXPECT_EQ(calls, 1);

  // The error out-parameter is never written, not even cleared.
  const Ref<Error> untouched = Error::errorWithDomain("test", 1);
  Ref<Error> error = untouched;
  EXPECT_EQ(target->contentWithError(&error), log);
  EXPECT_EQ(error, untouched);
  // A null out-parameter is accepted and the content is still returned.
  EXPECT_EQ(target->contentWithError(nullptr), log);
}

TEST_F(CRMessageContainerLoggerTest, EachLineReadsTheClockAndTheLevelName) {
  auto target = CRMessageContainerLogger::initWithCapacity(10);
  // Calling outputString directly skips any logger-level filtering, so each level's name is
  // printed as given.
  target->outputString("first", "Fetch", 12, CRLogLevelWarning, "Net");
  // Advancing a quarter second turns the second stamp into 14:15:00.250.
  PlatformClock::advance(0.25);
  // A null file prints as "(null)", and an empty category leaves the slash with nothing before it.
  target->outputString("second", nullptr, 7, CRLogLevelError, "");
  EXPECT_EQ(target->messageLog(), "14:15:00.000 [WARNING] [Net/Fetch:12] first\n"
                                  "14:15:00.250 [ERROR] [/(null):7] second");
}

TEST_F(CRMessageContainerLoggerTest, ANewContainerIsEmpty) {
  auto target = CRMessageContainerLogger::initWithCapacity(4);
  EXPECT_EQ(target->messageLog(), "");
  EXPECT_EQ(target->messages()->count(), 0u);
  std::optional<std::string> content;
  target->contentWithCompletion([&](const std::optional<std::string>& c, const Ref<Error>&) { content = c; });
  // An empty container yields empty content rather than no content.
  EXPECT_EQ(content, "");
}

TEST(CRVolatileMessageContainer, KeepsTheNewestLinesOldestFirst) {
  struct Case {
    std::uint64_t capacity;
    int added;
    std::vector<std::string> kept;
  };
  // Capacities below, at and above the number of lines, and a ring that wrapped more than once.
  const std::vector<Case> cases = {
      {1, 3, {"2"}}, {3, 2, {"0", "1"}}, {3, 3, {"0", "1", "2"}}, {3, 8, {"5", "6", "7"}}, {4, 9, {"5", "6", "7", "8"}},
  };
  // For example, capacity 3 with 8 lines drops 0 to 4 and keeps 5, 6 and 7, while capacity 4 with
  // 9 lines keeps 5 to 8.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", " << c.added << " lines");
    auto container = CRVolatileMessageContainer::initWithMaxNumberOfEntries(c.capacity);
    EXPECT_EQ(container->maxNumberOfEntries(), c.capacity);
    for (int i = 0; i < c.added; ++i)
      container->addMessage(std::to_string(i));
    EXPECT_EQ(textsOf(container->messages()), c.kept);
    std::string joined;
    // The expected log puts "\n" only between lines, matching the join used by messageLog.
    for (const std::string& line : c.kept)
      joined += (joined.empty() ? "" : "\n") + line;
    EXPECT_EQ(container->messageLog(), joined);
  }
}

TEST(CRVolatileMessageContainer, MessagesIsASnapshot) {
  auto container = CRVolatileMessageContainer::initWithMaxNumberOfEntries(2);
  container->addMessage("a");
  // The array taken here must not change when later additions evict "a".
  auto before = container->messages();
  container->addMessage("b");
  container->addMessage("c");
  EXPECT_EQ(textsOf(before), std::vector<std::string>{"a"});
  EXPECT_EQ(container->messageLog(), "b\nc");
}

TEST(CRVolatileMessageContainer, KeepsEmptyLinesAsLines) {
  auto container = CRVolatileMessageContainer::initWithMaxNumberOfEntries(3);
  container->addMessage("");
  container->addMessage("x");
  container->addMessage("");
  EXPECT_EQ(container->messages()->count(), 3u);
  // The three lines "", "x" and "" join to a leading and a trailing newline around x.
  EXPECT_EQ(container->messageLog(), "\nx\n");
}

TEST(CRVolatileMessageContainer, ACapacityOfZeroIsAProgrammingError) {
  // Both entry points are checked, because the container logger builds its container with the same
  // capacity.
  for (int logger = 0; logger < 2; ++logger) {
    SCOPED_TRACE(logger ? "container logger" : "container");
    try {
      if (logger)
        CRMessageContainerLogger::initWithCapacity(0);
      else
        CRVolatileMessageContainer::initWithMaxNumberOfEntries(0);
      // This is reached only when the constructor returned without raising.
      ADD_FAILURE() << "no exception was raised";
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), NSInvalidArgumentException);
      // The bounded queue that keeps the lines raises it.
      EXPECT_TRUE(e.reason().starts_with(
          "Parameter assertion failure: capacity > 0 in -[CRBoundedQueue initWithMaximalCapacity:] on line "
          "CRBoundedQueue:"))
          << e.reason();
      EXPECT_TRUE(e.reason().ends_with(". ")) << e.reason();
    }
  }
}

// A log container that answers with fixed values, as an implementation outside the kit might.
class FixedLogContainer : public CRLogContainer {
public:
  FixedLogContainer(std::optional<std::string> content, Ref<Error> error)
      : content_(std::move(content)), error_(std::move(error)) {}
  // Calls the completion at once with the stored values, so the adapter sees exactly the
  // combination set up by the case.
  void contentWithCompletion(const Completion& completion) override { completion(content_, error_); }
  std::optional<std::string> contentWithError(Ref<Error>* error) override {
    // Hands error_ to the caller's out-parameter through setError before returning the stored
    // content.
    setError(error, error_);
    return content_;
  }

private:
  std::optional<std::string> content_;
  Ref<Error> error_;
};

TEST(CRLogContainerResult, PrefersContentOverAnError) {
  const Ref<Error> failure = Error::errorWithDomain("com.corvane", 7);
  struct Case {
    const char* name;
    std::optional<std::string> content;
    Ref<Error> error;
    bool success;
    std::string expectedContent;
  };
  const std::vector<Case> cases = {
      {"content only", "log", nullptr, true, "log"},
      {"empty content", "", nullptr, true, ""},
      {"content and error", "log", failure, true, "log"},
      {"error only", std::nullopt, failure, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixedLogContainer container(c.content, c.error);
    int calls = 0;
    // The content() adapter is expected to call back exactly once, with success whenever content
    // is present, even if an error comes along with it.
    container.content([&](const CRLogContainerResult& result) {
      ++calls;
      EXPECT_EQ(result.isSuccess(), c.success);
      EXPECT_EQ(result.content(), c.expectedContent);
      // The error is only reported on failure, so in the "content and error" case it is dropped.
      EXPECT_EQ(result.error(), c.success ? nullptr : failure);
    });
    EXPECT_EQ(calls, 1);
  }
}

TEST(CRLogContainerResult, TheKitsContainerLoggerSucceeds) {
  auto target = CRMessageContainerLogger::initWithCapacity(2);
  // Adding straight to the container skips the line formatter, so the content is the bare text
  // "kept".
  target->messageContainer()->addMessage("kept");
  std::optional<CRLogContainerResult> received;
  target->content([&](const CRLogContainerResult& result) { received = result; });
  ASSERT_TRUE(received);
  EXPECT_TRUE(received->isSuccess());
  EXPECT_EQ(received->content(), "kept");
}

TEST(CRLogContainerResultDeathTest, NeitherContentNorErrorStopsTheProcess) {
  FixedLogContainer broken(std::nullopt, nullptr);
  // The pattern is anchored at both ends, so the whole fatal message, including its final newline,
  // must match.
  EXPECT_DEATH(broken.content([](const CRLogContainerResult&) {}),
               "^CRKit/CRLogContainerProtocol:13: Fatal error: CRLogContainerProtocol called completion block with "
               "nil for both content and error\\.\n$");
}

} // namespace
