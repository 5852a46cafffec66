// Folders that must not outlive the process, removed also when SIGINT, SIGTERM or SIGHUP ends it. Internal to the
// notification host; exposed for its tests.
//
//   detail::TerminationCleanup::shared().add(folder);     // right after the folder is made
//   ...
//   detail::TerminationCleanup::shared().remove(folder);  // once the folder is gone by the ordinary way
//
// The first use installs handlers for the three signals (replacing the default action, which would end the process
// at once and leave the folders behind). A handler only writes the signal's number into a pipe, which is all that
// is safe inside it; a thread of its own reads the pipe, removes every registered folder, then restores the default
// action and raises the signal again, so the process still ends by that signal. Safe from any thread.
#pragma once

#include <signal.h>

#include <mutex>
#include <string>
#include <vector>

namespace detail {

class TerminationCleanup {
public:
  static TerminationCleanup& shared();

  // Runs `make` (which makes a folder and returns its path, or throws) with the three signals blocked on the
  // calling thread, and registers what it returns, so that no signal falls between making and registering.
  template <class Make> std::string addMade(Make make) {
    SignalBlock block;
    std::string folder = make();
    add(folder);
    return folder;
  }
  void add(const std::string& folder);
  void remove(const std::string& folder);

private:
  TerminationCleanup();
  struct SignalBlock {
    SignalBlock();
    ~SignalBlock();
    sigset_t saved;
  };
  void watch();

  std::mutex lock_;
  std::vector<std::string> folders_;
};

} // namespace detail
