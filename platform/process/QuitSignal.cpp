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

void handleQuit(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (const char* path = gMarkerPath.load(std::memory_order_acquire)) {
    int fd = ::creat(path, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600); // a restrictive umask must not leave the marker unreadable to its owner
      ::close(fd);
    }
  }
  const struct sigaction& previous = gPrevious[slotOf(signal)];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction)
      previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    // Our handler has done its part: let the signal end the process as it would have. The signal stays blocked
    // until this handler returns, and then its default action runs.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    ::raise(signal);
  } else if (previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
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
  ::sigaction(SIGABRT, &action, &gPrevious[slotOf(SIGABRT)]);
  ::sigaction(SIGQUIT, &action, &gPrevious[slotOf(SIGQUIT)]);
  gInstalled.store(true);
}

bool isInstalled() {
  return gInstalled.load();
}

} // namespace QuitSignal
