/*
 * Checks CRLogger's routing of messages to registered targets by minimal level, with each message
 * reaching a target once. RecordingTarget stores each call under a lock and may run a hook from
 * inside its output, which the tests use to log, register and unregister from within a delivery.
 * The tests also cover delivery from many threads, the shared logger's single instance, the Log
 * front end's split of a module-qualified file into category and file name, and the warning
 * cr_nonnull logs for absent values.
 */
#include "CRKit/diagnostics/logging/CRLogger.h"
#include "CRKit/errors/CRNullability.h"
#include "platform/foundation/collections/NSSet.h"
#include "platform/foundation/text/NSString.h"

#include <gtest/gtest.h>

#include <atomic>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// One delivered call; the defaulted equality lets whole vectors of calls be compared in one
// expectation.
struct Record {
  std::string message;
  std::string file;
  std::int32_t line;
  std::uint64_t level;
  std::string category;
  bool operator==(const Record&) const = default;
};

class RecordingTarget : public CRLoggerTarget {
public:
  void outputString(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                    std::string_view category) override {
    // Recursive, because a hook may log again on the same thread and re-enter outputString while
    // the lock is still held.
    std::lock_guard guard(lock);
    records.push_back({std::string(message), file, line, logLevel, std::string(category)});
    // Runs with the lock held, after the call is recorded, so the hook sees its own message in
    // records.
    if (onOutput)
      onOutput();
  }
  std::vector<std::uint64_t> levels() {
    std::lock_guard guard(lock);
    std::vector<std::uint64_t> result;
    for (const auto& r : records)
      result.push_back(r.level);
    return result;
  }
  std::recursive_mutex lock;
  std::vector<Record> records;
  std::function<void()> onOutput;
};

// One message "m" at each of the four defined levels, 0 through 3.
void logAllLevels(CRLogger& logger) {
  for (std::uint64_t level = 0; level < 4; ++level)
    logger.logWithString("m", level, "F", 1, "C");
}

TEST(CRLogLevelTest, NamesOrderAndCases) {
  struct Case {
    std::uint64_t level;
    const char* name;
  };
  // Levels 4 and 9 lie outside the defined ones and are named DEBUG, like level 0.
  for (const Case& c :
       {Case{0, "DEBUG"}, Case{1, "INFO"}, Case{2, "WARNING"}, Case{3, "ERROR"}, Case{9, "DEBUG"}, Case{4, "DEBUG"}}) {
    EXPECT_STREQ(CRLogLevelName(c.level), c.name) << c.level;
    EXPECT_EQ(CRLogLevelDescription(c.level), c.name) << c.level;
  }
  EXPECT_LT(CRLogLevelDebug, CRLogLevelInfo);
  EXPECT_LT(CRLogLevelWarning, CRLogLevelError);
  EXPECT_EQ(CRLogLevelAllCases,
            (std::array<CRLogLevel, 4>{CRLogLevelDebug, CRLogLevelInfo, CRLogLevelWarning, CRLogLevelError}));
}

