// Runs of a small application (KillDetectionHelper.cpp) one after another in one container, each ending its own way,
// and what the next launch makes of the previous run.
#include "platform/foundation/archiving/PropertyList.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/NSNumber.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a valid UUID text from the run number in its last twelve digits, e.g. run 3 gives
// 00000000-0000-4000-8000-000000000003. The helper receives it, and the expected verdict names it,
// so the test knows which launch a verdict blames.
std::string runIdentifier(int run) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", run);
  return text;
}

// Each test gets its own temporary folder holding the container, an App.app bundle with its
// Info.plist and a device profile. launch passes their paths to the helper through its
// environment.
class KillDetectionProcessTest : public testing::Test {
protected:
  void SetUp() override {
    // Writes the same versions that Launch uses by default, so a launch that does not change them
    // sees no application or system update.
    setVersions("1.2", "17.5.0");
    fs::create_directories(container());
  }

  fs::path container() const { return folder.path() / "container"; }
  // Named after the bundle identifier that setVersions writes into Info.plist; the burst test
  // parses this file after a kill.
  fs::path defaultsFile() const { return container() / "Library/Preferences/com.example.killtest.plist"; }
  fs::path marker() const { return container() / "Library/Application Support/intentional_quit"; }

  // Rewritten before every launch in the scenarios, so one launch can see a newer application or
  // system version than the run before it.
  void setVersions(const std::string& shortVersion, const std::string& systemVersion) {
    fs::create_directories(folder.path() / "App.app");
    std::ofstream(folder.path() / "App.app/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>com.example.killtest</string>"
        << "<key>CFBundleShortVersionString</key><string>" << shortVersion << "</string>"
        << "<key>CFBundleVersion</key><string>7</string></dict></plist>\n";
    std::ofstream(folder.path() / "profile.json") << "{\"systemVersion\": \"" << systemVersion << "\"}";
  }

  // A run of the helper, its standard output read through a pipe. `killAtWrite` > 0: the run kills itself right after
  // its store's `killAtWrite`-th write.
  ChildProcess launch(int run, bool crashed, const std::vector<std::string>& steps, int killAtWrite = 0) {
    // Arguments follow the order the helper parses them: run identifier, then an optional
    // "crashed", then the steps, which may begin with a SIGQUIT setting.
    std::vector<std::string> arguments = {CR_KILL_DETECTION_HELPER, runIdentifier(run)};
    if (crashed)
      arguments.push_back("crashed");
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    ProcessEnvironment environment = {{"CR_CONTAINER_DIR", container().string()},
                                      {"CR_MAIN_BUNDLE", (folder.path() / "App.app").string()},
                                      {"CR_DEVICE_PROFILE", (folder.path() / "profile.json").string()}};
    // Left unset for 0, because the helper reads a missing value as 0 and its write count never
    // equals 0.
    if (killAtWrite > 0)
      environment.emplace_back("CR_KILL_AT_WRITE", std::to_string(killAtWrite));
    return ChildProcess(arguments, environment);
  }

  TemporaryFolder folder{"kill-detection"};
};

// Must match the helper's printVerdict line character for character, trailing newline included,
// because outputs are compared whole.
std::string killOf(int run, bool foreground, bool memory) {
  return "verdict kill " + runIdentifier(run) + " foreground=" + (foreground ? "1" : "0") +
         " memory=" + (memory ? "1" : "0") + "\n";
}

// verdict is the launch's whole expected standard output, not just its first line; endsBySignal
// names the signal that must end it.
struct Launch {
  std::vector<std::string> steps;
  bool crashed;
  std::string verdict;
  int endsBySignal; // 0: exits with status 0
  const char* shortVersion = "1.2";
  const char* systemVersion = "17.5.0";
};

struct Scenario {
  const char* what;
  std::vector<Launch> launches;
};

// Launch i of a scenario uses run identifier i, so killOf(0, ...) in the second launch blames the
// first. In the first scenario the first launch has no steps and ends through the helper's silent
// _exit, which reads as a kill in the foreground; the third launch then sees nothing, because the
// second ended by exit.
TEST_F(KillDetectionProcessTest, EachWayARunEndsIsToldApartAtTheNextLaunch) {
  const std::string none = "verdict none\n";
  const std::vector<Scenario> scenarios = {
      {"a run that ends without notice",
       {{{}, false, none, 0}, {{"exit"}, false, killOf(0, true, false), 0}, {{"exit"}, false, none, 0}}},
      {"SIGKILL in the background",
       {{{"background", "sigkill"}, false, none, SIGKILL}, {{"exit"}, false, killOf(0, false, false), 0}}},
      {"SIGTERM in the foreground after a memory warning",
       {{{"background", "foreground", "memory-warning", "sigterm"}, false, none, SIGTERM},
        {{"exit"}, false, killOf(0, true, true), 0}}},
      {"an orderly exit", {{{"background", "exit"}, false, none, 0}, {{"exit"}, false, none, 0}}},
      {"a quit signal", {{{"sigquit"}, false, none, SIGQUIT}, {{"marker", "exit"}, false, none + "marker none\n", 0}}},
      {"an abort", {{{"abort"}, false, none, SIGABRT}, {{"exit"}, false, none, 0}}},
      {"an ignored quit signal, then SIGKILL",
       {{{"quit-ignored", "sigquit", "sigkill"}, false, none, SIGKILL}, {{"exit"}, false, killOf(0, true, false), 0}}},
      {"a quit signal whose earlier handler returns, then SIGKILL",
       {{{"quit-returns", "sigquit", "sigkill"}, false, none, SIGKILL}, {{"exit"}, false, killOf(0, true, false), 0}}},
      {"a quit signal whose earlier handler hands it on",
       {{{"quit-hands-on", "sigquit"}, false, none, SIGQUIT}, {{"exit"}, false, none, 0}}},
      {"a crash reported by the crash reporter", {{{"sigkill"}, false, none, SIGKILL}, {{"exit"}, true, none, 0}}},
      {"a kill before an application update", {{{"sigkill"}, false, none, SIGKILL}, {{"exit"}, false, none, 0, "1.3"}}},
      {"a kill before a system update",
       {{{"sigkill"}, false, none, SIGKILL}, {{"exit"}, false, none, 0, "1.2", "17.6.0"}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    // Emptied for each scenario, so no marker or stored run record from an earlier scenario is
    // read as the previous run.
    fs::remove_all(container());
    fs::create_directories(container());
    for (std::size_t run = 0; run < scenario.launches.size(); ++run) {
      const Launch& launch = scenario.launches[run];
      SCOPED_TRACE("launch " + std::to_string(run));
      // Set before the launch, so a version change in a scenario applies from that launch on.
      setVersions(launch.shortVersion, launch.systemVersion);
      ChildProcess child = this->launch(static_cast<int>(run), launch.crashed, launch.steps);
      const ProcessResult end = child.wait();
      EXPECT_EQ(end.output, launch.verdict);
      // A nonzero termSignal means a signal ended the child; asserting it first keeps a plain exit
      // from being compared as a signal.
      if (launch.endsBySignal) {
        ASSERT_NE(end.termSignal, 0) << "exit status " << end.exitStatus;
        EXPECT_EQ(end.termSignal, launch.endsBySignal);
      } else {
        ASSERT_EQ(end.termSignal, 0) << "signal " << end.termSignal;
        EXPECT_EQ(end.exitStatus, 0);
      }
      // Only a quit or an abort leaves the marker, and the next launch consumes it.
      const bool quit = launch.endsBySignal == SIGQUIT || launch.endsBySignal == SIGABRT;
      struct stat info {};
      // The marker must exist exactly when the launch ended by SIGQUIT or SIGABRT; in the quit
      // scenario the next launch's "marker" step prints "marker none", so that launch has consumed
      // it.
      ASSERT_EQ(::stat(marker().c_str(), &info) == 0, quit);
      if (quit) {
        // Only the permission bits are compared: the marker must be readable and writable by its
        // owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
      }
    }
  }
}

// A launch after an orderly end, killed after each write of its start in turn (and, past the start's writes, by the
// kill the step asks for): whatever it left, the next launch never blames the run that ended in order.
TEST_F(KillDetectionProcessTest, ALaunchKilledAtAnyWriteOfItsStartIsNeverTakenForTheRunBefore) {
  const std::string none = "verdict none\n";
  // Kills launch 1 right after its first write, then its second, and so on through eight. A count
  // past the writes its start makes falls through to the sigkill step instead.
  for (int write = 1; write <= 8; ++write) {
    SCOPED_TRACE("killed at write " + std::to_string(write));
    fs::remove_all(container());
    fs::create_directories(container());
    // The run before ends in order, so it must never be blamed, whatever the killed launch left on
    // disk.
    ASSERT_EQ(launch(0, false, {"background", "exit"}).wait().termSignal, 0);

    const ProcessResult killed = launch(1, false, {"sigkill"}, write).wait();
    EXPECT_EQ(killed.termSignal, SIGKILL) << "exit status " << killed.exitStatus;

    // Launch 2 must always blame launch 1, never launch 0; the expectation below holds for every
    // write at which launch 1 was killed.
    const ProcessResult next = launch(2, false, {"exit"}).wait();
    ASSERT_EQ(next.termSignal, 0);
    // The start's record is one write: once it is there, the kill is that launch's.
    EXPECT_EQ(next.output, killOf(1, true, false));
  }
}

// Three runs of the burst in one container: each is killed while it writes, and the next run must
// report that kill.
TEST_F(KillDetectionProcessTest, AKillAmidABurstOfWritesLeavesAParsableStoreAndReadsAsAKill) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ChildProcess child = launch(run, false, {"burst"});
    // Waiting for "writing" means the burst's first pass has written both keys, so the store must
    // hold "counter" when the kill comes.
    ASSERT_TRUE(child.readUntil("writing\n")) << child.output();
    child.signal(SIGKILL);
    const ProcessResult end = child.wait();
    ASSERT_NE(end.termSignal, 0);
    EXPECT_EQ(end.termSignal, SIGKILL);
    // Run 0 has no previous run; every later run blames the one before it, which was in the
    // foreground and had no memory warning.
    EXPECT_EQ(end.output, (run == 0 ? std::string("verdict none\n") : killOf(run - 1, true, false)) + "writing\n");

    std::string why;
    // A store cut by the kill would fail to parse here; why then carries the reader's error into
    // the message.
    auto store = as<NSDictionary>(PropertyList::readFile(defaultsFile().string(), &why));
    ASSERT_TRUE(store) << why;
    EXPECT_TRUE(as<NSNumber>(store->objectForKey("counter"))) << "the burst's first write is missing";
    // This run's identifier is still in the store after the burst's many writes, so those writes
    // did not drop the detector's record.
    EXPECT_EQ(describe(store->objectForKey("CRRunIdentifierKey")), runIdentifier(run));
  }
}

} // namespace
