#include "platform/process/QuitSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::atomic<const char*> gMarkerPath{nullptr};
std::atomic<bool> gInstalled{false};
// The actions in place before ours, written by sigaction before our handler can run.
struct sigaction gPrevious[2];

std::mutex& pathLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Every path copy ever published; reachable for the life of the process.
std::vector<std::unique_ptr<char[]>>& pathCopies() {
  static auto* copies = new std::vector<std::unique_ptr<char[]>>;
  return *copies;
}

int slotOf(int signal) {
  return signal == SIGABRT ? 0 : 1;
}

bool createMarker() {
  const char* path = gMarkerPath.load(std::memory_order_acquire);
  if (!path)
    return false;
  int fd = ::creat(path, 0600);
  if (fd < 0)
    return false;
  ::fchmod(fd, 0600); // a restrictive umask must not leave the marker unreadable to its owner
  ::close(fd);
  return true;
}

// After a chained handler returned: whether the signal will still end the process. A handler that hands the signal
// on to its default action (restores it and raises the signal again) leaves it pending and blocked until we return.
// abort() raises SIGABRT again with the default action once the handlers have returned, so a SIGABRT the process sent
// itself ends it too.
bool endsAfterChainedHandler(int signal, const siginfo_t* info) {
  struct sigaction current {};
  sigset_t pending;
  if (::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
      current.sa_handler == SIG_DFL && ::sigpending(&pending) == 0 && sigismember(&pending, signal) == 1)
    return true;
  return signal == SIGABRT && info && (info->si_code == SI_TKILL || info->si_code == SI_USER) &&
         info->si_pid == ::getpid();
}

void handleQuit(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const struct sigaction& previous = gPrevious[slotOf(signal)];
  const bool chained = (previous.sa_flags & SA_SIGINFO)
                           ? previous.sa_sigaction != nullptr
                           : previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
  // An ignored signal ends nothing, so it leaves no mark: a kill later in this run must read as a kill.
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
    errno = savedErrno;
    return;
  }
  // The mark goes down before a chained handler runs, since that handler may end the process without returning.
  const bool marked = createMarker();
  if (chained) {
    if (previous.sa_flags & SA_SIGINFO)
      previous.sa_sigaction(signal, info, context);
    else
      previous.sa_handler(signal);
    // The process goes on, so its end, whatever it will be, is no quit.
    if (marked && !endsAfterChainedHandler(signal, info))
      ::unlink(gMarkerPath.load(std::memory_order_acquire));
  } else {
    // Our handler has done its part: let the signal end the process as it would have. The signal stays blocked
    // until this handler returns, and then its default action runs.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    ::raise(signal);
  }
  errno = savedErrno;
}

} // namespace

namespace QuitSignal {

void setMarkerPath(std::string_view path) {
  auto copy = std::make_unique<char[]>(path.size() + 1);
  std::memcpy(copy.get(), path.data(), path.size());
  copy[path.size()] = '\0';
  std::lock_guard guard(pathLock());
  gMarkerPath.store(copy.get(), std::memory_order_release);
  pathCopies().push_back(std::move(copy));
}

std::string markerPath() {
  const char* path = gMarkerPath.load(std::memory_order_acquire);
  return path ? path : "";
}

void install() {
  std::lock_guard guard(pathLock());
  if (gInstalled.load())
    return;
  struct sigaction action {};
  action.sa_sigaction = handleQuit;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  // The earlier actions are read before ours goes in: a signal arriving on another thread right after must find
  // them, and sigaction fills its old-action output only after the new action is in place.
  for (int signal : {SIGABRT, SIGQUIT}) {
    ::sigaction(signal, nullptr, &gPrevious[slotOf(signal)]);
    ::sigaction(signal, &action, nullptr);
  }
  gInstalled.store(true);
}

bool isInstalled() {
  return gInstalled.load();
}

} // namespace QuitSignal
