#include "platform/foundation/runtime/Precondition.h"

#include <unistd.h>

#include <cstdio>
#include <string>

void preconditionFailure(std::string_view message) {
  // One write keeps the line whole when other threads print at the same moment.
  std::string line(message);
  line += '\n';
  std::fflush(stderr);
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  __builtin_trap();
}
