#include "platform/notifications/internal/TerminationCleanup.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace detail {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

int wakeWrite = -1; // written by the handlers, read by the cleanup thread

void markSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // Nothing else is safe here; a full pipe already holds a mark.
  [[maybe_unused]] ssize_t written = ::write(wakeWrite, &number, 1);
  errno = saved;
}

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals)
    sigaddset(&set, signal);
  return set;
}

} // namespace

TerminationCleanup::SignalBlock::SignalBlock() {
  sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, &saved);
}

TerminationCleanup::SignalBlock::~SignalBlock() {
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

TerminationCleanup& TerminationCleanup::shared() {
  static auto* cleanup = new TerminationCleanup;
  return *cleanup;
}

TerminationCleanup::TerminationCleanup() {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0)
    return; // without the pipe the default actions stay: the folders are then only removed at a normal end
  wakeWrite = pipe[1];
  const int wakeRead = pipe[0];
  {
    // The thread must not take the signals itself before its handlers exist; it reads the pipe instead.
    SignalBlock block;
    std::thread([this, wakeRead] {
      unsigned char number = 0;
      for (;;) {
        const ssize_t got = ::read(wakeRead, &number, 1);
        if (got == 1)
          break;
        if (got < 0 && errno == EINTR)
          continue;
        return;
      }
      {
        std::lock_guard guard(lock_);
        for (const auto& folder : folders_) {
          std::error_code ignored;
          std::filesystem::remove_all(folder, ignored);
        }
        folders_.clear();
      }
      std::signal(number, SIG_DFL);
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, number);
      pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      ::kill(::getpid(), number);
    }).detach();
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = markSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals)
    ::sigaction(signal, &action, nullptr);
}

void TerminationCleanup::add(const std::string& folder) {
  std::lock_guard guard(lock_);
  folders_.push_back(folder);
}

void TerminationCleanup::remove(const std::string& folder) {
  std::lock_guard guard(lock_);
  folders_.erase(std::remove(folders_.begin(), folders_.end(), folder), folders_.end());
}

} // namespace detail