TEST(CRLoggerTest, RoutesByMinimalLevelAndDeliversEachMessageOnce) {
  auto logger = CRLogger::init();
  auto target = std::make_shared<RecordingTarget>();
  logger->registerTarget(target, CRLogLevelWarning);
  logAllLevels(*logger);
  // A target registered at WARNING receives the messages of its level and above, here 2 and 3.
  EXPECT_EQ(target->levels(), (std::vector<std::uint64_t>{2, 3}));

  target->records.clear();
  // The target is now registered at both DEBUG and WARNING; WARNING and ERROR messages still reach
  // it once each, not twice.
  logger->registerTarget(target, CRLogLevelDebug);
  logAllLevels(*logger);
  EXPECT_EQ(target->levels(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
}

TEST(CRLoggerTest, PassesMessageFileLineAndCategoryUnchanged) {
  auto logger = CRLogger::init();
  auto target = std::make_shared<RecordingTarget>();
  logger->registerTarget(target, CRLogLevelDebug);
  // logWithString passes its text through as given, so "%d" is not treated as a format.
  logger->logWithString("plain %d text", CRLogLevelInfo, "Fetch", 12, "Net");
  // %@ takes an object, %d an integer and %s a C string; the negative line -3 arrives unchanged.
  logger->logWithFormat("%@ after %d s, %s", CRLogLevelError, "Fetch", -3, "Net", Str("timeout"), 30, "retrying");
  // With no arguments the format is still processed: "%%" becomes "%".
  logger->logWithFormat("no arguments %%", CRLogLevelDebug, "", 0, "");
  EXPECT_EQ(target->records, (std::vector<Record>{{"plain %d text", "Fetch", 12, 1, "Net"},
                                                  {"timeout after 30 s, retrying", "Fetch", -3, 3, "Net"},
                                                  {"no arguments %", "", 0, 0, ""}}));
}

TEST(CRLoggerTest, UnregisterAndOutOfRangeLevels) {
  auto logger = CRLogger::init();
  auto kept = std::make_shared<RecordingTarget>();
  auto removed = std::make_shared<RecordingTarget>();
  auto nowhere = std::make_shared<RecordingTarget>();
  auto never = std::make_shared<RecordingTarget>();
  logger->registerTarget(kept, CRLogLevelDebug);
  logger->registerTarget(removed, CRLogLevelInfo);
  // Level 4 is above every defined level, so this target is never reached, not even by the
  // messages logged at 4 and 7 below.
  logger->registerTarget(nowhere, 4);
  logger->unregisterTarget(removed);
  // Unregistering a target that was never registered changes nothing.
  logger->unregisterTarget(never);
  logAllLevels(*logger);
  logger->logWithString("beyond", 4, "F", 1, "C");
  logger->logWithFormat("beyond %d", 7, "F", 1, "C", 7);

  EXPECT_EQ(kept->levels(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_TRUE(removed->records.empty());
  EXPECT_TRUE(nowhere->records.empty());
  for (std::uint64_t level = 0; level < 4; ++level)
    EXPECT_EQ(logger->targetsForLevel(level), std::vector<Ref<CRLoggerTarget>>{kept}) << level;
  // No target is listed for level 4, even though one was registered there.
  EXPECT_TRUE(logger->targetsForLevel(4).empty());
}

// targets() answers one set per defined level. A target registered twice at ERROR and once at
// WARNING appears once in each of those two sets, giving counts 0, 0, 1, 1.
TEST(CRLoggerTest, TargetsListsFourSetsHoldingEachTargetOnce) {
  auto logger = CRLogger::init();
  auto fresh = logger->targets();
  ASSERT_EQ(fresh->count(), 4u);
  for (const auto& set : fresh->objects())
    EXPECT_TRUE(as<NSSet>(set)->empty());

  auto target = std::make_shared<RecordingTarget>();
  logger->registerTarget(target, CRLogLevelError);
  logger->registerTarget(target, CRLogLevelWarning);
  logger->registerTarget(target, CRLogLevelError);
  auto sets = logger->targets();
  std::vector<std::size_t> counts;
  for (const auto& set : sets->objects())
    counts.push_back(as<NSSet>(set)->count());
  EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 1, 1}));
  EXPECT_TRUE(as<NSSet>((*sets)[3])->containsObject(target));
}

TEST(CRLoggerTest, TargetMayLogAndRegisterFromInsideItsOutput) {
  auto logger = CRLogger::init();
  auto echo = std::make_shared<RecordingTarget>();
  auto late = std::make_shared<RecordingTarget>();
  // A raw pointer, so the hook stored in a target the logger holds does not also hold the logger.
  CRLogger* raw = logger.get();
  // The first error message logs a follow-up at INFO and registers another target, on the same thread.
  echo->onOutput = [&, raw] {
    // Acts only on the first record; the follow-up makes a second record, so it does not log
    // again.
    if (echo->records.size() == 1) {
      raw->logWithString("follow-up", CRLogLevelInfo, "Echo", 2, "T");
      raw->registerTarget(late, CRLogLevelError);
    }
  };
  logger->registerTarget(echo, CRLogLevelDebug);
  logger->logWithString("first", CRLogLevelError, "Echo", 1, "T");
  // The follow-up arrived inside the first call, on the same thread, and was recorded second.
  ASSERT_EQ(echo->records.size(), 2u);
  EXPECT_EQ(echo->records[1].message, "follow-up");
  // Registered during the call: it sees the next message, not the one in progress.
  EXPECT_TRUE(late->records.empty());
  logger->logWithString("second", CRLogLevelError, "Echo", 3, "T");
  EXPECT_EQ(late->records.size(), 1u);
}

TEST(CRLoggerTest, TargetUnregisteringDuringOutputLeavesTheCallInProgressIntact) {
  auto logger = CRLogger::init();
  std::vector<Ref<RecordingTarget>> targets;
  for (int i = 0; i < 3; ++i)
    targets.push_back(std::make_shared<RecordingTarget>());
  CRLogger* raw = logger.get();
  // Whichever target runs first removes every target, itself included; the logger then owns none of them.
  for (auto& target : targets) {
    target->onOutput = [raw, &targets] {
      for (auto& t : targets)
        raw->unregisterTarget(t);
    };
    logger->registerTarget(target, CRLogLevelDebug);
  }
  std::vector<WeakRef<RecordingTarget>> weak(targets.begin(), targets.end());
  // The first target's hook removes all three during this call, yet each of them still receives
  // "once".
  logger->logWithString("once", CRLogLevelWarning, "F", 1, "C");
  for (auto& target : targets)
    EXPECT_EQ(target->records.size(), 1u);
  // None are registered any more, so "twice" reaches none of them.
  logger->logWithString("twice", CRLogLevelWarning, "F", 1, "C");
  for (auto& target : targets)
    EXPECT_EQ(target->records.size(), 1u);
  // With the test's own references gone, expired weak references show the logger holds none of the
  // targets.
  targets.clear();
  for (auto& w : weak)
    EXPECT_TRUE(w.expired()) << "the logger must release unregistered targets";
}

// Owned by the logger alone: it unregisters itself from inside its output, keeps using its own state afterwards,
// and logs a farewell from its destructor, which must run only once the call is over and the lock is free.
class SelfRemovingTarget : public CRLoggerTarget {
public:
  SelfRemovingTarget(CRLogger* logger, std::vector<std::string>* seen) : logger_(logger), seen_(seen) {}
  // Logs through the logger from the destructor, so the destruction must not happen while the
  // logger is still inside the call that removed this target.
  ~SelfRemovingTarget() override { logger_->logWithString("farewell " + last_, CRLogLevelError, "F", 2, "C"); }
  void outputString(std::string_view message, const char*, std::int32_t, std::uint64_t, std::string_view) override {
    logger_->unregisterTarget(std::static_pointer_cast<CRLoggerTarget>(shared_from_this()));
    // Uses its own members after unregistering itself; the test expects the object to stay alive
    // until the call returns.
    last_ = std::string(message);
    seen_->push_back("removed after " + last_);
  }

private:
  CRLogger* logger_;
  std::vector<std::string>* seen_;
  std::string last_;
};

TEST(CRLoggerTest, TargetOwnedOnlyByTheLoggerOutlivesItsOwnUnregistration) {
  auto logger = CRLogger::init();
  auto witness = std::make_shared<RecordingTarget>();
  std::vector<std::string> seen;
  // Passed straight in, so the logger holds the only reference to this target.
  logger->registerTarget(std::make_shared<SelfRemovingTarget>(logger.get(), &seen), CRLogLevelDebug);
  logger->registerTarget(witness, CRLogLevelDebug);
  logger->logWithString("hello", CRLogLevelInfo, "F", 1, "C");
  logger->logWithString("again", CRLogLevelInfo, "F", 1, "C");
  // Recorded once: "again" no longer reaches the removed target.
  EXPECT_EQ(seen, (std::vector<std::string>{"removed after hello"}));
  std::vector<std::string> messages;
  for (const auto& r : witness->records)
    messages.push_back(r.message);
  // The call in progress still reached the witness, registered when it started; the farewell came after it.
  EXPECT_EQ(messages, (std::vector<std::string>{"hello", "farewell hello", "again"}));
}

TEST(CRLoggerTest, ConcurrentLoggingDeliversEveryMessageOneCallAtATime) {
  auto logger = CRLogger::init();
  auto target = std::make_shared<RecordingTarget>();
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  // A nonzero counter on entry means another delivery to this target was already running, so the
  // logger let two calls overlap.
  target->onOutput = [&] {
    if (inside.fetch_add(1) != 0)
      overlapped = true;
    inside.fetch_sub(1);
  };
  logger->registerTarget(target, CRLogLevelDebug);
  constexpr int kThreads = 4, kMessages = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each message "t-i" differs from all the others, so the set below counts distinct messages.
      for (int i = 0; i < kMessages; ++i)
        logger->logWithFormat("%d-%d", CRLogLevelInfo, "F", i, "C", t, i);
    });
  // Registration churn from another thread must not disturb delivery to the long-lived target.
  std::thread churn([&] {
    for (int i = 0; i < 200; ++i) {
      auto other = std::make_shared<RecordingTarget>();
      logger->registerTarget(other, CRLogLevelDebug);
      logger->unregisterTarget(other);
    }
  });
  for (auto& thread : threads)
    thread.join();
  churn.join();
  std::set<std::string> seen;
  for (const auto& r : target->records)
    seen.insert(r.message);
  // 4 × 500 = 2000 distinct messages and 2000 records: none lost and none delivered twice.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kMessages));
  EXPECT_EQ(target->records.size(), static_cast<std::size_t>(kThreads * kMessages));
  EXPECT_FALSE(overlapped.load());
}

