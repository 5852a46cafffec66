/*
 * Tests how CRKillDetector decides from the record a previous run left in the user defaults
 * whether that run was killed. That record holds the app and system versions, the terminated,
 * background and memory-warning flags and a run identifier; the quit detector's answer and the
 * crash flag also count. The fixture writes a bundle's Info.plist and a defaults file into a
 * temporary folder, and registers a logger target that captures every log line. Each test builds a
 * detector, calls startWithRunIdentifier or posts life-cycle notifications, then rereads the
 * defaults file from disk to check that the record was rewritten.
 */
#include "CRKit/diagnostics/launches/CRKillDetector.h"

#include "CRKit/diagnostics/logging/CRLogger.h"
#include "CRKit/errors/CRNullability.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/uikit/views/UIApplication.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stands in for the quit detector: answers what the test says and counts its calls.
class ScriptedQuitDetector : public CRQuitDetector {
public:
  explicit ScriptedQuitDetector(bool answer) : answer(answer) {}
  // Every launch must call this exactly once, whatever the outcome; the table test checks the
  // count after each scenario.
  bool start() override {
    ++starts;
    return answer;
  }
  bool answer;
  int starts = 0;
};

// Joins each log call into one "message | file:line | level | category" string, so a test can
// match a whole warning, source position included, by plain string equality.
class ErrorRecorder : public CRLoggerTarget {
public:
  void outputString(std::string_view message, const char* file, std::int32_t line, std::uint64_t logLevel,
                    std::string_view category) override {
    // The list is guarded here and by the test whenever it clears or copies it.
    std::lock_guard guard(lock);
    lines.push_back(std::string(message) + " | " + file + ":" + std::to_string(line) + " | " +
                    std::to_string(logLevel) + " | " + std::string(category));
  }
  std::mutex lock;
  std::vector<std::string> lines;
};

// Writes a minimal Info.plist, and a null version part leaves its key out entirely; the
// version-text test relies on that to get the "(null)" placeholder.
Ref<NSBundle> makeBundle(const fs::path& folder, const char* shortVersion, const char* build) {
  fs::create_directories(folder);
  std::ofstream info(folder / "Info.plist");
  info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
       << "<key>CFBundleIdentifier</key><string>com.example.killtest</string>";
  if (shortVersion)
    info << "<key>CFBundleShortVersionString</key><string>" << shortVersion << "</string>";
  if (build)
    info << "<key>CFBundleVersion</key><string>" << build << "</string>";
  info << "</dict></plist>\n";
  info.close();
  return NSBundle::bundleWithPath(folder.string());
}

// The previous run's identifier goes into the stored record, and the new one is passed to start;
// after every launch the record must hold kNewRun.
const char* kPreviousRun = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const char* kNewRun = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// What the previous run left in the store, and how this launch goes.
struct Scenario {
  const char* what;
  // A null string means the key is absent from the store, not stored as empty.
  const char* storedVersion; // nullptr: not stored
  const char* storedSystem;
  bool terminated, background, memoryWarning;
  const char* storedRun; // nullptr: not stored
  // quit is what the scripted quit detector answers; didCrash is passed straight to
  // startWithRunIdentifier.
  bool quit, didCrash;
  // Expected result.
  bool killed;
  bool wasInForeground, receivedMemoryWarning;
  bool identifierParsed;
  bool warningLogged;
};

class KillDetectorTest : public testing::Test {
protected:
  void SetUp() override {
    // "1.2" and "34" give the current version text "1.2.34", which most scenarios store so that
    // the versions match.
    bundle = makeBundle(folder.path() / "App.app", "1.2", "34");
    defaults = NSUserDefaults::defaultsWithPath((folder.path() / "defaults.plist").string());
    CRLogger::sharedLogger().registerTarget(recorder, 0);
  }
  // Unregistering matters because the logger is shared and would otherwise keep outputting to this
  // fixture's recorder after the test.
  void TearDown() override { CRLogger::sharedLogger().unregisterTarget(recorder); }

  void store(const Scenario& s) {
    if (s.storedVersion)
      defaults->setObject(Str(s.storedVersion), CRBundleVersionKey);
    if (s.storedSystem)
      defaults->setObject(Str(s.storedSystem), CROSVersionKey);
    defaults->setBool(s.terminated, CRAppWasTerminatedKey);
    defaults->setBool(s.background, CRAppWasInBackgroundKey);
    defaults->setBool(s.memoryWarning, CRAppReceivedMemoryWarningKey);
    // Always set to true, so the final checks show that start resets this flag as well as the
    // three the scenario controls.
    defaults->setBool(true, CRReceivedMainThreadWatchdogWarningKey);
    if (s.storedRun)
      defaults->setObject(Str(s.storedRun), CRRunIdentifierKey);
  }

  TemporaryFolder folder{"kill-detector-test"};
  Ref<NSBundle> bundle;
  Ref<NSUserDefaults> defaults;
  Ref<ErrorRecorder> recorder = std::make_shared<ErrorRecorder>();
};

