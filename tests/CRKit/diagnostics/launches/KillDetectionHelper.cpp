// One run of an application, for the kill and quit detection tests: it launches the kill detector of the process
// (CR_CONTAINER_DIR, CR_MAIN_BUNDLE and CR_DEVICE_PROFILE set by the test), prints the verdict on the previous run,
// then acts out the steps named on its command line, the last of which ends it.
//
//   kill_detection_helper RUN-UUID [crashed] [SIGQUIT-BEFORE] STEP...
//
// SIGQUIT-BEFORE sets the action on SIGQUIT before the detector starts: quit-ignored (ignored), quit-returns (a
// handler that returns), quit-hands-on (a handler that restores the default action and raises the signal again).
// Steps: background, foreground, memory-warning (the application's life-cycle events), exit (an orderly end),
// sigkill, sigterm, sigquit, abort (ends by that signal), burst (writes the defaults without end, after printing
// "writing"; the test kills it), marker (prints whether the quit marker exists and its mode).
// With CR_KILL_AT_WRITE=N set, the process kills itself with SIGKILL as soon as the N-th file has been renamed into
// place (every durable store write ends with one), so that a test can stop a launch between any two writes.
#include "CRKit/diagnostics/launches/CRKillDetector.h"
#include "platform/uikit/views/UIApplication.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Interposes the C library's rename for the whole program: the store's writer calls it last in each write.
extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  static const long killAt = [] {
    const char* text = std::getenv("CR_KILL_AT_WRITE");
    return text ? std::atol(text) : 0L;
  }();
  static long renamed = 0;
  const int result = real(from, to);
  if (result == 0 && ++renamed == killAt)
    ::raise(SIGKILL);
  return result;
}

namespace {

void printVerdict(const Ref<CRKill>& kill) {
  if (!kill)
    std::printf("verdict none\n");
  else
    std::printf("verdict kill %s foreground=%d memory=%d\n", describe(kill->runIdentifier()).c_str(),
                kill->wasInForeground() ? 1 : 0, kill->receivedMemoryWarning() ? 1 : 0);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RUN-UUID [crashed] STEP...\n", argv[0]);
    return 2;
  }
  int next = 2;
  const bool crashed = next < argc && std::strcmp(argv[next], "crashed") == 0;
  if (crashed)
    ++next;
  if (next < argc && std::strcmp(argv[next], "quit-ignored") == 0) {
    ::signal(SIGQUIT, SIG_IGN);
    ++next;
  } else if (next < argc && std::strcmp(argv[next], "quit-returns") == 0) {
    ::signal(SIGQUIT, [](int) {});
    ++next;
  } else if (next < argc && std::strcmp(argv[next], "quit-hands-on") == 0) {
    ::signal(SIGQUIT, [](int signal) {
      ::signal(signal, SIG_DFL);
      ::raise(signal);
    });
    ++next;
  }
  auto kill = CRKillDetector::sharedInstance()->startWithRunIdentifier(NSUUID::initWithUUIDString(argv[1]), crashed);
  printVerdict(kill);

  auto application = UIApplication::sharedApplication();
  for (; next < argc; ++next) {
    const std::string step = argv[next];
    if (step == "background") {
      application->enterBackground();
    } else if (step == "foreground") {
      application->enterForeground();
    } else if (step == "memory-warning") {
      application->receiveMemoryWarning();
    } else if (step == "exit") {
      std::exit(0);
    } else if (step == "sigkill") {
      ::raise(SIGKILL);
    } else if (step == "sigterm") {
      ::raise(SIGTERM);
    } else if (step == "sigquit") {
      ::raise(SIGQUIT);
    } else if (step == "abort") {
      std::abort();
    } else if (step == "marker") {
      struct stat info {};
      if (::stat(CRQuitDetector::markerPath().c_str(), &info) == 0)
        std::printf("marker mode=%03o\n", static_cast<unsigned>(info.st_mode & 0777));
      else
        std::printf("marker none\n");
      std::fflush(stdout);
    } else if (step == "burst") {
      auto defaults = NSUserDefaults::standardUserDefaults();
      for (std::int64_t i = 0;; ++i) {
        defaults->setObject(Str(std::string(static_cast<std::size_t>(i % 4096), 'x')), "payload");
        defaults->setInteger(i, "counter");
        if (i == 0) {
          std::printf("writing\n");
          std::fflush(stdout);
        }
      }
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
  }
  // A run whose steps do not end it is left to end without any notice, as a kill from outside would.
  ::_exit(0);
}