// Tests that use the shared logger register a target for their own duration only.
class SharedLoggerTest : public ::testing::Test {
protected:
  // Registered for one test only, so the shared logger keeps no target from an earlier test.
  void SetUp() override { CRLogger::sharedLogger().registerTarget(target, CRLogLevelDebug); }
  void TearDown() override { CRLogger::sharedLogger().unregisterTarget(target); }
  Ref<RecordingTarget> target = std::make_shared<RecordingTarget>();
};

// No fixture: ctest runs every test in a process of its own, and nothing in this one may touch the shared logger
// before the threads do, so that their calls are the logger's racing first uses. They are released together.
TEST(SharedLoggerFirstUse, SharedLoggerIsOneInstanceAcrossRacingFirstUses) {
  std::vector<CRLogger*> seen(8);
  std::vector<std::thread> threads;
  std::atomic<std::size_t> ready{0};
  std::atomic<bool> go{false};
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      // Each thread reports that it started, then spins until go, so all eight ask for the shared
      // logger as nearly at once as the test can arrange.
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire))
        std::this_thread::yield();
      seen[i] = &CRLogger::sharedLogger();
    });
  // go is released only after all eight threads have started.
  while (ready.load() < seen.size())
    std::this_thread::yield();
  go.store(true, std::memory_order_release);
  for (auto& thread : threads)
    thread.join();
  for (auto* logger : seen)
    EXPECT_EQ(logger, &CRLogger::sharedLogger());
  // init makes a separate logger, not the shared one.
  EXPECT_NE(CRLogger::init().get(), &CRLogger::sharedLogger());
}