TEST_F(KillDetectorTest, TheDecisionFollowsTheRecordOfThePreviousRun) {
  // Read together, the rows show a kill only when both versions match the current ones, the run
  // neither terminated, crashed nor quit, and a run identifier is stored. An identifier that is no
  // UUID still yields a kill, but with no identifier and one logged warning.
  const std::vector<Scenario> scenarios = {
      // what, version, system, term, bg, mem, run, quit, crash -> killed, fg, mem, parsed, warning
      {"first launch", nullptr, nullptr, false, false, false, nullptr, false, false, false, false, false, false, false},
      {"killed in the background", "1.2.34", "16.4.1", false, true, false, kPreviousRun, false, false, true, false,
       false, true, false},
      {"killed in the foreground after a memory warning", "1.2.34", "16.4.1", false, false, true, kPreviousRun, false,
       false, true, true, true, true, false},
      {"terminated", "1.2.34", "16.4.1", true, false, false, kPreviousRun, false, false, false, false, false, false,
       false},
      {"crashed", "1.2.34", "16.4.1", false, false, false, kPreviousRun, false, true, false, false, false, false,
       false},
      {"quit", "1.2.34", "16.4.1", false, false, false, kPreviousRun, true, false, false, false, false, false, false},
      {"application updated", "1.2.33", "16.4.1", false, false, false, kPreviousRun, false, false, false, false, false,
       false, false},
      {"system updated", "1.2.34", "16.4.0", false, false, false, kPreviousRun, false, false, false, false, false,
       false, false},
      {"system version never stored", "1.2.34", nullptr, false, false, false, kPreviousRun, false, false, false, false,
       false, false, false},
      {"killed, but no identifier stored", "1.2.34", "16.4.1", false, true, true, nullptr, false, false, false, false,
       false, false, false},
      {"killed with an identifier that is no UUID", "1.2.34", "16.4.1", false, false, false, "not-a-uuid", false, false,
       true, true, false, false, true},
      // The identifier is not read unless the run was killed, so a bad one goes unnoticed.
      {"terminated with an identifier that is no UUID", "1.2.34", "16.4.1", true, false, false, "not-a-uuid", false,
       false, false, false, false, false, false},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.what);
    // Each scenario gets its own defaults file, named after its description, so no record carries
    // over from the scenario before.
    defaults = NSUserDefaults::defaultsWithPath((folder.path() / (std::string(s.what) + ".plist")).string());
    store(s);
    {
      // Recorder registration lasts the whole test, so lines from earlier scenarios are cleared
      // first and only this launch's warnings are counted.
      std::lock_guard guard(recorder->lock);
      recorder->lines.clear();
    }
    auto quitDetector = std::make_shared<ScriptedQuitDetector>(s.quit);
    auto detector = CRKillDetector::initWithQuitDetector(
        quitDetector, bundle, NSProcessInfo::processInfoWithSystemVersion("16.4.1"), defaults);
    Ref<CRKill> kill = detector->startWithRunIdentifier(NSUUID::initWithUUIDString(kNewRun), s.didCrash);

    EXPECT_EQ(quitDetector->starts, 1);
    // A failed ASSERT leaves the whole test body, so later scenarios are skipped until this one
    // passes.
    ASSERT_EQ(kill != nullptr, s.killed);
    if (kill) {
      EXPECT_EQ(kill->wasInForeground(), s.wasInForeground);
      EXPECT_EQ(kill->receivedMemoryWarning(), s.receivedMemoryWarning);
      if (s.identifierParsed) {
        ASSERT_TRUE(kill->runIdentifier());
        EXPECT_EQ(kill->runIdentifier()->UUIDString(), kPreviousRun);
      } else {
        EXPECT_FALSE(kill->runIdentifier());
      }
    }
    std::vector<std::string> lines;
    {
      std::lock_guard guard(recorder->lock);
      lines = recorder->lines;
    }
    const std::string warning = std::string(CRNullabilityWarningMessage) + " | CRNullability:17 | 3 | CRKit";
    // Only the row with an identifier that is not a UUID expects this exact warning; every other
    // row expects none.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), s.warningLogged ? 1 : 0);

    // Whatever the result, the record now describes the new run, on the disk.
    auto reread = NSUserDefaults::defaultsWithPath(defaults->path());
    EXPECT_EQ(describe(reread->objectForKey(CRBundleVersionKey)), "1.2.34");
    EXPECT_EQ(describe(reread->objectForKey(CROSVersionKey)), "16.4.1");
    EXPECT_EQ(describe(reread->objectForKey(CRRunIdentifierKey)), kNewRun);
    for (const char* flag : {CRAppWasTerminatedKey, CRAppWasInBackgroundKey, CRAppReceivedMemoryWarningKey,
                             CRReceivedMainThreadWatchdogWarningKey}) {
      auto value = as<NSNumber>(reread->objectForKey(flag));
      ASSERT_TRUE(value) << flag;
      // Each flag must be present and false, so an absent key fails here rather than reading as
      // false.
      EXPECT_FALSE(value->boolValue()) << flag;
    }
  }
}

