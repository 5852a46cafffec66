// Precondition: the one way the process stops on a broken precondition or a failure it cannot go on from.
//
// The message goes to standard error, then the process traps (SIGTRAP where the compiler emits a breakpoint, SIGILL
// otherwise), as the platform's own preconditions do. It never calls abort(): SIGABRT is how a user's quit is told
// apart from a kill, so an aborting precondition would be recorded as a quit.
//
//   if (count > capacity)
//     preconditionFailure("count exceeds the capacity");
//   crPrecondition(key.size() > 0, "Key must not be empty");
//
// Safe to call from any thread; it never returns.
#pragma once

#include <string_view>

[[noreturn]] void preconditionFailure(std::string_view message);

// Stops the process with `message` when `condition` is false.
inline void crPrecondition(bool condition, std::string_view message) {
  if (!condition) [[unlikely]]
    preconditionFailure(message);
}