TEST_F(SharedLoggerTest, FrontEndDerivesCategoryFromModuleQualifiedFile) {
  struct Case {
    const char* file;
    const char* category;
    const char* fileName;
  };
  // The file is split at slashes, with empty parts dropped. Exactly two parts give the category
  // and the file name, so "/Mod//File/" gives Mod and File. Any other count keeps the file as
  // given with an empty category, so "a/b/c" and "/x" pass through unchanged.
  const Case cases[] = {{"Mod/File", "Mod", "File"},    {"a/b/c", "", "a/b/c"},
                        {"NoSlash", "", "NoSlash"},     {"/x", "", "/x"},
                        {"/Mod//File/", "Mod", "File"}, {"", "", ""}};
  for (const Case& c : cases) {
    target->records.clear();
    Log::warning("msg", c.file, 5);
    ASSERT_EQ(target->records.size(), 1u) << c.file;
    EXPECT_EQ(target->records[0], (Record{"msg", c.fileName, 5, CRLogLevelWarning, c.category})) << c.file;
  }
  // File names longer than the usual ones arrive whole too.
  const std::string longFile = std::string(300, 'f');
  for (const std::string& file : {longFile, "Mod/" + longFile}) {
    target->records.clear();
    Log::error("msg", file, 6);
    ASSERT_EQ(target->records.size(), 1u);
    EXPECT_EQ(target->records[0],
              (Record{"msg", longFile, 6, CRLogLevelError, file.size() > longFile.size() ? "Mod" : ""}));
  }
  target->records.clear();
  Log::debug("d", "M/F", 1);
  Log::info("i", "M/F", 2);
  Log::warning("w", "M/F", 3);
  Log::error("e", "M/F", 4);
  // debug, info, warning and error log at levels 0, 1, 2 and 3.
  EXPECT_EQ(target->levels(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
}

TEST_F(SharedLoggerTest, AbsentValueWarningLogsOnlyForAbsentValues) {
  Ref<NSString> present = Str("x");
  // A present value is returned as it is and nothing is logged.
  EXPECT_EQ(cr_nonnull(present), present);
  EXPECT_TRUE(target->records.empty());

  Ref<NSString> absent;
  EXPECT_EQ(cr_nonnull(absent), nullptr);
  const char* noText = nullptr;
  EXPECT_EQ(cr_nonnull(noText), nullptr);
  // Each absent value, whether an empty Ref or a null C string, logs this one ERROR record.
  const Record expected{"Nullable object can not be converted to nonnull because its value is nil", "CRNullability", 17,
                        CRLogLevelError, "CRKit"};
  EXPECT_EQ(target->records, (std::vector<Record>{expected, expected}));
}

} // namespace

namespace {
// Logs a formatted follow-up from inside its output, then records the message it was given, read only afterwards.
class NestingTarget : public CRLoggerTarget {
public:
  void outputString(std::string_view message, const char*, std::int32_t, std::uint64_t, std::string_view) override {
    // nested keeps the inner log from triggering another inner log when it reaches this same
    // target.
    if (logger && !nested) {
      nested = true;
      logger->logWithFormat("inner %d of %@", CRLogLevelError, "F", 2, "C", 7, Str("many"));
    }
    // Recorded after the nested call, so the inner message is seen first and the outer one, read
    // only now, must still be intact.
    seen.emplace_back(message);
  }
  CRLogger* logger = nullptr;
  bool nested = false;
  std::vector<std::string> seen;
};
} // namespace

TEST(CRLoggerTest, FormattedMessageSurvivesAFormattedLogFromInsideItsOutput) {
  auto logger = CRLogger::init();
  auto target = std::make_shared<NestingTarget>();
  target->logger = logger.get();
  logger->registerTarget(target, CRLogLevelDebug);
  logger->logWithFormat("outer %s message number %d", CRLogLevelWarning, "F", 1, "C", "long enough", 42);
  // The outer formatted text arrives whole after the inner format ran inside its delivery.
  EXPECT_EQ(target->seen, (std::vector<std::string>{"inner 7 of many", "outer long enough message number 42"}));
}