TEST_F(KillDetectorTest, VersionTextsUseTheNullPlaceholderAndTheSystemsThreeParts) {
  struct Case {
    const char* shortVersion;
    const char* build;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"1.2", "34", "1.2.34"}, {nullptr, "34", "(null).34"}, {"1.2", nullptr, "1.2.(null)"}};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto versioned = makeBundle(folder.path() / ("B" + std::to_string(index++) + ".app"), c.shortVersion, c.build);
    // A null quit detector is enough here because start is never called; only the text accessors
    // are used.
    auto detector = CRKillDetector::initWithQuitDetector(nullptr, versioned, nullptr, defaults);
    EXPECT_EQ(detector->currentVersionText(), c.expected);
    // With no process info the system text is "0.0.0"; with "17" it is padded to "17.0.0", so it
    // always has three parts.
    EXPECT_EQ(detector->currentSystemVersionText(), "0.0.0");
  }
  auto detector = CRKillDetector::initWithQuitDetector(nullptr, nullptr,
                                                       NSProcessInfo::processInfoWithSystemVersion("17"), defaults);
  // A null bundle leaves both parts missing, which gives two placeholders.
  EXPECT_EQ(detector->currentVersionText(), "(null).(null)");
  EXPECT_EQ(detector->currentSystemVersionText(), "17.0.0");
}

TEST_F(KillDetectorTest, LifeCycleNotificationsFromAnySenderUpdateTheRecordOnDisk) {
  auto detector = CRKillDetector::initWithQuitDetector(std::make_shared<ScriptedQuitDetector>(false), bundle,
                                                       NSProcessInfo::processInfoWithSystemVersion("16.4.1"), defaults);
  detector->startWithRunIdentifier(NSUUID::initWithUUIDString(kPreviousRun), false);
  auto center = NSNotificationCenter::defaultCenter();
  // Opens a new store on each call, so every check reads the file as it is on disk at that moment.
  auto onDisk = [&](const char* key) { return NSUserDefaults::defaultsWithPath(defaults->path())->boolForKey(key); };

  // A string sender is used to show that the detector reacts whatever the sender is; later posts
  // have no sender at all.
  center->postNotificationName(UIApplicationDidEnterBackgroundNotification, Str("some sender"));
  EXPECT_TRUE(onDisk(CRAppWasInBackgroundKey));
  // Returning to the foreground clears the background flag instead of leaving it set.
  center->postNotificationName(UIApplicationWillEnterForegroundNotification, nullptr);
  EXPECT_FALSE(onDisk(CRAppWasInBackgroundKey));
  center->postNotificationName(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
  EXPECT_TRUE(onDisk(CRAppReceivedMemoryWarningKey));
  // Only the terminate notification sets this flag; the background and memory-warning
  // notifications before it leave it false.
  EXPECT_FALSE(onDisk(CRAppWasTerminatedKey));
  center->postNotificationName(UIApplicationWillTerminateNotification, nullptr);
  EXPECT_TRUE(onDisk(CRAppWasTerminatedKey));

  // A detector that has ended records nothing more.
  detector.reset();
  // The flag is cleared by hand first, so it can only become true again if a destroyed detector
  // still observed the notification.
  defaults->setBool(false, CRAppWasTerminatedKey);
  center->postNotificationName(UIApplicationWillTerminateNotification, nullptr);
  EXPECT_FALSE(onDisk(CRAppWasTerminatedKey));
}

TEST_F(KillDetectorTest, ARunThatLeavesNoTraceIsTheNextLaunchesKill) {
  auto processInfo = NSProcessInfo::processInfoWithSystemVersion("16.4.1");
  auto first = CRKillDetector::initWithQuitDetector(std::make_shared<ScriptedQuitDetector>(false), bundle, processInfo,
                                                    defaults);
  // The first launch has no stored record, so there is no kill; start still leaves a record with
  // every flag false.
  EXPECT_FALSE(first->startWithRunIdentifier(NSUUID::initWithUUIDString(kPreviousRun), false));
  auto second = CRKillDetector::initWithQuitDetector(std::make_shared<ScriptedQuitDetector>(false), bundle, processInfo,
                                                     NSUserDefaults::defaultsWithPath(defaults->path()));
  // Nothing was posted during the first run, so its record reads as an unterminated foreground run
  // with matching versions, and that counts as a kill.
  auto kill = second->startWithRunIdentifier(NSUUID::initWithUUIDString(kNewRun), false);
  ASSERT_TRUE(kill);
  EXPECT_TRUE(
      kill->isEqual(CRKill::initWithRunIdentifier(NSUUID::initWithUUIDString(kPreviousRun), true, false).get()));
  // Changing only the second argument makes the kills unequal, so that value takes part in
  // isEqual.
  EXPECT_FALSE(
      kill->isEqual(CRKill::initWithRunIdentifier(NSUUID::initWithUUIDString(kPreviousRun), false, false).get()));
}

} // namespace
