/*
 * Starts child processes for tests and collects how they ended and what they wrote. Both
 * ChildProcess constructors make a close-on-exec pipe and fork. The parent keeps the read end in
 * pipe_, and the child writes to the other end, either through a standard stream redirected before
 * execv or as the report descriptor handed to a function. readUntil reads into result_.output
 * piece by piece; wait drains the rest and then reaps the child with waitpid, only once, as
 * waited_ guards. runProcess does the same with two pipes read at the same time, and runInChild is
 * a ChildProcess waited for at once.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// In the forked child: the environment is the child's own copy, so adding to it touches nothing of the test's.
[[noreturn]] void execute(std::vector<std::string>& arguments, const ProcessEnvironment& environment) {
  // Overwrite is 1, so a variable the test names replaces the value inherited from the test
  // program.
  for (const auto& [name, value] : environment)
    ::setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  for (auto& argument : arguments)
    argv.push_back(argument.data());
  // execv needs the argument array ended by a null pointer; argv[0] is also the path that is run,
  // so no PATH lookup happens.
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  // Reached only when execv failed: the parent then records exit status 127. _Exit skips the
  // atexit handlers and stdio buffers copied from the parent.
  std::_Exit(127);
}

void drain(int fd, std::string* into) {
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    into->append(buffer, static_cast<std::size_t>(n));
}

void recordEnd(int pid, ProcessResult* result) {
  int status = 0;
  // A pid of -1, left when the pipe or the fork failed, keeps the result's defaults: exitStatus -1
  // and termSignal 0.
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
    return;
  if (WIFEXITED(status))
    result->exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result->termSignal = WTERMSIG(status);
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments, const ProcessEnvironment& environment, Watch watch) {
  int fds[2];
  // O_CLOEXEC keeps the pipe's own descriptors out of the executed program, while the copies dup2
  // makes in the child lose the flag, so only the redirected standard stream stays open across
  // execv.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return;
  pid_ = ::fork();
  if (pid_ == 0) {
    if (watch == Watch::Output) {
      ::dup2(fds[1], STDOUT_FILENO);
    } else {
      ::dup2(fds[1], STDERR_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
    }
    execute(arguments, environment);
  }
  ::close(fds[1]);
  // The write end is closed here so that read sees end of file once the child, the only other
  // holder, closes it or exits.
  pipe_ = fds[0];
}

ChildProcess::ChildProcess(const std::function<int(int report)>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    ::_exit(body(fds[1]));
  }
  ::close(fds[1]);
  pipe_ = fds[0];
}

ChildProcess::~ChildProcess() {
  // A child never waited for is killed first, so the wait that follows, which reads the pipe to
  // its end, cannot block on a child still running.
  if (!waited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (pipe_ >= 0)
    ::close(pipe_);
}

bool ChildProcess::readUntil(const std::string& text) {
  char buffer[256];
  while (result_.output.find(text) == std::string::npos) {
    // A failed read, or pipe_ < 0 when the pipe could not be made, ends the search with false, as
    // end of file does; text already read stays in the output.
    const ssize_t n = pipe_ < 0 ? -1 : ::read(pipe_, buffer, sizeof buffer);
    if (n <= 0)
      return false;
    result_.output.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void ChildProcess::signal(int number) const {
  if (pid_ > 0)
    ::kill(pid_, number);
}

ProcessResult ChildProcess::wait() {
  if (!waited_) {
    // Draining before waitpid lets a child blocked on a full pipe finish writing and exit.
    if (pipe_ >= 0)
      drain(pipe_, &result_.output);
    recordEnd(pid_, &result_);
    waited_ = true;
  }
  return result_;
}

ProcessResult runProcess(std::vector<std::string> arguments, const ProcessEnvironment& environment) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return {};
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    execute(arguments, environment);
  }
  ::close(out[1]);
  ::close(err[1]);
  ProcessResult result;
  // Both pipes at once: a child that fills one while this reads the other would wait forever.
  std::thread errors([&] { drain(err[0], &result.errors); });
  drain(out[0], &result.output);
  errors.join();
  ::close(out[0]);
  ::close(err[0]);
  recordEnd(pid, &result);
  return result;
}

ProcessResult runInChild(const std::function<int(int report)>& body) {
  ChildProcess child(body);
  return child.wait();
}

std::string currentExecutable() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}
