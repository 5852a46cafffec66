// ChildProcess: another process for a test — a program run with extra environment variables, or a function of this
// test program run in a forked child — with how it ended (exit status or terminating signal) and what it wrote.
// runProcess and runInChild run one to its end; a ChildProcess object is for a test that reads part of the output
// and then signals the child while it is still running.
//
//   auto run = runProcess({"/bin/echo", "hi"}, {{"CR_DEVICE_PROFILE", "/tmp/p.json"}});
//   run.exitStatus;                               // 0;  run.output == "hi\n"
//   auto child = runInChild([](int report) { return ::write(report, "x", 1) == 1 ? 0 : 1; });
//   child.output;                                 // "x"
//   ChildProcess host({tool, "--serve"}, {}, ChildProcess::Watch::Errors);
//   host.readUntil("ready\n");
//   host.signal(SIGTERM);
//   host.wait().termSignal;                       // SIGTERM
//
// A forked child holds a copy of the test program, threads excepted: its body should touch only what it set up
// itself, and it ends with _exit, so nothing of the parent's (GoogleTest's output, atexit handlers) runs twice.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
  int exitStatus = -1; // -1 when the process did not exit normally (killed by a signal)
  int termSignal = 0;  // the signal that ended it, 0 when it exited
  std::string output;  // standard output, or what a forked function wrote to its report pipe
  std::string errors;  // standard error (runProcess only)
};

using ProcessEnvironment = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
public:
  // Which output of a program comes back through the pipe that readUntil and wait read. With Output, standard error
  // stays this process's; with Errors, standard output goes to /dev/null.
  enum class Watch { Output, Errors };

  // Starts `arguments[0]` (a path) with `environment` added to this process's.
  ChildProcess(std::vector<std::string> arguments, const ProcessEnvironment& environment = {},
               Watch watch = Watch::Output);
  // Forks and runs `body` in the child with the write end of a pipe; its result is the child's exit status.
  explicit ChildProcess(const std::function<int(int report)>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads until `text` has appeared in the output or the output ends; whether it appeared.
  bool readUntil(const std::string& text);
  void signal(int number) const;
  // Reads the output to its end and waits for the child; how it ended, with all its output.
  ProcessResult wait();
  // The output read so far.
  const std::string& output() const { return result_.output; }

private:
  int pid_ = -1;
  int pipe_ = -1;
  bool waited_ = false;
  ProcessResult result_;
};

// Runs `arguments[0]` (a path) to its end with `environment` added, collecting standard output and error apart.
ProcessResult runProcess(std::vector<std::string> arguments, const ProcessEnvironment& environment = {});

// Runs `body` in a forked child to its end; output holds what it wrote to `report`.
ProcessResult runInChild(const std::function<int(int report)>& body);

// This test program's own path, for running some of its tests again in a process with another environment.
std::string currentExecutable();
