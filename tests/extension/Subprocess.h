// Runs a program to its end with extra environment variables and collects its exit status and output, for the tests
// that need another simulated device or the built executable.
//
//   auto run = runProcess({"/bin/echo", "hi"}, {{"CR_DEVICE_PROFILE", "/tmp/p.json"}});
//   run.exitStatus;  // 0;  run.output == "hi\n"
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ProcessResult {
  int exitStatus = -1; // -1 when the process did not exit normally (killed by a signal)
  std::string output;  // standard output
  std::string errors;  // standard error
};

inline ProcessResult runProcess(std::vector<std::string> arguments,
                                const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    for (const auto& [name, value] : environment)
      ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : arguments)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ProcessResult result;
  auto drain = [](int fd, std::string* into) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      into->append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  };
  std::thread errors(drain, err[0], &result.errors);
  drain(out[0], &result.output);
  errors.join();
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.exitStatus = WEXITSTATUS(status);
  return result;
}

// This test program's own path, for running some of its tests again in a process with another environment.
inline std::string currentExecutable() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}
