#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/bundles/NSProcessInfo.h"
#include "platform/foundation/observation/NSNotificationCenter.h"
#include "platform/process/QuitSignal.h"
#include "platform/uikit/views/UIApplication.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(NSProcessInfo, TheSystemVersionIsReadFromItsDottedText) {
  struct Case {
    const char* text;
    NSOperatingSystemVersion expected;
  };
  const std::vector<Case> cases = {
      {"17.5.0", {17, 5, 0}},
      {"16.4.1", {16, 4, 1}},
      {"18", {18, 0, 0}},
      {"18.2", {18, 2, 0}},
      {"", {0, 0, 0}},
      {"x.1.2", {0, 1, 2}},
      {"1.2.3.4", {1, 2, 3}},
      {"-1.2", {0, 2, 0}},
      {"1..3", {1, 0, 3}},
      {"7.1beta", {7, 0, 0}},
      {"99999999999999999999", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NSProcessInfo::versionFromString(c.text), c.expected);
    EXPECT_EQ(NSProcessInfo::processInfoWithSystemVersion(c.text)->operatingSystemVersion(), c.expected);
  }
  // The device default of the tests' environment.
  EXPECT_EQ(NSProcessInfo::processInfo()->operatingSystemVersion(), (NSOperatingSystemVersion{17, 5, 0}));
  EXPECT_EQ(NSProcessInfo::processInfo(), NSProcessInfo::processInfo());
  EXPECT_EQ(NSProcessInfo::processInfo()->processIdentifier(), ::getpid());
}

TEST(UIApplication, LifeCycleCallsPostTheirNotificationsOnceWithTheApplicationAsSender) {
  // An application of its own: the shared one must not be terminated before the process exits.
  auto application = std::make_shared<UIApplication>();
  auto center = NSNotificationCenter::defaultCenter();
  std::vector<std::string> heard;
  auto observer = std::make_shared<Object>();
  center->addObserver(
      observer,
      [&](const Ref<NSNotification>& n) {
        heard.push_back(n->name());
        EXPECT_EQ(n->object(), application);
      },
      "", application);

  application->enterForeground(); // already active: nothing
  application->enterBackground();
  EXPECT_EQ(application->applicationState(), UIApplicationState::Background);
  application->enterBackground(); // already there: nothing
  application->enterForeground();
  EXPECT_EQ(application->applicationState(), UIApplicationState::Active);
  application->receiveMemoryWarning();
  EXPECT_FALSE(application->hasTerminated());
  application->terminate();
  application->terminate();
  EXPECT_TRUE(application->hasTerminated());
  center->removeObserver(observer);
  EXPECT_EQ(heard, (std::vector<std::string>{
                       UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification,
                       UIApplicationDidReceiveMemoryWarningNotification, UIApplicationWillTerminateNotification}));
}

