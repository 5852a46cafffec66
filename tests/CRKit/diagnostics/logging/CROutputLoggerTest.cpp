/*
 * Checks the output logger, which writes each message as one formatted line to standard output, by
 * capturing the stdout descriptor while the clock is frozen. The tests cover level filtering, the
 * shared logger fed through the Log front end, and agreement of CRLogLineForMessage with a plain
 * Format call. They also cover lines staying whole when several threads and two loggers write to
 * one target at once. The last test shows that the runtime warning logger puts nothing on stdout.
 */
#include "CRKit/diagnostics/logging/CROutputLogger.h"
#include "platform/foundation/text/NSString.h"
#include "platform/foundation/time/Clock.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

// Runs in the simulated device of FixedDeviceEnvironment.cpp: zone Asia/Kolkata (+05:30).
namespace {

// 2024-01-01 08:45:00 UTC: a quarter past two in the afternoon in Kolkata.
constexpr double kQuarterPastTwo = 1704098700.0;

class CROutputLoggerTest : public ::testing::Test {
protected:
  void SetUp() override { PlatformClock::setFixedNow(kQuarterPastTwo); }
  void TearDown() override { PlatformClock::reset(); }
};

TEST_F(CROutputLoggerTest, PrintsOneLogLinePerMessage) {
  auto logger = CRLogger::init();
  // Registered at Info, so the Debug "dropped" call below produces no output.
  logger->registerTarget(std::make_shared<CROutputLogger>(), CRLogLevelInfo);
  OutputCapture capture(STDOUT_FILENO);
  logger->logWithString("timeout", CRLogLevelWarning, "Fetch", 12, "Net");
  logger->logWithString("dropped", CRLogLevelDebug, "Fetch", 13, "Net");
  PlatformClock::advance(0.125);
  // The null argument for %@ prints "(null)", and 4 fills %d.
  logger->logWithFormat("%@ of %d", CRLogLevelError, "KIVNotificationViewModel", 88, "KivNotificationsContent", nullptr,
                        4);
  EXPECT_EQ(capture.finish(),
            "14:15:00.000 [WARNING] [Net/Fetch:12] timeout\n"
            "14:15:00.125 [ERROR] [KivNotificationsContent/KIVNotificationViewModel:88] (null) of 4\n");
}

TEST_F(CROutputLoggerTest, FrontEndLinesThroughTheSharedLogger) {
  auto target = std::make_shared<CROutputLogger>();
  // The shared logger is global, so the target is removed again after capturing, keeping its
  // output out of other tests.
  CRLogger::sharedLogger().registerTarget(target, CRLogLevelDebug);
  OutputCapture capture(STDOUT_FILENO);
  // Judging by the expected output, a "Net/Fetch" source splits into category Net and file Fetch,
  // and a source with no slash gets an empty category.
  Log::warning("timeout", "Net/Fetch", 12);
  Log::info("plain", "NoModule", 3);
  const std::string out = capture.finish();
  CRLogger::sharedLogger().unregisterTarget(target);
  EXPECT_EQ(out, "14:15:00.000 [WARNING] [Net/Fetch:12] timeout\n"
                 "14:15:00.000 [INFO] [/NoModule:3] plain\n");
}

TEST_F(CROutputLoggerTest, LogLineMatchesTheGeneralFormatter) {
  struct Case {
    const char* message;
    const char* file;
    std::int32_t line;
    std::uint64_t level;
    const char* category;
  };
  // The cases include format specifiers inside the message, a null file, a negative line, the
  // largest int32 line and an embedded newline.
  const Case cases[] = {{"timeout", "Fetch", 12, 2, "Net"},
                        {"", "", 0, 0, ""},
                        {"100% \xC3\xBC %@ %d", nullptr, -7, 3, "CRKit"},
                        {"multi\nline", "a/b.swift", 2147483647, 9, "Cat"}};
  for (const Case& c : cases) {
    // The message and category go in through %@, so their own % signs are printed as text and not
    // treated as format specifiers.
    const std::string expected = Format("%@ [%@] [%@/%s:%d] %@", Str("14:15:00.000"), Str(CRLogLevelName(c.level)),
                                        Str(c.category), c.file, c.line, Str(c.message));
    EXPECT_EQ(CRLogLineForMessage(c.message, c.file, c.line, c.level, c.category), expected) << expected;
  }
}

TEST_F(CROutputLoggerTest, ConcurrentMessagesKeepTheirLinesWhole) {
  // The real clock is used here, and the pattern accepts any time.
  PlatformClock::reset();
  auto logger = CRLogger::init();
  auto independent = CRLogger::init(); // another logger does not share the first one's lock
  auto target = std::make_shared<CROutputLogger>();
  logger->registerTarget(target, CRLogLevelDebug);
  // Both loggers feed one target, so whole lines here depend on the target's own output and not on
  // one logger's lock.
  independent->registerTarget(target, CRLogLevelDebug);
  constexpr int kThreads = 4, kMessages = 300;
  OutputCapture capture(STDOUT_FILENO);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      CRLogger& through = t % 2 ? *logger : *independent;
      for (int i = 0; i < kMessages; ++i)
        through.logWithFormat("thread %d message %d %s", CRLogLevelInfo, "File", i, "Cat", t, i,
                              std::string(200, 'x').c_str());
    });
  for (auto& thread : threads)
    thread.join();
  const std::string out = capture.finish();
  const std::regex line(R"(\d\d:\d\d:\d\d\.\d{3} \[INFO\] \[Cat/File:\d+\] thread \d message \d+ x{200})");
  std::istringstream lines(out);
  int count = 0;
  // Every captured line must match, and the count must equal all messages, so none is lost, merged
  // or split.
  for (std::string text; std::getline(lines, text); ++count)
    ASSERT_TRUE(std::regex_match(text, line)) << text;
  EXPECT_EQ(count, kThreads * kMessages);
}

TEST_F(CROutputLoggerTest, RuntimeWarningLoggerDiscardsEverything) {
  auto logger = CRLogger::init();
  logger->registerTarget(std::make_shared<CRRuntimeWarningLogger>(), CRLogLevelDebug);
  OutputCapture capture(STDOUT_FILENO);
  // Levels 0 to 3 all pass the Debug registration, so any empty output comes from the target
  // itself.
  for (std::uint64_t level = 0; level < 4; ++level)
    logger->logWithString("nothing", level, "F", 1, "C");
  EXPECT_EQ(capture.finish(), "");
}

} // namespace