// Will-terminate comes from exit and a return from main, not from a signal or _exit. Each ending runs in a child of
// its own, which reports through a pipe whether the notification came.
TEST(UIApplication, WillTerminateIsPostedOnAnOrderlyExitOnly) {
  enum Ending { Exit, QuickExit, Signal };
  struct Case {
    const char* what;
    Ending ending;
    bool posted;
  };
  const std::vector<Case> cases = {{"exit", Exit, true}, {"_exit", QuickExit, false}, {"SIGTERM", Signal, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult child = runInChild([&](int report) {
      auto application = UIApplication::sharedApplication();
      NSNotificationCenter::defaultCenter()->addObserverForName(
          UIApplicationWillTerminateNotification, nullptr,
          [report](const Ref<NSNotification>&) { (void)!::write(report, "T", 1); });
      if (c.ending == Exit)
        std::exit(0);
      if (c.ending == QuickExit)
        ::_exit(0);
      ::raise(SIGTERM);
      return 3;
    });
    const bool posted = !child.output.empty() && child.output.front() == 'T';
    EXPECT_EQ(posted, c.posted);
  }
}

// The quit handler runs in a child process: installing it is once per process, and the signal ends the child.
// Each case reports through the exit status: 0 when everything held, another number for the first check that failed.
struct ChildCheck {
  const char* what;
  int (*body)(const std::string& marker);
};

std::atomic<int> gPreviousCalls{0};
void countingHandler(int) {
  gPreviousCalls.fetch_add(1);
  errno = 0;
}

ProcessResult runChild(const ChildCheck& check, const std::string& marker) {
  return runInChild([&](int) { return check.body(marker); });
}

TEST(QuitSignal, TheHandlerMarksThenHandsTheSignalOnAsIfItWereNotThere) {
  TemporaryFolder folder("quit-signal");
  const std::string marker = (folder / "intentional_quit").string();

  // An earlier handler still runs, errno is kept, and the process goes on, so no mark is left.
  ProcessResult run = runChild({"chains",
                                [](const std::string& path) {
                                  ::signal(SIGQUIT, countingHandler);
                                  QuitSignal::setMarkerPath(path);
                                  QuitSignal::install();
                                  QuitSignal::install(); // a second install must not chain the handler to itself
                                  errno = EAGAIN;
                                  ::raise(SIGQUIT);
                                  if (errno != EAGAIN)
                                    return 1;
                                  if (gPreviousCalls.load() != 1)
                                    return 2;
                                  struct stat info {};
                                  return ::stat(path.c_str(), &info) != 0 ? 0 : 3;
                                }},
                               marker);
  ASSERT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_FALSE(fs::exists(marker));

  // An earlier handler that hands the signal to its default action ends the process: the mark stays, private.
  run = runChild({"chains to the default action",
                  [](const std::string& path) {
                    ::signal(SIGQUIT, [](int signal) {
                      ::signal(signal, SIG_DFL);
                      ::raise(signal);
                    });
                    QuitSignal::setMarkerPath(path);
                    QuitSignal::install();
                    ::raise(SIGQUIT);
                    return 10; // survived
                  }},
                 marker);
  ASSERT_EQ(run.termSignal, SIGQUIT);
  struct stat info {};
  ASSERT_EQ(::stat(marker.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  fs::remove(marker);

  // With the default action before it, the process still ends by the signal, marker made.
  for (int signal : {SIGQUIT, SIGABRT}) {
    SCOPED_TRACE(signal);
    static int raised;
    raised = signal;
    run = runChild({"default",
                    [](const std::string& path) {
                      ::signal(raised, SIG_DFL);
                      QuitSignal::setMarkerPath(path);
                      QuitSignal::install();
                      ::raise(raised);
                      return 10; // survived
                    }},
                   marker);
    ASSERT_EQ(run.termSignal, signal);
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
  }

  // An ignored signal stays ignored and ends nothing, so it leaves no mark; without a path nothing breaks either.
  run = runChild({"ignored",
                  [](const std::string& path) {
                    ::signal(SIGQUIT, SIG_IGN);
                    QuitSignal::setMarkerPath(path);
                    QuitSignal::install();
                    ::raise(SIGQUIT);
                    return 0;
                  }},
                 marker);
  ASSERT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_FALSE(fs::exists(marker));
  run = runChild({"no path",
                  [](const std::string&) {
                    ::signal(SIGQUIT, countingHandler);
                    QuitSignal::install();
                    ::raise(SIGQUIT);
                    return QuitSignal::markerPath().empty() && gPreviousCalls.load() == 1 ? 0 : 1;
                  }},
                 marker);
  ASSERT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_FALSE(fs::exists(marker));

  // The latest path is the one used.
  run = runChild({"replaced path",
                  [](const std::string& path) {
                    ::signal(SIGQUIT, SIG_DFL);
                    QuitSignal::setMarkerPath(path + ".old");
                    QuitSignal::setMarkerPath(path);
                    QuitSignal::install();
                    ::raise(SIGQUIT);
                    return 10; // survived
                  }},
                 marker);
  ASSERT_NE(run.termSignal, 0) << "exit status " << run.exitStatus;
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(marker + ".old"));
}

TEST(MainRunLoop, RunsUntilAConditionHoldsOrTheDeadlinePasses) {
  auto& loop = MainRunLoop::shared();
  loop.runUntilIdle();
  MonotonicClock::stop();
  const auto start = MonotonicClock::now();

  // Met by work the loop runs: a timer two seconds on.
  bool fired = false;
  loop.addTimer(start + 2s, [&] { fired = true; });
  std::thread advancer([] { MonotonicClock::advance(5s); });
  EXPECT_TRUE(loop.runUntil(start + 10s, [&] { return fired; }));
  advancer.join();
  EXPECT_TRUE(fired);

  // Already true: returns before running anything.
  bool ran = false;
  dispatch_async(dispatch_get_main_queue(), [&] { ran = true; });
  EXPECT_TRUE(loop.runUntil(start + 10s, [] { return true; }));
  EXPECT_FALSE(ran);
  loop.runUntilIdle();

  // Made true by another thread while the clock stands still.
  std::atomic<bool> flag{false};
  std::thread setter([&] { flag = true; });
  EXPECT_TRUE(loop.runUntil(MonotonicClock::now() + 1s, [&] { return flag.load(); }));
  setter.join();

  // Never true: the deadline ends it once the clock gets there.
  const auto deadline = MonotonicClock::now() + 3s;
  std::thread late([] { MonotonicClock::advance(4s); });
  EXPECT_FALSE(loop.runUntil(deadline, [] { return false; }));
  late.join();
  EXPECT_GE(MonotonicClock::now(), deadline);
  MonotonicClock::resume();
}

} // namespace
